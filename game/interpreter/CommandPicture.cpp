// The picture command (150): decodes show, move, erase and delay reset over
// one picture number or a range into the picture operations. Every check of
// sizes, patterns and files is the picture code's.
#include "game/interpreter/CommandPicture.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "game/base/CodedText.h"
#include "game/base/DebugWindow.h"
#include "game/base/ErrorReport.h"
#include "game/base/ShellState.h"
#include "game/base/TextHelpers.h"
#include "game/interpreter/CommandDebug.h"
#include "game/interpreter/CommandDispatch.h"
#include "game/interpreter/Game_Interpreter.h"
#include "game/interpreter/PictureServices.h"
#include "game/map/Game_Map.h"
#include "game/screen/TextEscapes.h"
#include "game/texts/MessageTable.h"

namespace {

// The name the watch log gives an operation.
std::string OperationName(int32_t operation) {
    switch (operation) {
    case 0: return GetMessageText("New");
    case 1: return GetMessageText("Move");
    case 2: return GetMessageText("Delete");
    case 3: return GetMessageText("Delay Reset");
    default: return {};
    }
}

// Every line feed becomes the two characters backslash and n.
std::string EscapeLineFeeds(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

// Runs `apply` on every existing picture numbered first..last, in number order.
template <typename Apply>
void ForEachPicture(int32_t first, int32_t last, Apply apply) {
    // FindPictureIndex supplies the place to start from, with negative positions raised to 0.
    // Stopping at the first number above `last` relies on the pictures being kept in ascending
    // order. Numbers without a picture are passed over and nothing is created for them.
    int32_t position = 0;
    picture_command::FindPictureIndex(first, position);
    for (int32_t p = std::max(position, 0); p < picture_command::PictureCount(); ++p) {
        PictureRecord& record = picture_command::PictureAt(p);
        const int32_t number = picture_command::PictureNumber(record);
        if (number < first) continue;
        if (number > last) break;
        apply(record);
    }
}

}  // namespace

void LogPictureWatch(int32_t first, int32_t last, const std::string& name) {
    if (DebugWindowOpen == 0 || PictureWatchList.empty()) return;
    // Walks the watched numbers instead of the range, so a huge range costs no more than the watch
    // list is long.
    for (auto it = PictureWatchList.lower_bound(first); it != PictureWatchList.end() && it->first <= last; ++it) {
        std::string line = FormatMessageText("# PictureWatch=> %d <%s>", it->first, name.c_str());
        line += "\r\n     -->[";
        if (LastEventLocation.eventId != -1) line += "MapEv" + std::to_string(LastEventLocation.eventId) + "/";
        if (LastEventLocation.commonEventId != -1) line += FormatMessageText("ｺﾓﾝ%d/", LastEventLocation.commonEventId);
        line += FormatMessageText("%d行]", LastEventLocation.line);
        // The line is put together as UTF-8 and converted once, when complete, because the debug
        // text is kept in the code page of the data.
        AppendDebugText(Utf8ToCodePage(line, DataLocaleName()) + "\r\n");
        DebugWindowChanged = true;
    }
}

bool WarnHugePictureRange(int32_t first, int32_t last) {
    // Both ends count, so 1 to 10 is 10 pictures. The sum is 64-bit because the distance between
    // extreme 32-bit numbers would overflow.
    if (int64_t{last} - first + 1 <= kMaxCreatedPictures) return false;
    ShowErrorMessage(
        GetMessageText(
            "[ピクチャ表示] 10000枚以上のピクチャを同時表示しようとしています！\u3000クラッシュの危険性があります！"),
        std::to_string(first) + " - " + std::to_string(last), FormatCurrentEventLocation());
    // True tells the caller to give up the command.
    return true;
}

// Unpacks the flag word first, then reads the values shared by several operations, settles the
// picture range, and finally branches by operation. Argument positions are fixed, but shorter
// commands exist, so later arguments are read only behind a count check or a flag that calls for
// them.
bool Game_Interpreter::CommandPicture() {
    const int32_t flags = Argument(1);
    const size_t count = ArgumentCount();
    // Each field is four bits wide up to bit 23, with single flags above. 0x1000010, for example,
    // is operation 0 from source 1 over a range.
    const int32_t operation = flags & 15, source = (flags >> 4) & 15;
    const int32_t blendBits = (flags >> 8) & 15, anchor = (flags >> 12) & 15;
    const int32_t relative = ((flags >> 16) & 15) == 1 ? 1 : 0;
    const int32_t sizeMode = (flags >> 20) & 15;
    const bool ranged = (flags >> 24) & 1, corners = (flags >> 26) & 1;
    // Bit 27 takes precedence over bit 25. Only showing uses this extended word; a move passes the
    // plain blendBits.
    const int32_t blendWord = blendBits + (((flags >> 27) & 1) ? 0x200 : ((flags >> 25) & 1) ? 0x100 : 0);
    auto value = [this](size_t i) { return ReadVariable(Argument(i)); };

    // These stand when the command does not carry the value: 0x646464 is 100 in each colour
    // channel, and the zoom is 100 percent both ways.
    int32_t colour = 0x646464, zoomX = 100, zoomY = 100, delay = 0;
    if (operation == 0 || operation == 1) {
        if (count >= 14) {
            colour = Argument(13);
            // This bit says that the colour comes from arguments 16 to 18, one per channel.
            // Clamping to 0-200 keeps a channel within its own byte: 100, 100, 100 gives 0x646464
            // again.
            if (colour & 0x2000000) {
                auto channel = [&](size_t i) { return std::clamp(value(i), 0, 200); };
                colour = channel(16) * 65536 + channel(17) * 256 + channel(18);
            }
        }
        if (count >= 15) delay = value(14);
        switch (sizeMode) {
        case 0: zoomX = zoomY = value(10); break;
        // Modes 1 and 2 set one direction only and leave the other at 100. Mode 3 takes the height
        // from its own argument.
        case 1: zoomY = value(10); break;
        case 2: zoomX = value(10); break;
        case 3:
            zoomX = value(10);
            zoomY = value(19);
            break;
        case 4: zoomX = zoomY = kPictureKeep; break;
        default: break;
        }
    } else if (operation == 2) {
        if (count >= 5) delay = value(4);
        colour = 0x1000000;
    }

    int32_t first = value(2), last = first;
    if (ranged) {
        // The end of the range sits behind the other arguments, so its position depends on the
        // operation. 0 marks an operation without one.
        const size_t endIndex = operation <= 1 ? 15 : operation == 2 ? 6 : operation == 3 ? 3 : 0;
        // When the end is missing, the command applies to the first picture only. The two ends may
        // come in either order: 10 and 3 become 3 to 10.
        if (endIndex != 0 && count > endIndex) {
            const int32_t start = first, end = value(endIndex);
            first = std::min(start, end);
            last = std::max(start, end);
        }
    }
    // Logged ahead of the checks below, so a show that is then refused still appears in the log.
    LogPictureWatch(first, last, OperationName(operation));

    if (operation == 0) {
        if (source > 4) return true;
        // One picture per number: a span the picture code could not hold
        // is refused before anything is created.
        if (WarnHugePictureRange(first, last)) return true;
        const int32_t frames = value(3), x = value(8), y = value(9), pattern = value(6), opacity = value(7);
        const int32_t angle = value(11);
        if (source == 0 || source == 1) {
            const std::string name =
                source == 0 ? StringArgument(0) : EscapeLineFeeds(RestoreTextEscapes(ReadString(Argument(12))));
            // With free corners, arguments 20 to 25 give the other three points. Zoom and angle
            // are then passed as kPictureKeep and the values decoded above go unused.
            if (corners)
                picture_command::ShowPictureExRange(first, last, name, value(4), value(5), x, y, value(20), value(21),
                                                    value(22), value(23), value(24), value(25), pattern, opacity,
                                                    blendWord, frames, kPictureKeep, kPictureKeep, kPictureKeep, anchor,
                                                    colour, delay, relative);
            else
                picture_command::ShowPictureRange(first, last, name, value(4), value(5), x, y, pattern, opacity,
                                                  blendWord, frames, zoomX, zoomY, angle, anchor, colour, delay,
                                                  relative, 0);
        } else if (source == 2) {
            // Source 2 shows the command's text as the picture, so its escapes are expanded here
            // in the context of this event.
            const std::string text = ExpandTextEscapes(StringArgument(0), eventId, mapId, commonEventId);
            picture_command::ShowStringPictureRange(first, last, text, x, y, pattern, opacity, blendWord, frames, zoomX,
                                                    zoomY, angle, anchor, colour, delay, relative);
        } else {
            // Sources 3 and 4 differ only in where the description comes from: the command itself
            // or a string variable. The final 1 sets this call apart from the one for image names,
            // which passes 0.
            const std::string description =
                source == 3 ? StringArgument(0) : RestoreTextEscapes(ReadString(Argument(12)));
            picture_command::ShowPictureRange(first, last, description, value(4), value(5), x, y, pattern, opacity,
                                              blendWord, frames, zoomX, zoomY, angle, anchor, colour, delay, relative,
                                              1);
        }
        return true;
    }
    if (operation == 1) {
        const int32_t frames = value(3), x = value(8), y = value(9), pattern = value(6), opacity = value(7);
        const int32_t angle = value(11);
        // Copied before the loop, so each picture moved by this command is marked with the same
        // event and line.
        const EventLocation place = LastEventLocation;
        const int32_t map = CurrentMap.mapId;
        int32_t c[6] = {};
        // Read once for the whole range, not once per picture. The array stays zero and unused
        // without free corners.
        if (corners)
            for (size_t i = 0; i < 6; ++i) c[i] = value(20 + i);
        // Only pictures that exist are moved, so a wide range needs no size check as it does when
        // showing.
        ForEachPicture(first, last, [&](PictureRecord& record) {
            if (corners)
                picture_command::MovePictureEx(record, x, y, c[0], c[1], c[2], c[3], c[4], c[5], pattern, opacity,
                                               blendBits, frames, kPictureKeep, kPictureKeep, kPictureKeep, colour,
                                               delay, relative);
            else
                picture_command::MovePicture(record, x, y, pattern, opacity, blendBits, frames, zoomX, zoomY, angle,
                                             colour, delay, relative);
            picture_command::SetPictureMovedAt(record, map, place.eventId, place.commonEventId, place.line);
        });
        return true;
    }
    if (operation == 2) {
        const int32_t frames = value(3);
        // delay and colour come from the shared part above, where erasing takes its delay from
        // argument 4 instead of 14.
        ForEachPicture(first, last,
                       [&](PictureRecord& record) { picture_command::ErasePicture(record, frames, delay, colour); });
        return true;
    }
    // An operation number above 3 matches no branch and ends here without effect.
    if (operation == 3)
        ForEachPicture(first, last, [](PictureRecord& record) { picture_command::ClearPictureQueue(record); });
    return true;
}

void RegisterPictureCommands() {
    RegisterCommandHandler(static_cast<int32_t>(EventCommandCode::PictureOperation), &Game_Interpreter::CommandPicture,
                           CommandAfter::Next);
}
