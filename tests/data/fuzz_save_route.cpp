// Fuzz target: a move route read from the save buffer; a route that reads
// must write back and read again unchanged.
#include <cstdlib>

#include "FuzzSupport.h"
#include "game/data/EventCommand.h"
#include "game/base/SaveBuffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SaveBuffer save;
    save.bytes.assign(data, data + size);
    MoveRoute route;
    if (!ReadMoveRoute(route, save)) return 0;
    for (const MoveCommand& step : route.commands)
        if (step.text.size() > 254 || step.args.size() > 255) return 0;
    SaveBuffer again;
    WriteMoveRouteToSave(route, again);
    again.position = 0;
    MoveRoute back;
    if (!ReadMoveRoute(back, again) || !(back == route)) std::abort();
    return 0;
}
