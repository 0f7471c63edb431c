/*
 * Reads common events into CommonEventTable, either as a whole data file or as an import into
 * chosen slots. Both ways go through ReadCommonEvent, which takes a record's fields in stored
 * order and then up to four blocks, separated by marker bytes that tell whether another block
 * follows. The whole-file load fills the table in place and reports damage in boxes, while the
 * import collects all records aside first and answers -1. In either case a slot's id is its index
 * in the table, not the id stored in the file.
 */
#include "game/data/CommonEvent.h"

#include "Source/Platform/Window.h"
#include "game/base/ErrorReport.h"
#include "game/data/DataImage.h"
#include "game/base/ShellState.h"
#include "game/base/TextHelpers.h"
#include "game/texts/MessageTable.h"

std::vector<CommonEvent> CommonEventTable;

namespace {

// Fewest bytes a stored record can take: marker, id, start byte, two int32,
// two bytes, name, command count, byte list and the first block byte.
constexpr size_t kMinRecordBytes = 29;
// Most common events a table may hold (a slot far beyond the table would
// otherwise allocate every record up to it).
constexpr int64_t kMaxCommonEvents = 100000;

void ShowBox(const std::string& text, const std::string& caption, Platform::UINT type) {
    // Both texts are copied out of the converter's ring, so conversions made while the box is open
    // cannot overwrite them.
    std::u16string wideText = Utf8ToWide(text), wideCaption = Utf8ToWide(caption);
    ShowPlayerBox(nullptr, wideText.c_str(), wideCaption.c_str(), type);
}

void ShowVersionBox() {
    ShowBox(GetMessageText("コモンイベントファイルの読み込みに失敗しました。\r\nデータのバージョンが違う可能性があります、"
                           "最新ツールでロードしてください。"),
            GetMessageText("読み込み失敗"), Platform::MB_OK);
}

void ShowBrokenBox(const std::string& fullPath) {
    ShowBox(FormatDataMessage(GetMessageText("コモンイベントファイル \"%s\"が破損しています。"), fullPath), "Error",
            Platform::MB_OK | Platform::MB_SYSTEMMODAL);
}

bool Broken(const std::string& fullPath) {
    ShowBrokenBox(fullPath);
    return false;
}

// The list grows to the stored count but never shrinks: a list preset to 11 entries that reads 3
// keeps 8 empty ones, so fixed indexes stay valid.
bool ReadStrings(DataReader& r, std::vector<std::string>& list) {
    int32_t k;
    if (!r.ReadInt32(k)) return false;
    // A stored string takes at least 4 bytes, so an impossible count fails here, before the resize
    // would allocate for it.
    if (!r.CanHold(k, 4)) return r.Fail();
    if (list.size() < static_cast<size_t>(k)) list.resize(static_cast<size_t>(k));
    for (int32_t i = 0; i < k; ++i)
        if (!r.ReadDataString(list[static_cast<size_t>(i)])) return false;
    return true;
}

bool ReadInts(DataReader& r, std::vector<int32_t>& list) {
    int32_t k;
    if (!r.ReadInt32(k)) return false;
    if (!r.CanHold(k, 4)) return r.Fail();
    if (list.size() < static_cast<size_t>(k)) list.resize(static_cast<size_t>(k));
    // Entries have a fixed size of 4 bytes and the room for all of them was tested above, so the
    // single reads are not checked.
    for (int32_t i = 0; i < k; ++i) r.ReadInt32(list[static_cast<size_t>(i)]);
    return true;
}

// Block bytes: end is the value that ends the record, next the value that
// goes on. Returns 1 to go on, 0 to end, -1 for a broken record.
int BlockByte(DataReader& r, uint8_t end, uint8_t next) {
    uint8_t b;
    if (!r.ReadByte(b)) return -1;
    if (b == end) return 0;
    if (b == next) return 1;
    // Zero means a broken record. Another unexpected value, say 0x95, shows the version box and
    // ends the record, which then counts as read.
    if (b == 0) return -1;
    ShowVersionBox();
    return 0;
}

}  // namespace

