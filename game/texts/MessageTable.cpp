#include "game/texts/MessageTable.h"

#include <array>
#include <map>
#include <mutex>
#include <unordered_map>

#include "game/base/ShellState.h"
#include "game/base/TextHelpers.h"

namespace {

constexpr char kErrorText[] = "<ERROR STRING>";
constexpr char16_t kErrorTextW[] = u"<ERROR STRING>";
constexpr int kRingSize = 30;

#define MESSAGE_ROW(kind, key, english) {MessageRowKind::kind, key, english},
struct RawRow {
    MessageRowKind kind;
    const char* key;
    const char* english;
};
constexpr RawRow kRawRows[] = {
#include "game/texts/MessageRows.inc"
};
#undef MESSAGE_ROW
constexpr size_t kRowCount = sizeof(kRawRows) / sizeof(kRawRows[0]);

const std::array<MessageRow, kRowCount>& Rows() {
    static const std::array<MessageRow, kRowCount> rows = [] {
        std::array<MessageRow, kRowCount> out{};
        for (size_t i = 0; i < kRowCount; ++i) {
            const RawRow& raw = kRawRows[i];
            out[i] = {raw.kind, raw.key, raw.english != nullptr ? raw.english : raw.key};
        }
        return out;
    }();
    return rows;
}

// Rows are our own UTF-8; the runtime's one converter takes them to UTF-16.
std::u16string Utf8ToUtf16(std::string_view text) { return std::u16string(Utf8ToWide(text)); }

// The narrow lookup: every row's index by key, built once. The language is
// read once per call, so a lookup never mixes two languages and needs no
// lock while another thread switches the language. Hashed: keys are long
// and many share their first bytes, and error texts are looked up many a
// frame.
const std::unordered_map<std::string_view, size_t>& NarrowIndex() {
    static const std::unordered_map<std::string_view, size_t> index = [] {
        std::unordered_map<std::string_view, size_t> out;
        out.reserve(kRowCount);
        for (size_t i = 0; i < kRowCount; ++i) out.insert_or_assign(Rows()[i].key, i);
        return out;
    }();
    return index;
}

// The wide table is built for one language and rebuilt on the first call
// after MessageLanguage changed; its texts are handed out as they are
// stored. The later of two entries for one key is the one in force.
struct WideTable {
    std::mutex lock;
    std::map<std::u16string, std::u16string, std::less<>> entries;
    int32_t builtFor = -1;

    void Refresh() {
        const int32_t language = MessageLanguage;
        if (builtFor == language) return;
        entries.clear();
        builtFor = language;
        if (language != 0 && language != 1) return;
        for (const MessageRow& row : Rows())
            entries.insert_or_assign(Utf8ToUtf16(row.key), Utf8ToUtf16(language == 0 ? row.key : row.english));
    }
};
WideTable& Wide() {
    static WideTable wide;
    return wide;
}

// Each thread formats into its own ring: the download worker's texts are
// never overwritten by the main thread's lookups. Slots keep their storage,
// so a short text is rewritten in place.
struct Ring {
    std::array<std::string, kRingSize> slots;
    int32_t index = 0;
    Ring() {
        for (std::string& slot : slots) slot.reserve(256);
    }
};

}  // namespace

std::span<const MessageRow> GetMessageRows() { return Rows(); }

const char* GetMessageText(std::string_view key) {
    const int32_t language = MessageLanguage;
    if (language != 0 && language != 1) return kErrorText;
    const auto& index = NarrowIndex();
    const auto found = index.find(key);
    if (found == index.end()) return kErrorText;
    const MessageRow& row = Rows()[found->second];
    thread_local Ring ring;
    ring.index = (ring.index + 1) % kRingSize;
    std::string& slot = ring.slots[static_cast<size_t>(ring.index)];
    slot.assign(language == 0 ? row.key : row.english);
    return slot.c_str();
}

const char16_t* GetMessageTextW(std::u16string_view key) {
    WideTable& wide = Wide();
    std::lock_guard guard(wide.lock);
    wide.Refresh();
    const auto found = wide.entries.find(key);
    if (found == wide.entries.end()) return kErrorTextW;
    return found->second.c_str();
}

namespace {
// The floors below this one look their texts up through the hook: set it as
// soon as the table is part of the program.
[[maybe_unused]] const bool messageTextHookSet = (MessageTextHook = GetMessageText, true);
}  // namespace
