// The variable-store section of a save.
#include <algorithm>
#include <span>

#include "Source/Library/Main/DxNoCoverage.h"
#include "game/base/Random.h"
#include "game/base/SaveBuffer.h"
#include "game/data/CommonEvent.h"
#include "game/interpreter/Game_Variables.h"

namespace {

// A list whose length the file keeps in one byte holds at most 255 entries.
uint8_t ByteCount(size_t n) { return static_cast<uint8_t>(std::min<size_t>(n, 255)); }

// A count above these caps ends the read before any list is sized by it, so a damaged number
// cannot claim memory for entries that do not exist.
constexpr int32_t kMostSets = 9999;
constexpr int32_t kMostCommonEntries = 10000;
// Self variables belong to maps of the map list, a database type that the
// database commands keep within 10000 rows, and to events 0 to 9999, all a
// self variable's ID can name. Past these caps a save is no game's, and each
// entry of one file byte would still cost a list of its own.
constexpr int32_t kMostSelfVariableMaps = 10000;
constexpr int32_t kMostSelfVariableEvents = 10000;

}  // namespace

// The order written here is the format: seed, map self variables, variable sets, strings, then the
// common events' numbers and texts. ReadVariableStoreFromSave takes them back in the same order,
// so a change here needs its match there. Strings go out in the long form, which the read expects
// from version 111 on.
DX_NO_COVERAGE bool Game_Variables::WriteVariableStoreToSave(SaveBuffer& save, uint32_t seed) const {
    save.WriteInt32(static_cast<int32_t>(seed));
    save.WriteInt32(static_cast<int32_t>(mapSelfVariables.size()));
    for (const MapSelfVariables& events : mapSelfVariables) {
        save.WriteInt32(static_cast<int32_t>(events.size()));
        for (const std::span<const int32_t> values : events) {
            // The length byte and the values share one clamped number, which keeps the read in
            // step: an event of 300 values is written as 255 and its first 255 values, and the
            // last 45 are left out.
            const uint8_t n = ByteCount(values.size());
            save.WriteByte(n);
            save.WriteInt32s(values.data(), n);
        }
    }
    save.WriteInt32(static_cast<int32_t>(variableSets.size()));
    for (const auto& set : variableSets) {
        save.WriteInt32(static_cast<int32_t>(set.size()));
        save.WriteInt32s(set.data(), set.size());
    }
    save.WriteInt32(static_cast<int32_t>(stringVariables.size()));
    for (const std::string& text : stringVariables) save.WriteLongString(text);
    save.WriteInt32(static_cast<int32_t>(commonSelfNumbers.size()));
    for (const auto& values : commonSelfNumbers) {
        const uint8_t n = ByteCount(values.size());
        save.WriteByte(n);
        save.WriteInt32s(values.data(), n);
    }
    save.WriteInt32(static_cast<int32_t>(commonSelfStrings.size()));
    for (const auto& texts : commonSelfStrings) {
        const uint8_t n = ByteCount(texts.size());
        save.WriteByte(n);
        for (size_t i = 0; i < n; ++i) save.WriteLongString(texts[i]);
    }
    return true;
}