void ResizeCommonEventList(size_t n) {
    CommonEventTable.resize(n);
    // All ids are set again, not just those of new slots, so id and index agree after each resize.
    for (size_t i = 0; i < CommonEventTable.size(); ++i) CommonEventTable[i].id = static_cast<int32_t>(i);
}

// Leaves e partly filled when it returns false, so callers must not rely on it then. Fields of
// blocks the record lacks are not touched, which is why callers pass a fresh CommonEvent.
bool ReadCommonEvent(DataReader& r, CommonEvent& e) {
    uint8_t marker;
    if (!r.ReadByte(marker) || marker == 0) return false;
    if (!r.ReadInt32(e.id) || !r.ReadByte(e.startByte) || !r.ReadInt32(e.conditionVariable) ||
        !r.ReadInt32(e.conditionValue) || !r.ReadByte(e.settingByte1) || !r.ReadByte(e.settingByte2) ||
        !r.ReadDataString(e.name) || !ReadCommandList(r, e.commands) || !r.ReadByteList(e.byteList))
        return false;
    // The note is stored only when the byte list has entries; reading it for an empty list would
    // take the bytes of the next field.
    if (!e.byteList.empty() && !r.ReadDataString(e.note)) return false;

    uint8_t first;
    if (!r.ReadByte(first) || first == 0) return false;
    // This record ends without any block, so its name, string and number lists stay as the caller
    // passed them.
    if (first == 0x8E) return true;
    // An unknown value only warns; the record is still read on as block A.
    if (first != 0x8F && first != 0x90) ShowVersionBox();

    // Block A.
    e.nameList.assign(11, std::string());
    e.settingBytes.assign(10, 0);
    e.stringTables.assign(10, {});
    e.intTables.assign(10, {});
    e.intList.assign(5, 0);
    if (!ReadStrings(r, e.nameList) || !r.ReadByteList(e.settingBytes)) return false;
    int32_t tables;
    if (!r.ReadInt32(tables)) return false;
    // Each table begins with its own 4-byte count, so even empty tables need 4 bytes apiece.
    if (!r.CanHold(tables, 4)) return r.Fail();
    if (e.stringTables.size() < static_cast<size_t>(tables)) e.stringTables.resize(static_cast<size_t>(tables));
    for (int32_t i = 0; i < tables; ++i)
        if (!ReadStrings(r, e.stringTables[static_cast<size_t>(i)])) return false;
    if (!r.ReadInt32(tables)) return false;
    if (!r.CanHold(tables, 4)) return r.Fail();
    if (e.intTables.size() < static_cast<size_t>(tables)) e.intTables.resize(static_cast<size_t>(tables));
    for (int32_t i = 0; i < tables; ++i)
        if (!ReadInts(r, e.intTables[static_cast<size_t>(i)])) return false;
    if (!ReadInts(r, e.intList)) return false;

    int next = BlockByte(r, 0x8F, 0x90);
    // Here 0 is a proper end and gives true, while -1 gives false.
    if (next <= 0) return next == 0;
    // Block B.
    if (!r.ReadInt32(e.extraNumber)) return false;
    for (auto& s : e.selfNames)
        if (!r.ReadDataString(s)) return false;
    // The same marker changes meaning with its place: 0x90 after block A announces block B, but
    // after block B it closes the record.
    next = BlockByte(r, 0x90, 0x91);
    if (next <= 0) return next == 0;
    // Block C.
    if (!r.ReadDataString(e.text3)) return false;
    next = BlockByte(r, 0x91, 0x92);
    if (next <= 0) return next == 0;
    // Block D.
    if (!r.ReadDataString(e.text4) || !r.ReadInt32(e.returnSelfIndex)) return false;
    uint8_t last;
    if (!r.ReadByte(last)) return false;
    if (last != 0x92) ShowVersionBox();
    return true;
}

