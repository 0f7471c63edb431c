// The databases a system-value harness starts each input from: built once,
// then copied over what the last input left. A copy into a database of the
// same shape reuses its storage, where a rebuild allocated every row, name and
// map node again.
#pragma once

#include "game/data/Database.h"

struct FuzzWorld {
    Database variable, user, system;
    DatabaseNames names[3];
};

// The three databases as the caller has just built them, with their name index.
inline FuzzWorld TakeFuzzWorld() {
    BuildDatabaseNameIndex();
    return {VariableDatabase,
            UserDatabase,
            SystemDatabase,
            {DatabaseNameIndex[0], DatabaseNameIndex[1], DatabaseNameIndex[2]}};
}

inline void PutFuzzWorld(const FuzzWorld& world) {
    VariableDatabase = world.variable;
    UserDatabase = world.user;
    SystemDatabase = world.system;
    for (int slot = 0; slot < 3; ++slot) DatabaseNameIndex[slot] = world.names[slot];
}