// Stops with false at the first count or value that does not pass. Nothing is rolled back:
// sections read before that point have already replaced the old ones, so after a failure the store
// holds a mix.
bool Game_Variables::ReadVariableStoreFromSave(SaveBuffer& save, bool restoreSeed, uint32_t* seedOut) {
    const bool longStrings = save.version >= 111;
    const size_t stringBytes = longStrings ? 4 : 2;
    auto readString = [&](std::string& text) {
        return longStrings ? save.ReadLongString(text, true) : save.ReadShortString(text, true);
    };
    auto readValues = [&](std::vector<int32_t>& values, int32_t n) {
        if (!save.CountFits(n, 4)) return false;
        values.assign(static_cast<size_t>(n), 0);
        for (int32_t& v : values)
            if (!save.ReadInt32(v)) return false;
        return true;
    };

    int32_t seed;
    if (!save.ReadInt32(seed)) return false;
    if (restoreSeed) Random(2, static_cast<uint32_t>(seed));
    // The caller gets the seed whether or not the random generator took it, so it can look at a
    // save's seed and leave the running sequence alone.
    if (seedOut != nullptr) *seedOut = static_cast<uint32_t>(seed);

    int32_t maps;
    if (!save.ReadInt32(maps)) return false;
    if (maps < 0 || maps > kMostSelfVariableMaps) return false;
    if (!save.CountFits(maps, 4)) return false;
    mapSelfVariables.assign(static_cast<size_t>(maps), {});
    for (MapSelfVariables& events : mapSelfVariables) {
        int32_t count;
        if (!save.ReadInt32(count)) return false;
        if (count < 0 || count > kMostSelfVariableEvents) return false;
        if (!save.CountFits(count, 1)) return false;
        // Each event as compact as the file holds it: its length and its
        // values, no list of its own. The values are counted first, so that
        // their one list is made at its size (never past what remains).
        size_t values = 0;
        // This pass walks a copy of the position, so the reads below start at the same byte.
        // Lengths 2, 0 and 1 move it by 9, 1 and 5 bytes and come to 3 values. Cut-off data only
        // ends the count; the checked reads below refuse it.
        for (size_t e = 0, at = save.position; e < static_cast<size_t>(count) && at < save.bytes.size(); ++e) {
            values += save.bytes[at];
            at += 1 + size_t{4} * save.bytes[at];
        }
        events.Reserve(static_cast<size_t>(count), std::min(values, save.Remaining() / 4));
        for (int32_t e = 0; e < count; ++e) {
            uint8_t n;
            if (!save.ReadByte(n) || !save.CountFits(n, 4)) return false;
            int32_t* values = events.AppendEvent(n);
            for (uint8_t i = 0; i < n; ++i)
                if (!save.ReadInt32(values[i])) return false;
        }
        events.ShrinkToFit();
    }

    int32_t sets;
    if (!save.ReadInt32(sets)) return false;
    if (sets < 0 || sets > kMostSets) return false;
    if (!save.CountFits(sets, 4)) return false;
    variableSets.resize(static_cast<size_t>(sets));
    for (int32_t s = 0; s < sets; ++s) {
        int32_t n;
        if (!save.ReadInt32(n)) return false;
        if (n < 0) return false;
        // Read into a list of its own first, so a set whose values run out early keeps what it
        // had.
        std::vector<int32_t> values;
        if (!readValues(values, n)) return false;
        std::vector<int32_t>& set = variableSets[static_cast<size_t>(s)];
        // A set grows to the file's length but never shrinks. With 100 values in place and 60 in
        // the file, it keeps 100 and the last 40 become zero; with 120 in the file it grows to
        // 120.
        if (set.size() < values.size()) set.resize(values.size());
        std::copy(values.begin(), values.end(), set.begin());
        std::fill(set.begin() + static_cast<ptrdiff_t>(values.size()), set.end(), 0);
    }

    int32_t strings;
    if (!save.ReadInt32(strings)) return false;
    if (strings < 0) return false;
    if (!save.CountFits(strings, stringBytes)) return false;
    // Like each set, the string list only grows: 300 strings read over 500 leave 500 places, and
    // ClearFrom deals with those from 300 on.
    if (stringVariables.size() < static_cast<size_t>(strings)) stringVariables.resize(static_cast<size_t>(strings));
    for (int32_t i = 0; i < strings; ++i)
        if (!readString(stringVariables[static_cast<size_t>(i)])) return false;
    stringVariables.ClearFrom(static_cast<size_t>(strings));

    const size_t loaded = CommonEventTable.size();
    int32_t numbers;
    if (!save.ReadInt32(numbers)) return false;
    if (numbers < 0 || numbers > kMostCommonEntries) return false;
    if (!save.CountFits(numbers, 1)) return false;
    // The list must reach every loaded common event. With 40 entries in the file and 50 loaded, it
    // is sized to 50, entries 40 to 49 get 100 numbers each, and the loop below fills 0 to 39.
    if (static_cast<size_t>(numbers) < loaded) {
        commonSelfNumbers.resize(loaded);
        for (size_t i = static_cast<size_t>(numbers); i < loaded; ++i) commonSelfNumbers[i].resize(100, 0);
    } else {
        commonSelfNumbers.resize(static_cast<size_t>(numbers));
    }
    for (int32_t i = 0; i < numbers; ++i) {
        uint8_t n;
        if (!save.ReadByte(n) || !readValues(commonSelfNumbers[static_cast<size_t>(i)], n)) return false;
    }

    int32_t texts;
    if (!save.ReadInt32(texts)) return false;
    if (texts < 0 || texts > kMostCommonEntries) return false;
    if (!save.CountFits(texts, 1)) return false;
    // The same rule as for the numbers, with five texts for an entry the file lacks.
    if (static_cast<size_t>(texts) < loaded) {
        commonSelfStrings.resize(loaded);
        for (size_t i = static_cast<size_t>(texts); i < loaded; ++i) commonSelfStrings[i].resize(5);
    } else {
        commonSelfStrings.resize(static_cast<size_t>(texts));
    }
    for (int32_t i = 0; i < texts; ++i) {
        uint8_t n;
        if (!save.ReadByte(n)) return false;
        if (!save.CountFits(n, stringBytes)) return false;
        std::vector<std::string>& list = commonSelfStrings[static_cast<size_t>(i)];
        list.assign(n, std::string());
        for (std::string& text : list)
            if (!readString(text)) return false;
    }
    return true;
}