bool ParseCommonEvents(std::vector<uint8_t>& image, const std::string& fullPath) {
    DataFileHeader header;
    DataReader r;
    if (!OpenCommonHeader(image, 'C', 6, header, r)) return Broken(fullPath);
    uint8_t version;
    if (!r.ReadByte(version)) return Broken(fullPath);
    // Other versions are refused without a box, and before the table is touched.
    if (version != 0x8F && version != 0x90 && version != 0xC9) return false;
    int32_t count;
    // Each record is counted with its least size, so a count of 10 asks for room for 290 bytes
    // before any record is allocated.
    if (!r.ReadInt32(count) || !r.CanHold(count, kMinRecordBytes) || count > kMaxCommonEvents)
        return Broken(fullPath);
    ResizeCommonEventList(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        CommonEvent& e = CommonEventTable[static_cast<size_t>(i)];
        e = CommonEvent();  // a record is rebuilt, never mixed with the previous load
        bool ok = ReadCommonEvent(r, e);
        // Replaces the stored id just read. It comes before the test of ok, so a slot whose record
        // failed still carries its own index.
        e.id = i;
        if (!ok) return Broken(fullPath);
    }
    uint8_t closing;
    if (!r.ReadByte(closing) || (closing != 0x8F && closing != 0x90)) return Broken(fullPath);
    // The table is already filled at this point, and the check does not decide the return value.
    CheckDataBody(image, 10, r.Position(), header, fullPath);
    return true;
}

bool LoadCommonEvents(const std::string& fileName) {
    std::string fullPath = DataFolder + fileName;
    std::vector<uint8_t> image;
    if (!LoadDataImage(fullPath, image)) {
        ShowBox(GetMessageText("コモンイベントデータの読み込みに失敗しました"), GetMessageText("読み込みエラー"),
                Platform::MB_OK);
        return false;
    }
    // The result is not passed on: true from this function means the file could be read into
    // memory, not that its records were accepted.
    ParseCommonEvents(image, fullPath);
    return true;
}

int32_t ImportCommonEventImage(const std::vector<uint8_t>& image, int32_t firstSlot) {
    DataReader r(image.data(), image.size());
    int32_t magic, count;
    if (!r.ReadInt32(magic) || (magic != kCommonFileMagicCodePage && magic != kCommonFileMagicUtf8)) return -1;
    // Must be set before the records are read, as the reader carries the character set for their
    // strings.
    r.utf8 = magic == kCommonFileMagicUtf8;
    if (!r.ReadInt32(count) || !r.CanHold(count, kMinRecordBytes)) return -1;
    // Added in 64 bits, since a slot near the int32 maximum would overflow. Slot 99990 with 10
    // records ends at 100000 and passes; 11 records do not.
    if (firstSlot < 0 || static_cast<int64_t>(firstSlot) + count > kMaxCommonEvents) return -1;
    // Read into new records first, so that a broken file changes nothing.
    std::vector<CommonEvent> read(static_cast<size_t>(count));
    for (auto& e : read)
        if (!ReadCommonEvent(r, e)) return -1;
    size_t end = static_cast<size_t>(firstSlot) + static_cast<size_t>(count);
    // The table grows only when needed: 3 records from slot 50 on turn a table of 10 into one of
    // 53, with slots 10 to 49 empty.
    if (CommonEventTable.size() < end) ResizeCommonEventList(end);
    for (int32_t i = 0; i < count; ++i) {
        CommonEvent& slot = CommonEventTable[static_cast<size_t>(firstSlot + i)];
        slot = std::move(read[static_cast<size_t>(i)]);
        // The moved record brought its stored id along, so the slot's number is set after the
        // move.
        slot.id = firstSlot + i;
    }
    return count;
}

// Shows no box of its own: an unreadable file gives -1, just as broken contents do.
int32_t ImportCommonEventFile(const std::string& path, int32_t firstSlot) {
    std::vector<uint8_t> image;
    if (!LoadDataImage(path, image)) return -1;
    return ImportCommonEventImage(image, firstSlot);
}
