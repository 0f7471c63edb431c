// The party command (270): members are the player (1) and the five followers
// (2-6); a member is present while its character has a graphic, so every
// change of the party is a change of graphic names.
#include "game/interpreter/CommandParty.h"

#include <array>
#include <cstdint>

#include "game/base/ErrorReport.h"
#include "game/interpreter/CommandDispatch.h"
#include "game/interpreter/Game_Interpreter.h"
#include "game/map/Game_Map.h"
#include "game/screen/ScreenState.h"
#include "game/texts/MessageTable.h"

// Party changes are carried out by rewriting the graphic names of six members through SetMember.
// CommandPartyMember decodes the operation, checks the member number and cleans up the name, then
// removes, inserts or replaces a member; PartyAction handles what concerns the whole party. This
// list links two of those actions, save and restore, and keeps its content between commands.
std::vector<std::string> SavedPartyGraphics;

namespace {

constexpr int32_t kMembers = 6;

// Member 1-6.
Game_Character& Member(int32_t n) {
    // n must be 1 to 6: member 2 is followers[0] and member 6 is followers[4].
    return n == 1 ? static_cast<Game_Character&>(GamePlayer) : GamePlayer.followers[static_cast<size_t>(n - 2)];
}

void SetMember(int32_t n, const std::string& name) { Member(n).SetGraphic(name); }

// Replaces every `from` by `to` until none is left.
void ReplaceUntilGone(std::string& text, const std::string& from, const std::string& to) {
    // The search resumes one character before the replacement, because the new text can form
    // another match with what precedes it. Three backslashes thus shrink to two and then to one.
    // The loop ends only if `to` does not contain `from`.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at > 0 ? at - 1 : 0))
        text.replace(at, from.size(), to);
}

// The escaped-backslash block and doubled backslashes become one backslash.
std::string NormaliseName(std::string name) {
    // The block goes first so that the backslashes it produces are also merged by the second step.
    ReplaceUntilGone(name, std::string("\x01\x02\x01", 3), "\\");
    ReplaceUntilGone(name, "\\\\", "\\");
    return name;
}

void PartyAction(int32_t action) {
    switch (action) {
    case 0x00: {
        // Closes gaps: graphics at members 1, 3 and 5 move to 1, 2 and 3, and the rest become
        // empty. The names are collected before any is written, since writing would overwrite
        // names not yet read.
        std::array<std::string, kMembers> present;
        size_t count = 0;
        for (int32_t n = 1; n <= kMembers; ++n)
            if (Member(n).HasGraphic()) present[count++] = Member(n).graphicName;
        if (count == 0) return;
        for (int32_t n = 1; n <= kMembers; ++n) SetMember(n, present[static_cast<size_t>(n - 1)]);
        break;
    }
    case 0x10:
        for (int32_t n = 1; n <= kMembers; ++n) SetMember(n, std::string());
        break;
    case 0x20: GamePlayer.PlaceFollowers(); break;
    case 0x30:
    case 0x40:
        GamePlayer.trailFrozen = action == 0x30 ? 1 : 0;
        // Freezing and releasing the trail both start again from step 0.
        GamePlayer.frozenStep = 0;
        break;
    case 0x50:
    case 0x60:
        for (int32_t n = 1; n <= kMembers; ++n) Member(n).opacity = action == 0x50 ? 0 : 255;
        break;
    case 0x70:
        // Cleared first so that a repeated save replaces the six names instead of adding to them.
        SavedPartyGraphics.clear();
        for (int32_t n = 1; n <= kMembers; ++n) SavedPartyGraphics.push_back(Member(n).graphicName);
        break;
    case 0x80:
        for (int32_t n = 1; n <= kMembers; ++n) {
            const size_t i = static_cast<size_t>(n - 1);
            // Before any save the list is empty, so restoring then removes every member's graphic.
            SetMember(n, i < SavedPartyGraphics.size() ? SavedPartyGraphics[i] : std::string());
        }
        break;
    case 0x90: GameScreenState.followersVisible = 1; break;
    case 0xA0: GameScreenState.followersVisible = 0; break;
    default: break;
    }
}

}  // namespace

bool Game_Interpreter::CommandPartyMember() {
    // The followers apply their page byte again, taken from the player's kept copy.
    for (Game_Character& f : GamePlayer.followers) {
        // Done before the arguments are checked, so it takes effect even when the member number is
        // refused below.
        f.loadedHeight = -1;
        if (f.heightByte.empty()) f.heightByte.resize(1);
        f.heightByte[0] = GamePlayer.storedPageByte;
    }
    const int32_t flags = Argument(1);
    const int32_t operation = flags & 15;
    int32_t n = 0;
    // Only remove, insert and replace take a member number. The other operations leave n at 0 and
    // must not pass it to Member.
    if (operation <= 2) {
        n = ReadVariable(Argument(2));
        if (n < 1) {
            ShowErrorMessage(GetMessageText("キャラ操作エラー：「0」人目以下の値が指定されました"),
                             GetMessageText("この指定は「1」人目以上でなければなりません"), FormatCurrentEventLocation());
            return true;
        }
        if (n > kMembers) {
            ShowErrorMessage(GetMessageText("キャラ操作エラー：「7」人目以上の値が指定されました"),
                             GetMessageText("この指定は「6」人目以下でなければなりません"), FormatCurrentEventLocation());
            return true;
        }
    }
    std::string name;
    if (operation >= 1 && operation <= 3) {
        if (flags & 0x100) {
            name = ReadString(Argument(3));
            // If the argument does not read as a string directly, it is taken as a variable that
            // holds the reference to the string.
            if (name == "<<ERROR>>") name = ReadString(ReadVariable(Argument(3)));
        } else {
            name = StringArgument(0);
        }
        name = NormaliseName(std::move(name));
    }
    switch (operation) {
    case 0: SetMember(n, std::string()); break;
    // Inserts by shifting from the back, so each name is copied before it is overwritten.
    // Inserting at 3 moves 5 to 6, 4 to 5 and 3 to 4; the former sixth name is dropped.
    case 1:
        // The member number is read again before each step, as the loop bound.
        for (int32_t j = 5; j >= 1 && j >= ReadVariable(Argument(2)); --j) SetMember(j + 1, Member(j).graphicName);
        SetMember(n, name);
        break;
    case 2: SetMember(n, name); break;
    case 3:
        // Clears every member with this graphic, not just the first, and leaves the gaps open;
        // party action 0x00 closes them.
        for (int32_t m = 1; m <= kMembers; ++m)
            if (Member(m).graphicName == name) SetMember(m, std::string());
        break;
    case 4: PartyAction(flags & 0xF0); break;
    default: break;
    }
    return true;
}

void RegisterPartyCommands() {
    RegisterCommandHandler(static_cast<int32_t>(EventCommandCode::PartyOperation),
                           &Game_Interpreter::CommandPartyMember, CommandAfter::ReturnResult);
}
