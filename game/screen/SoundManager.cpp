/*
 * Plays a game's music (kind 0), background sound (kind 1) and effects (kind 2) from database rows
 * or from file names given at run time. Play picks the handle, stores the channel's levels and
 * fade length, and starts or holds the sound; Update, meant to run once per frame, then moves the
 * fades, starts queued effects and frees what has ended. Play by file name goes through a ring of
 * ten database rows, which PlayByName fills so that Play can read them like authored rows. Handles
 * sit in per-kind entry tables and in a path cache, and both must forget a handle when it is
 * deleted. The start of each ring has to be set with SetByNameSlotStarts once the data is loaded,
 * because the loading and releasing code tells authored rows from ring rows by it.
 */
#include "game/screen/SoundManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Source/Library/Main/DxFile.h"
#include "Source/Library/Main/DxHandle.h"
#include "Source/Library/Main/DxSound.h"
#include "game/base/ErrorReport.h"
#include "game/base/GameIni.h"
#include "game/base/ShellState.h"
#include "game/base/TextHelpers.h"
#include "game/data/BasicData.h"
#include "game/data/Database.h"
#include "game/screen/ScreenState.h"
#include "game/screen/SystemState.h"
#include "game/texts/MessageTable.h"

SoundManager GameSoundManager;
// Keyed by data folder plus file name and indexed by kind / 2, so music and background sound (0
// and 1) share the first map and effects (2) use the second.
std::map<std::string, int32_t> SoundFileCache[2];
MidiLibraryCalls MidiLibrary;
// Null means that no requests are recorded; otherwise LogRequest appends a line for each outermost
// request.
std::vector<std::string>* SoundRequestLog = nullptr;

SoundLibraryCalls DefaultSoundLibraryCalls() {
    SoundLibraryCalls c{};
    c.setCreateMode = VoDov::SetSoundCreateMode;
    c.setCreateOption = VoDov::SetSoundCreateOption;
    c.loadFromImage = VoDov::LoadSoundFromImage;
    c.duplicate = VoDov::DuplicateSoundHandle;
    c.play = VoDov::PlaySoundHandle;
    // The library's stop call takes a second argument, so a lambda narrows it to the one-argument
    // form that the table holds.
    c.stop = [](int handle) { return VoDov::StopSoundHandle(handle, nullptr); };
    c.isPlaying = VoDov::IsSoundPlaying;
    c.setVolume255 = VoDov::SetSoundVolume255;
    c.setFrequency = VoDov::SetSoundFrequency;
    c.getFrequency = VoDov::GetSoundFrequency;
    c.setPlayTimeMs = VoDov::SetSoundPlayTimeMs;
    c.setLoopPositionMs = VoDov::SetSoundLoopPositionMs;
    c.setLoopPositionSamples = VoDov::SetSoundLoopPositionSamples;
    c.setLoopStartSamples = VoDov::SetSoundLoopStartSamples;
    c.deleteHandle = VoDov::DeleteSoundHandle;
    c.deleteAll = VoDov::DeleteAllSoundHandles;
    c.playPositionMs = VoDov::GetSoundPlayPositionMs;
    c.lengthMs = VoDov::GetSoundLengthMs;
    return c;
}

// The manager reaches the sound library through this table, so replacing a member here redirects
// the calls made below.
SoundLibraryCalls SoundLibrary = DefaultSoundLibraryCalls();

namespace {

// Logs the outermost request only: the manager's own calls of its entries
// are part of that request.
int requestDepth = 0;
// Keeps the nesting depth for the lifetime of a request. Play(0, 3, 60, 0, -1) logs "Play 0 3 60 0
// -1", while the Load it makes inside runs at depth 1 and adds no line.
struct LogRequest {
    LogRequest(const char* what, std::initializer_list<int32_t> values, const std::string* text = nullptr) {
        // The depth is raised before the null test, so the destructor's decrement matches even
        // when no log is attached.
        if (requestDepth++ != 0 || SoundRequestLog == nullptr) return;
        std::string line = what;
        for (int32_t v : values) line.append(" ").append(std::to_string(v));
        if (text != nullptr) line.append(" ").append(*text);
        SoundRequestLog->push_back(line);
    }
    ~LogRequest() { --requestDepth; }
    // A copy would lower the depth a second time on destruction without having raised it.
    LogRequest(const LogRequest&) = delete;
    LogRequest& operator=(const LogRequest&) = delete;
};

// Sound files larger than this are refused like broken ones.
constexpr int64_t kMaxSoundFileBytes = int64_t{1} << 30;
// The window of a non-Ogg image in which loop tags begin.
constexpr size_t kLoopTagWindow = 1000;

SoundLibraryCalls& Lib() { return SoundLibrary; }

// Handle 0 stands for "no sound" and -1 for a failed load or a queued stop marker, so neither
// reaches the library.
void Stop(int32_t handle) {
    if (handle != 0 && handle != -1) Lib().stop(handle);
}

bool MidiUsable() { return MidiEnabled == 1; }

// Kinds 0 to 2 live in database types 1 to 3. An unknown kind or a negative count gives 0, which
// makes the loops over entries run zero times.
int32_t TypeCount(int32_t kind) {
    if (kind < 0 || kind > 2) return 0;
    return std::max(0, SystemDatabase.GetDataCount(kind + 1));
}

// Null for an unknown kind, a missing type or an entry outside the table. The pointer leads into
// the table itself, so use it before rows are added.
const DatabaseData* Row(int32_t kind, int32_t entry) {
    const size_t type = static_cast<size_t>(kind + 1);
    if (kind < 0 || kind > 2 || entry < 0 || SystemDatabase.types.size() <= type) return nullptr;
    const DatabaseType& t = SystemDatabase.types[type];
    if (static_cast<size_t>(entry) >= t.entries.size()) return nullptr;
    return &t.entries[static_cast<size_t>(entry)];
}

// Does not check the type, so call it only after Row has returned a row. An item outside the list
// gives -1, which lies in neither the number range nor the string range.
int32_t ItemKind(int32_t kind, int32_t item) {
    const DatabaseType& t = SystemDatabase.types[static_cast<size_t>(kind + 1)];
    return static_cast<size_t>(item) < t.itemKinds.size() ? t.itemKinds[static_cast<size_t>(item)] : -1;
}

// Item 0 of an entry; empty when the entry or item is missing.
std::string ItemName(int32_t kind, int32_t entry) {
    const DatabaseData* row = Row(kind, entry);
    if (row == nullptr) return {};
    const int32_t k = ItemKind(kind, 0);
    // Codes 2000 to 2999 point into the row's strings and 1000 to 1999 into its numbers: 2003 is
    // strings[3], 1003 is numbers[3]. A code of the other sort counts as missing.
    if (k < 2000 || k >= 3000 || static_cast<size_t>(k - 2000) >= row->strings.size()) return {};
    return row->strings[static_cast<size_t>(k - 2000)];
}

// A number item of an entry; 0 when the entry or item is missing.
int32_t ItemNumber(int32_t kind, int32_t entry, int32_t item) {
    const DatabaseData* row = Row(kind, entry);
    if (row == nullptr) return 0;
    const int32_t k = ItemKind(kind, item);
    if (k < 1000 || k >= 2000 || static_cast<size_t>(k - 1000) >= row->numbers.size()) return 0;
    return row->numbers[static_cast<size_t>(k - 1000)];
}

// The product is formed in unsigned arithmetic so that huge values from game data wrap instead of
// overflowing a signed int, and is then divided as a signed number. 75 at 50 percent gives 3750 /
// 100 = 37, and -50 at 80 percent gives -40.
int32_t Percent(int32_t value, int32_t percent) {
    return static_cast<int32_t>(static_cast<uint32_t>(value) * static_cast<uint32_t>(percent)) / 100;
}

// Truncation toward zero, held to the int32 range (levels and volumes come
// from game data and events and may be anything).
int32_t Trunc(double value) {
    // Only NaN differs from itself. It would pass through the clamp unchanged, and converting it
    // to an integer is undefined.
    if (!(value == value)) return 0;
    return static_cast<int32_t>(std::clamp(value, -2147483648.0, 2147483647.0));
}

// a x b / c in 64 bits, held to the int32 range.
int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
    // The divisor must not be 0; Update passes a fade total of at least 1. The product of two
    // int32 values fits in 64 bits, so only the result needs clamping.
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{a} * b / c, INT32_MIN, INT32_MAX));
}

// An entry volume of 0 counts as not set and plays at 100.
int32_t OrHundred(int32_t value) { return value == 0 ? 100 : value; }

// Matches anywhere in the name, unlike IsMidiPath: "song.mid.ogg" is refused as a background sound
// or effect by this test but is not a MIDI path by the other.
bool HasMidiText(const std::string& name) {
    return name.find(".mid") != std::string::npos || name.find(".MID") != std::string::npos;
}

// ".mid" or ".MID" begins within the last five characters.
bool IsMidiPath(const std::string& path) {
    // Five characters for a four-character ending let ".midi" match as well as ".mid". Shorter
    // paths are searched from their beginning, and mixed case such as ".Mid" does not match.
    const size_t from = path.size() >= 5 ? path.size() - 5 : 0;
    return path.find(".mid", from) != std::string::npos || path.find(".MID", from) != std::string::npos;
}

// Rows below the slot start come from the game's data; those from it onward belong to the
// play-by-name ring. The kind indexes an array unchecked, so it must be 0 to 2.
bool IsAuthored(int32_t kind, int32_t entry) {
    return entry >= 0 && entry < GameSystemState.byNameSlotStart[kind];
}

// Reads a sound file named by game data, beneath the data folder. False
// (nothing read) for a refused name, a missing file or a failed read.
bool ReadSoundFile(const std::string& name, std::vector<uint8_t>& bytes) {
    if (!IsSafeGamePath(name.c_str())) return false;
    const std::string path = DataFolderPath + name;
    const int handle = VoDov::OpenFileForRead(path.c_str(), 0);
    if (handle == 0 || handle == -1) return false;
    const int64_t size = VoDov::GetFileSizeByName(path.c_str());
    // The size is tested before the buffer is allocated. The cap of 2^30 bytes also keeps the
    // callers' casts of the size to int in range.
    bool ok = size >= 0 && size <= kMaxSoundFileBytes;
    if (ok) {
        bytes.assign(static_cast<size_t>(size), 0);
        ok = VoDov::ReadFileData(bytes.data(), size, handle) == size;
    }
    // Reached after a refused size and a short read too, so the file handle is closed on each path
    // once it has been opened.
    VoDov::DeleteHandle(handle);
    return ok;
}

void ShowSoundError(const std::string& heading, const std::string& text) {
    ShowErrorMessage(heading, text, FormatCurrentEventLocation());
}

// Read as an unsigned 16-bit value. Data with too few settings gives 0 and so takes the "210 or
// lower" branches for volume and MIDI level.
int32_t DataVersion() {
    return GameBasicData.numberSettings.size() > 15 ? static_cast<uint16_t>(GameBasicData.numberSettings[15]) : 0;
}

// Data up to 210 halves levels of 0 and below, so -100 becomes -50. Later data halves only the
// part below -110: -150 is 40 below, so it becomes -130. The 64-bit sum keeps the lowest int32
// levels from overflowing.
int32_t MidiLevelAdjusted(int32_t level) {
    if (DataVersion() <= 210) return level <= 0 ? level / 2 : level;
    return level < -110 ? Trunc(static_cast<double>(level) - (int64_t{level} + 110) / 2) : level;
}

// Members of the MIDI table may be null; this and the wrappers below then do nothing, so callers
// need no test of their own.
void MidiSetVolume(int32_t level) {
    if (MidiLibrary.setMasterVolume) MidiLibrary.setMasterVolume(level);
}
void MidiStop() {
    if (MidiLibrary.stop) MidiLibrary.stop(0);
}
void MidiPlay(int32_t listId, int32_t start, int32_t key) {
    if (MidiLibrary.play) MidiLibrary.play(1, listId, start, 0, key);
}
void MidiTempo(int32_t tempo) {
    // Turns a percentage into a factor: 100 becomes 1.0 and 150 becomes 1.5.
    if (MidiLibrary.setMasterTempo) MidiLibrary.setMasterTempo(static_cast<float>(tempo * 0.01));
}

// The run of decimal digits at p (0 when there is none), held just past the
// int range.
int64_t ReadDigits(const char* p, const char* end) {
    int64_t value = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        // Capped after each digit and not at the end, so a run of digits of any length cannot
        // overflow the 64-bit value. Once past the limit, the value comes back to 2147483648 at
        // each further digit.
        if (value > std::numeric_limits<int32_t>::max()) value = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    }
    return value;
}

// Takes an end pointer because it also runs over raw file bytes, which have no terminating zero.
const char* SkipBlanks(const char* p, const char* end) {
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    return p;
}

// Saturating decimal read in the manner of atoi.
int64_t ReadDecimal(const char* p, const char* end) {
    p = SkipBlanks(p, end);
    bool negative = false;
    // The increment consumes a plus as well as a minus; only a minus sets the flag.
    if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
    const int64_t value = ReadDigits(p, end);
    return negative ? -value : value;
}

// Text without leading digits gives 0 and trailing text is ignored, so "80%" reads as 80. Values
// outside the int32 range stop at its ends.
int32_t Atoi(const std::string& text) {
    const int64_t v = ReadDecimal(text.data(), text.data() + text.size());
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// The tags that begin among the first `window` bytes of `size`; a tag's
// digits run on to the end of the bytes. Blanks after "=" are skipped only
// where `skipBlanks` says so.
void ScanTags(const uint8_t* data, size_t window, size_t size, bool skipBlanks, int64_t* loopStart,
              int64_t* loopLength) {
    static const char kStart[] = "LOOPSTART=";
    static const char kLength[] = "LOOPLENGTH=";
    const char* end = reinterpret_cast<const char*>(data + size);
    auto value = [&](const char* p) { return ReadDigits(skipBlanks ? SkipBlanks(p, end) : p, end); };
    // The window limits only where a tag may begin. When a tag appears more than once, the last
    // one found wins, since each match overwrites the output.
    for (size_t i = 0; i < std::min(window, size); ++i) {
        if (data[i] != 'L') continue;
        const char* at = reinterpret_cast<const char*>(data + i);
        // The count of remaining bytes is checked before the comparison, so a tag cut off at the
        // end of the data is not read past.
        if (size - i >= 10 && std::memcmp(at, kStart, 10) == 0) *loopStart = value(at + 10);
        else if (size - i >= 11 && std::memcmp(at, kLength, 11) == 0) *loopLength = value(at + 11);
    }
}

// The second packet of the first logical stream of an Ogg file (the Vorbis
// comment header), gathered across pages. Empty when the pages are broken.
std::vector<uint8_t> OggCommentPacket(const uint8_t* data, size_t size) {
    std::vector<uint8_t> packet;
    size_t at = 0;
    int packetIndex = 0;
    // An Ogg page has a 27-byte header whose last byte is the number of segments, then that many
    // length bytes, then the body. The loop ends at the first position that does not carry the
    // page mark.
    while (at + 27 <= size && std::memcmp(data + at, "OggS", 4) == 0) {
        const size_t segments = data[at + 26];
        if (at + 27 + segments > size) break;
        const uint8_t* lacing = data + at + 27;
        size_t body = at + 27 + segments;
        for (size_t s = 0; s < segments; ++s) {
            const size_t length = lacing[s];
            // When the data stops inside a segment, whatever was gathered of the second packet is
            // still returned, so tags near its beginning can be found.
            if (body + length > size) return packetIndex == 1 ? packet : std::vector<uint8_t>{};
            if (packetIndex == 1) packet.insert(packet.end(), data + body, data + body + length);
            body += length;
            // A length of 255 means that the packet goes on, even into the next page; a smaller
            // one ends it. A packet of 600 bytes has the lengths 255, 255 and 90. The packet and
            // its index live outside the page loop for this reason.
            if (length < 255) {
                if (packetIndex == 1) return packet;
                ++packetIndex;
            }
        }
        at = body;
    }
    return packetIndex == 1 ? packet : std::vector<uint8_t>{};
}

}  // namespace

void FindLoopTags(const uint8_t* image, size_t size, int64_t* loopStart, int64_t* loopLength) {
    *loopStart = 0;
    *loopLength = 0;
    // Both outputs are already 0, which callers take as "no tag", so a null image reads as a file
    // without a loop.
    if (image == nullptr) return;
    // The library takes a music stream's loop from the same comments,
    // wherever they lie and with blanks after "=" skipped: read as it reads
    // them, the loop start set at play agrees with the file's own instead of
    // sending the music back to its beginning.
    if (size >= 4 && std::memcmp(image, "OggS", 4) == 0) {
        const std::vector<uint8_t> comments = OggCommentPacket(image, size);
        // Once a comment packet exists, its answer is final even if it holds no tags. Only when
        // none could be gathered does the plain search over the first bytes run.
        if (!comments.empty()) {
            ScanTags(comments.data(), comments.size(), comments.size(), true, loopStart, loopLength);
            return;
        }
    }
    ScanTags(image, kLoopTagWindow, size, false, loopStart, loopLength);
}

// Stores the point to return to and the point at which to return, both in samples. LOOPSTART=44100
// with LOOPLENGTH=441000 gives 44100 and 485100.
void ReadOggLoopTags(int32_t handle, const void* image, size_t size) {
    int64_t start = 0, length = 0;
    FindLoopTags(static_cast<const uint8_t*>(image), size, &start, &length);
    // A missing or zero tag adds no map entry here; Play reads an absent entry as 0 and then uses
    // the loop from the beginning.
    if (start != 0) GameSoundManager.loopBackSamples[handle] = start;
    if (length != 0) GameSoundManager.loopTriggerSamples[handle] = start + length;
}

// Splits "name, volume, tempo, item 3", one per line, and returns how many lines it read, or 0 for
// a refused text. "a.ogg\r\n80\r\n120" gives the name, 80 and 120 and returns 3. Outputs for lines
// that are absent are left alone, so the caller's own values stay as defaults.
int32_t SplitByNameText(const std::string& input, std::string* name, int32_t* volume, int32_t* tempo,
                        int32_t* item3) {
    std::string text;
    text.reserve(input.size());
    for (char c : input)
        if (c != '\r') text.push_back(c);
    const size_t first = text.find('\n');
    // Refuses an empty text, an empty first line and, when a line break follows, a name of one
    // character.
    if (text.empty() || first == 0 || first == 1) return 0;
    if (first == std::string::npos) {
        *name = text;
        return 1;
    }
    *name = text.substr(0, first);
    std::vector<std::string> rest;
    size_t from = first + 1;
    for (int line = 0; line < 2; ++line) {
        const size_t next = text.find('\n', from);
        if (next == std::string::npos) break;
        rest.push_back(text.substr(from, next - from));
        from = next + 1;
    }
    // The remainder after the last break counts as a line even when empty, so "a.ogg\n" sets the
    // volume to 0 and returns 2. After three values, further lines sit in this last piece, and
    // Atoi reads only its leading number.
    rest.push_back(text.substr(from));
    if (rest.size() >= 1) *volume = Atoi(rest[0]);
    if (rest.size() >= 2) *tempo = Atoi(rest[1]);
    if (rest.size() >= 3) *item3 = Atoi(rest[2]);
    return static_cast<int32_t>(rest.size()) + 1;
}

// With 25 rows the ring takes over the last ten, 15 to 24. With 7 rows it starts at 7, after the
// authored ones, and PlayByName adds rows as it needs them.
int32_t ByNameSlotStartFor(int32_t count) { return count >= 10 ? count - 10 : std::max(count, 0); }

// Empties the shared path caches without deleting the handles in them. This happens for a
// temporary manager too, so whoever builds one has to free the sounds first.
SoundManager::SoundManager() {
    SoundFileCache[0].clear();
    SoundFileCache[1].clear();
}

// 1 marks a MIDI entry, -1 a MIDI file that could not be read and 0 anything else, including an
// entry outside the list.
int32_t SoundManager::MidiFlag(int32_t entry) const {
    return entry >= 0 && static_cast<size_t>(entry) < bgmMidiFlag.size() ? bgmMidiFlag[static_cast<size_t>(entry)] : 0;
}

// Grows the list on demand, because ring rows can lie beyond the count it was sized for.
void SoundManager::SetMidiFlag(int32_t entry, int32_t value) {
    if (entry < 0) return;
    if (static_cast<size_t>(entry) >= bgmMidiFlag.size()) bgmMidiFlag.resize(static_cast<size_t>(entry) + 1, 0);
    bgmMidiFlag[static_cast<size_t>(entry)] = value;
}

// Looks up without inserting, and returns 0 both for an entry that was not loaded and for one that
// was released.
int32_t SoundManager::Handle(int32_t kind, int32_t entry) const {
    if (kind < 0 || kind > 2) return 0;
    auto it = entryHandles[kind].find(entry);
    return it == entryHandles[kind].end() ? 0 : it->second;
}

int32_t SoundManager::ClearChannelTables() {
    bgmMidiFlag.assign(static_cast<size_t>(TypeCount(0)) + 20, 0);
    // Holds only until the next Update, which picks the factor by data version.
    volumeFactor = 2.5;
    return 1;
}

// Frees the sounds while the entry tables still name their handles, then clears the channel state.
// The entries that the screen state records as playing are not touched, so PlayByName stops both
// channels before calling this.
int32_t SoundManager::Reset() {
    const LogRequest request("Reset", {});
    bgmMidiFlag.assign(static_cast<size_t>(TypeCount(0)) + 20, 0);
    FreeIdleSounds(true);
    previousBgm = currentBgm = previousBgs = currentBgs = 0;
    // -1 means that no fade is running, and Update then leaves the channel alone.
    bgmFadeLeft = bgsFadeLeft = bgmFadeTotal = bgsFadeTotal = -1;
    bgmVolume = bgsVolume = bgmTempo = bgsTempo = 100;
    loadedSeCount = 0;
    // Makes the next Play run LoadMidi again, which restores the MIDI flags wiped above.
    midiListsLoaded = false;
    bgmIsMidi = false;
    SoundFileCache[0].clear();
    SoundFileCache[1].clear();
    seHandle.clear();
    seDelay.clear();
    seItem3.clear();
    seChannel.clear();
    orphanSeHandles.clear();
    return 1;
}

// True means only that nothing failed. It is also returned when the kind is switched off, for
// entry -1 and for ring rows, so callers must still test Handle for 0.
bool SoundManager::LoadSystemSound(int32_t kind, int32_t entry) {
    const LogRequest request("Load", {kind, entry});
    if (entry == -1) return true;
    if (kind < 0 || kind > 2) return true;
    // Music and background sound need permission 2 or 3, effects 1 or 3.
    if (kind <= 1 ? SoundPermission != 2 && SoundPermission != 3 : SoundPermission != 1 && SoundPermission != 3)
        return true;
    if (kind == 0 && MidiFlag(entry) == 1) return false;
    // Ring rows get their handles from PlayByName and are not loaded from the row here.
    if (entry >= GameSystemState.byNameSlotStart[kind]) return true;
    // These settings belong to the library and not to a handle, so they must be in place before
    // loadFromImage. Effects use other values than the two looping kinds.
    Lib().setCreateOption(kind == 2 ? 1 : 0);
    Lib().setCreateMode(kind == 2 ? 0 : 2);
    if (Handle(kind, entry) != 0) return true;
    const std::string name = ItemName(kind, entry);
    std::vector<uint8_t> image;
    if (!ReadSoundFile(name, image)) {
        if (name.empty())
            ShowSoundError(GetMessageText("音声ファイル読み込みエラー"),
                           FormatMessageText(
                               "ｼｽﾃﾑDBﾀｲﾌﾟ%d-%d のファイル名を読み込もうとしましたが空欄です。ファイル名を設定してください。",
                               kind + 1, entry));
        else
            ShowSoundError(GetMessageText("音声ファイル読み込みエラー"),
                           FormatMessageText("ｼｽﾃﾑDBﾀｲﾌﾟ%d-%d:%s が見つかりません", kind + 1, entry, name.c_str()));
        return false;
    }
    // Only music may be MIDI. The file has been read by now, so a missing file is reported as
    // missing and not as a wrong type.
    if (kind == 1 && HasMidiText(name)) {
        ShowSoundError(GetMessageText("音声ファイル読み込みエラー  BGSにMIDIが設定されています"), name);
        return false;
    }
    if (kind == 2 && HasMidiText(name)) {
        ShowSoundError(GetMessageText("音声ファイル読み込みエラー　SEにMIDIが設定されています"), name);
        return false;
    }
    const int32_t handle = Lib().loadFromImage(image.data(), static_cast<int>(image.size()), 3, -1);
    if (handle == -1) return false;
    entryHandles[kind][entry] = handle;
    // Kept before a tempo is applied. Later tempo changes take their percentage from this value,
    // so they do not build up on one another.
    originalFrequency[handle] = Lib().getFrequency(handle);
    if (kind <= 1) ReadOggLoopTags(handle, image.data(), image.size());
    else ++loadedSeCount;
    return true;
}

// Returns false, with nothing freed, for an entry without a handle and for the sound that is the
// current music or background sound.
bool SoundManager::ReleaseSound(int32_t kind, int32_t entry) {
    const LogRequest request("Release", {kind, entry});
    if (entry < 0 || kind < 0 || kind > 2) return false;
    const int32_t handle = Handle(kind, entry);
    if (handle == 0 || handle == currentBgm || handle == currentBgs) return false;
    Stop(handle);
    Lib().deleteHandle(handle);
    originalFrequency[handle] = 0;
    entryHandles[kind][entry] = 0;
    // A ring row's file is also in the path cache. If it stayed there, the next PlayByName of that
    // file would find a handle already deleted.
    if (entry >= GameSystemState.byNameSlotStart[kind]) {
        std::map<std::string, int32_t>& cache = SoundFileCache[kind / 2];
        auto it = cache.find(DataFolderPath + ItemName(kind, entry));
        if (it != cache.end()) {
            Stop(it->second);
            Lib().deleteHandle(it->second);
            cache.erase(it);
        }
    }
    return true;
}

// Frees a sound known only by its handle. It searches the kind's entries and deletes the handle
// where it is found, then drops it from the path cache whether or not an entry held it. The
// current music and background sound are spared under their own kind.
void SoundManager::DiscardSound(int32_t kind, int32_t handle) {
    if (handle == 0 || kind < 0 || kind > 2) return;
    if ((kind == 0 && handle == currentBgm) || (kind == 1 && handle == currentBgs)) return;
    const int32_t count = TypeCount(kind);
    for (int32_t e = 0; e < count; ++e) {
        auto it = entryHandles[kind].find(e);
        if (it == entryHandles[kind].end() || it->second != handle) continue;
        originalFrequency[handle] = 0;
        it->second = 0;
        Stop(handle);
        Lib().deleteHandle(handle);
        break;
    }
    std::map<std::string, int32_t>& cache = SoundFileCache[kind / 2];
    for (auto it = cache.begin(); it != cache.end(); ++it)
        if (it->second == handle) {
            cache.erase(it);
            break;
        }
}

// Registers the authored MIDI songs under list id entry + 1, the id that Play passes to the
// player, and records each outcome in the flags. Ring rows are left to LoadSoundFile.
void LoadMidi() {
    SoundManager& m = GameSoundManager;
    if (m.bgmMidiFlag.empty()) m.ClearChannelTables();
    for (int32_t e = 0; e < GameSystemState.byNameSlotStart[0]; ++e) {
        const std::string name = ItemName(0, e);
        if (!IsMidiPath(name)) continue;
        std::vector<uint8_t> image;
        if (ReadSoundFile(name, image)) {
            if (MidiUsable() && MidiLibrary.addListFromMemory)
                MidiLibrary.addListFromMemory(image.data(), static_cast<int>(image.size()), 1, e + 1);
            // Set even when MIDI cannot be used. Play then neither starts the song nor tries to
            // load it as an ordinary sound.
            m.SetMidiFlag(e, 1);
        } else {
            ShowErrorMessage(GetMessageText("MIDI読み込みエラー"),
                             FormatMessageText("[初期化]MIDIファイル Type%d-%d:%s が見つかりません\n", 1, e, name.c_str()),
                             FormatCurrentEventLocation());
            m.SetMidiFlag(e, -1);
        }
    }
    // Set even if some files were missing, so their messages are not repeated at the next Play.
    m.midiListsLoaded = true;
}

// Starts an entry, or stops the kind with entry -1. For music and background sound, fade is the
// length of the cross-fade, which Update carries out; for effects it is the delay before the
// effect starts, or before the channel's effects stop.
void SoundManager::Play(int32_t kind, int32_t entry, int32_t fade, int32_t start, int32_t channel) {
    const LogRequest request("Play", {kind, entry, fade, start, channel});
    ScreenState& screen = GameScreenState;
    SystemState& system = GameSystemState;
    if (kind <= 1 && SoundPermission != 2 && SoundPermission != 3) {
        // With the kind switched off, the requested entry is still recorded, so SoundInformation
        // reports it although nothing sounds.
        if (entry >= -1) {
            if (kind == 0) screen.currentBgmEntry = entry;
            if (kind == 1) screen.currentBgsEntry = entry;
        }
        return;
    }
    if (kind == 2 && SoundPermission != 1 && SoundPermission != 3) return;
    // 65535 is -1 stored in 16 unsigned bits, so it means stop as well.
    if (entry == 65535) entry = -1;
    // A negative fade would divide by zero (-1) or silence the new sound (-2).
    if (kind <= 1) fade = std::max(fade, 0);
    // Has to come before the MIDI flags are looked at below.
    if (!midiListsLoaded) LoadMidi();

    if (kind == 0) {
        // A song that is already current is not started again. Only a start position other than 0
        // makes it jump there, without a fade.
        if (entry == screen.currentBgmEntry) {
            if (entry >= 0 && start != 0) {
                if (bgmIsMidi) {
                    MidiStop();
                    MidiPlay(midiListId, start, 0);
                } else {
                    Stop(currentBgm);
                    Lib().setPlayTimeMs(start, currentBgm);
                    Lib().play(currentBgm, 3, 0);
                }
            }
            if (entry >= 0) system.bgmEntryVolume = OrHundred(ItemNumber(0, entry, 1));
            return;
        }
        // Only one outgoing song can fade at a time. If A is still fading into B when C is asked
        // for, A is cut off here and B becomes the one that fades. A is kept if it is the song
        // being asked for.
        if (previousBgm != 0 && previousBgm != Handle(0, entry)) {
            Lib().setVolume255(0, previousBgm);
            DiscardSound(0, previousBgm);
        }
        // Ends a MIDI song that was still fading out, since its place as the outgoing song is
        // about to be taken.
        if (previousBgmWasMidi && !bgmIsMidi) MidiStop();
        previousBgmWasMidi = bgmIsMidi;
        previousBgm = currentBgm;
        if (entry == -1) {
            bgmFadeOutFrom = bgmVolume;
            bgmIsMidi = false;
            bgmVolume = 0;
            if (fade == 0) {
                const int32_t old = screen.currentBgmEntry;
                if (IsAuthored(0, old) && currentBgm != 0) Lib().deleteHandle(currentBgm);
                auto it = entryHandles[0].find(old);
                if (it != entryHandles[0].end()) {
                    originalFrequency[it->second] = 0;
                    it->second = 0;
                }
            }
            screen.currentBgmEntry = -1;
            currentBgm = 0;
            // One more than the fade, so the divisor in Update is at least 1. A fade of 0 gives a
            // total of 1: one Update sees 1 left, and the next sees 0 and finishes.
            bgmFadeLeft = bgmFadeTotal = fade + 1;
            bgmFadeInFrom = 0;
            screen.nowPlayingBgmName.clear();
            return;
        }
        screen.currentBgmEntry = entry;
        if (entry < 0) return;
        if (MidiFlag(entry) == 1 && MidiUsable()) {
            bgmIsMidi = true;
            currentBgm = 0;
            bgmFadeOutFrom = bgmVolume;
            // Turns the player down before the song begins; Update then raises it along the fade.
            MidiSetVolume(-127);
            const int32_t tempo = ItemNumber(0, entry, 2);
            bgmTempo = tempo <= 0 ? 100 : tempo;
            MidiTempo(bgmTempo);
            system.bgmEntryVolume = OrHundred(ItemNumber(0, entry, 1));
            bgmVolume = Percent(system.bgmEntryVolume, screen.bgmMasterVolume);
            bgmFadeInFrom = 0;
            bgmFadeLeft = bgmFadeTotal = fade + 1;
            const int32_t key = std::clamp(ItemNumber(0, entry, 3), -24, 24);
            midiListId = entry + 1;
            // While starts are held, the song is only noted, and StartHeld plays it later.
            if (holdingStarts) {
                heldStarts[0] = HeldStart{entry + 1, start, true, key};
                system.midiPaused = false;
            } else {
                MidiPlay(entry + 1, start, key);
                // At volume 0 the song is paused and not stopped, so Update can resume it once the
                // volume rises.
                if (bgmVolume == 0) {
                    if (MidiLibrary.pause) MidiLibrary.pause();
                    system.midiPaused = true;
                } else {
                    system.midiPaused = false;
                }
            }
            screen.nowPlayingBgmName = ItemName(0, entry);
            screen.nowPlayingBgmVolume = OrHundred(ItemNumber(0, entry, 1));
            screen.nowPlayingBgmTempo = bgmTempo;
            screen.nowPlayingBgmItem3 = 0;
            return;
        }
        // A MIDI song with no usable player, or whose file was missing, stays the current entry
        // but makes no sound.
        if (MidiFlag(entry) != 0) return;
        bgmIsMidi = false;
        // Under kind 1 the check for the current music does not apply, so the outgoing path leaves
        // the shared cache now, while the music entry keeps its handle for the fade-out.
        if (previousBgm != 0) DiscardSound(1, previousBgm);
        // On failure currentBgm is left as it was, so an ordinary sound that was playing goes on,
        // and Update moves it toward the volume stored here.
        if (!LoadSystemSound(0, entry)) {
            bgmFadeLeft = bgmFadeTotal = fade + 1;
            bgmVolume = ItemNumber(0, entry, 1);
            screen.nowPlayingBgmVolume = bgmVolume;
            screen.nowPlayingBgmTempo = bgmTempo;
            screen.nowPlayingBgmItem3 = ItemNumber(0, entry, 3);
            return;
        }
        const int32_t handle = Handle(0, entry);
        // Reached when the load reported no failure yet left no handle, as for a ring row whose
        // file could not be loaded.
        if (handle == 0) {
            ShowSoundError(GetMessageText("サウンドデータを正常に読み込めませんでした"), ItemName(0, entry));
            screen.currentBgmEntry = -1;
            bgmFadeOutFrom = bgmVolume;
            bgmVolume = 0;
            currentBgm = 0;
            bgmFadeInFrom = 0;
            system.bgmEntryVolume = 0;
            screen.nowPlayingBgmName.clear();
            return;
        }
        currentBgm = handle;
        bgmFadeOutFrom = bgmVolume;
        system.bgmEntryVolume = OrHundred(ItemNumber(0, entry, 1));
        // An entry volume of 80 under a master volume of 50 gives 40.
        bgmVolume = Percent(system.bgmEntryVolume, screen.bgmMasterVolume);
        // Without a fade the music sounds at its volume from its first
        // sample: the output mixes ahead of the frames, so a start at 0 that
        // the next frames raise would lose the music's beginning.
        bgmFadeInFrom = fade == 0 ? bgmVolume : 0;
        bgmFadeLeft = bgmFadeTotal = fade + 1;
        const int32_t item3 = ItemNumber(0, entry, 3);
        // A loop position in the row, in milliseconds, wins over the loop tags in the file, which
        // count in samples.
        if (item3 != 0) {
            Lib().setLoopPositionMs(item3, handle);
        } else {
            const int64_t back = loopBackSamples.count(handle) ? loopBackSamples[handle] : 0;
            if (back != 0) Lib().setLoopPositionSamples(back, handle);
            else Lib().setLoopPositionMs(0, handle);
            const int64_t trigger = loopTriggerSamples.count(handle) ? loopTriggerSamples[handle] : 0;
            if (trigger != 0) Lib().setLoopStartSamples(trigger, handle);
        }
        const int32_t tempo = ItemNumber(0, entry, 2);
        int32_t frequency = -1;
        if (tempo > 0) {
            bgmTempo = tempo;
            // A file of 44100 Hz at tempo 120 plays at 52920 Hz. Without a positive tempo the
            // frequency argument stays -1.
            frequency = Percent(originalFrequency[handle], tempo);
        } else {
            bgmTempo = 100;
        }
        Lib().setFrequency(frequency, handle);
        // Data up to 210 passes levels as they are, later data multiplies them by 2.5, so 100
        // becomes 250. The level is set before the start so that the first samples already have
        // it.
        if (previousBgm != handle) Lib().setVolume255(Trunc(bgmFadeInFrom * (DataVersion() <= 210 ? 1.0 : 2.5)), handle);
        // If the new entry uses the handle that is already sounding, it plays on without a break
        // unless a start position was given.
        if (start >= 1 || previousBgm != handle) StartChannelSound(0, handle, start);
        screen.nowPlayingBgmName = ItemName(0, entry);
        screen.nowPlayingBgmVolume = OrHundred(ItemNumber(0, entry, 1));
        screen.nowPlayingBgmTempo = bgmTempo;
        screen.nowPlayingBgmItem3 = item3;
        return;
    }

    if (kind == 1) {
        if (entry == screen.currentBgsEntry) return;
        // An outgoing sound is cut off here only for a stop request or when the new entry already
        // has a handle of its own that differs from it.
        if (previousBgs != 0 && ((entry >= 0 && Handle(1, entry) != 0 && Handle(1, entry) != previousBgs) || entry == -1)) {
            Lib().setVolume255(0, previousBgs);
            DiscardSound(1, previousBgs);
        }
        previousBgs = currentBgs;
        if (entry == -1) {
            bgsFadeOutFrom = bgsVolume;
            bgsVolume = 0;
            if (fade == 0) {
                const int32_t old = screen.currentBgsEntry;
                if (IsAuthored(1, old) && currentBgs != 0) Lib().deleteHandle(currentBgs);
                auto it = entryHandles[1].find(old);
                if (it != entryHandles[1].end()) it->second = 0;
            }
            screen.currentBgsEntry = -1;
            currentBgs = 0;
            bgsFadeLeft = bgsFadeTotal = fade + 1;
            bgsFadeInFrom = 0;
            screen.nowPlayingBgsName.clear();
            return;
        }
        // The load comes before currentBgsEntry is set, so after a failure the earlier entry is
        // still recorded as the current one.
        if (!LoadSystemSound(1, entry)) {
            bgsFadeLeft = bgsFadeTotal = fade + 1;
            bgsVolume = ItemNumber(1, entry, 1);
            screen.nowPlayingBgsVolume = bgsVolume;
            screen.nowPlayingBgsTempo = bgsTempo;
            screen.nowPlayingBgsItem3 = ItemNumber(1, entry, 3);
            return;
        }
        const int32_t handle = Handle(1, entry);
        if (handle == 0) {
            screen.currentBgsEntry = -1;
            bgsFadeOutFrom = bgsVolume;
            bgsVolume = 0;
            currentBgs = 0;
            bgsFadeLeft = bgsFadeTotal = fade + 1;
            bgsFadeInFrom = 0;
            system.bgsEntryVolume = screen.nowPlayingBgsVolume;
            screen.nowPlayingBgsName.clear();
            return;
        }
        screen.currentBgsEntry = entry;
        currentBgs = handle;
        bgsFadeOutFrom = bgsVolume;
        system.bgsEntryVolume = OrHundred(ItemNumber(1, entry, 1));
        // Held to at least 1, even when the master volume is 0.
        bgsVolume = std::max(1, Percent(system.bgsEntryVolume, screen.bgsMasterVolume));
        bgsFadeInFrom = fade == 0 ? bgsVolume : 0;  // as the music's
        bgsFadeLeft = bgsFadeTotal = fade + 1;
        const int32_t item3 = ItemNumber(1, entry, 3);
        if (item3 != 0) {
            Lib().setLoopPositionMs(item3, handle);
        } else {
            // The file's loop start is used as for music, but no loop end is set for this kind.
            const int64_t back = loopBackSamples.count(handle) ? loopBackSamples[handle] : 0;
            if (back != 0) Lib().setLoopPositionSamples(back, handle);
            else Lib().setLoopPositionMs(0, handle);
        }
        const int32_t tempo = ItemNumber(1, entry, 2);
        int32_t frequency = -1;
        if (tempo != 0) {
            bgsTempo = tempo;
            frequency = Percent(originalFrequency[handle], tempo);
        } else {
            bgsTempo = 100;
        }
        Lib().setFrequency(frequency, handle);
        Lib().setVolume255(Trunc(bgsFadeInFrom * (DataVersion() <= 210 ? 1.0 : 2.5)), handle);
        StartChannelSound(1, handle, start);
        screen.nowPlayingBgsName = ItemName(1, entry);
        screen.nowPlayingBgsVolume = ItemNumber(1, entry, 1);
        screen.nowPlayingBgsTempo = bgsTempo;
        screen.nowPlayingBgsItem3 = item3;
        return;
    }

    // With the master volume at 0, effect requests are dropped altogether, stop requests included.
    if (kind != 2 || screen.seMasterVolume <= 0) return;
    if (entry >= 0) LoadSystemSound(2, entry);
    if (entry == -1) {
        if (fade == 0) {
            StopSE(channel);
        } else {
            // A delayed stop waits in the queue as handle -1. When its delay ends, Update calls
            // StopSE for that channel. The four vectors run in parallel and must grow and shrink
            // together.
            seHandle.push_back(-1);
            seDelay.push_back(fade);
            seItem3.push_back(-1);
            seChannel.push_back(channel);
        }
        return;
    }
    const int32_t base = Handle(2, entry);
    // An effect whose load failed is dropped: queued as -1 it would stop
    // every effect of its channel when its delay ends.
    if (base == 0) return;
    // Channel 0 plays the entry's own handle. Other channels get a duplicate, so the same effect
    // can overlap itself; the queue owns that duplicate and deletes it.
    const int32_t handle = channel != 0 ? Lib().duplicate(base, 1) : base;
    if (handle == -1 || handle == 0) return;
    seHandle.push_back(handle);
    seDelay.push_back(fade);
    seItem3.push_back(ItemNumber(2, entry, 3));
    seChannel.push_back(channel);
    const int32_t item1 = ItemNumber(2, entry, 1);
    // An item of 80 under a master volume of 50 gives 40, sent as 100 with a factor of 2.5. An
    // item of 0 uses the master volume alone, and a set item does not fall below 1.
    const int32_t v = item1 != 0 ? std::max(1, Percent(item1, screen.seMasterVolume)) : screen.seMasterVolume;
    Lib().setVolume255(Trunc(v * volumeFactor), handle);
    const int32_t item2 = ItemNumber(2, entry, 2);
    // The base handle is the key here, because the original frequency is not recorded for
    // duplicates.
    Lib().setFrequency(item2 != 0 ? Percent(originalFrequency[base], item2) : -1, handle);
}

// Stops a channel's queued and sounding effects; -1 stands for the whole queue. The index moves on
// only past kept elements, since an erase brings the next one into the same place.
void SoundManager::StopSE(int32_t channel) {
    for (size_t i = 0; i < seHandle.size();) {
        if (channel != -1 && seChannel[i] != channel) {
            ++i;
            continue;
        }
        Stop(seHandle[i]);
        // Duplicates are deleted with their queue element; a channel 0 handle still belongs to its
        // entry and is only stopped.
        if (seChannel[i] != 0 && seHandle[i] != -1) Lib().deleteHandle(seHandle[i]);
        const auto at = static_cast<std::ptrdiff_t>(i);
        seHandle.erase(seHandle.begin() + at);
        seDelay.erase(seDelay.begin() + at);
        seItem3.erase(seItem3.begin() + at);
        seChannel.erase(seChannel.begin() + at);
    }
    // Channel 0 sounds are the entries' own handles, so these are stopped directly even if they
    // are no longer queued, together with effects whose ring row has since been reused.
    if (channel == 0 || channel == -1) {
        const int32_t count = TypeCount(2);
        for (int32_t e = 0; e < count; ++e) Stop(Handle(2, e));
        for (int32_t h : orphanSeHandles)
            if (Lib().isPlaying(h) != 0) Stop(h);
        orphanSeHandles.clear();
    }
}

// Deletes the duplicates but sends no stop calls; channel 0 handles stay with their entries.
void SoundManager::ClearEffectQueue() {
    for (size_t i = 0; i < seHandle.size(); ++i)
        if (seChannel[i] != 0 && seHandle[i] != -1) Lib().deleteHandle(seHandle[i]);
    seHandle.clear();
    seDelay.clear();
    seItem3.clear();
    seChannel.clear();
}

// Steps the fades, then the effect queue. A change made through the other methods mostly just sets
// targets, and the level is heard only after this has run.
void SoundManager::Update() {
    const ScreenState& screen = GameScreenState;
    SystemState& system = GameSystemState;
    volumeFactor = DataVersion() <= 210 ? 1.0 : 2.5;
    auto apply = [this](int32_t level, int32_t handle) {
        Lib().setVolume255(Trunc(level * volumeFactor), handle);
    };
    // A fade stops at 0 before it becomes -1, so the finishing steps run once whatever the frame
    // step: 5 with a step of 2 goes 5, 3, 1, 0, -1.
    auto countDown = [](int32_t& left) { left = left <= 0 ? -1 : std::max(0, left - FrameStep); };

    if (bgmFadeLeft != -1) {
        const int32_t L = bgmFadeLeft, T = std::max(1, bgmFadeTotal);
        // Falls from the old level to 0. With 15 of 60 left and an old level of 80, it is 20.
        const int32_t O = Trunc(static_cast<double>(L) / T * bgmFadeOutFrom);
        // Moves from the starting level to the target. With 15 of 60 left, a target of 80 and a
        // start of 40, it is 60 + 10 = 70.
        const int32_t I = Trunc(Trunc(static_cast<double>(T - L) / T * bgmVolume) + static_cast<double>(MulDiv(bgmFadeInFrom, L, T)));
        auto midiFadeOut = [&] {
            // Half-way through a fade from 100 this is -12.7 - 63.5, cut to -76 before the
            // adjustment for the data version.
            MidiSetVolume(MidiLevelAdjusted(Trunc((bgmFadeOutFrom - 110.0) * 1.27 - (T - L) * 127.0 / T)));
            if (L == 0) MidiStop();
        };
        if (screen.currentBgmEntry == -1) {
            if (!previousBgmWasMidi) {
                if (previousBgm != 0) {
                    apply(O, previousBgm);
                    if (L == 0) Stop(previousBgm);
                }
            } else {
                midiFadeOut();
            }
        } else {
            if (!previousBgmWasMidi) {
                // The same handle on both sides is no cross-fade. Without this the discard step
                // below would be asked to drop the music that is playing.
                if (previousBgm == currentBgm) previousBgm = 0;
                if (previousBgm != 0) apply(O, previousBgm);
            } else if (!bgmIsMidi) {
                midiFadeOut();
            }
            if (!bgmIsMidi) {
                if (currentBgm != 0) apply(I, currentBgm);
            } else if ((bgmVolume == 0 || screen.bgmMasterVolume == 0) && L == 0) {
                if (!system.midiPaused && MidiLibrary.pause) MidiLibrary.pause();
                system.midiPaused = true;
            } else {
                if (system.midiPaused && bgmVolume != 0) {
                    system.midiPaused = false;
                    if (MidiLibrary.restart) MidiLibrary.restart();
                }
                // Volumes are shifted so that 110 is the neutral level: a finished fade at volume
                // 100 gives -10, times 1.27 is -12.7, cut to -12.
                const double level = static_cast<double>(T - L) / T * bgmVolume + MulDiv(bgmFadeInFrom, L, T) - 110.0;
                MidiSetVolume(MidiLevelAdjusted(Trunc(level * 1.27)));
            }
        }
        // The outgoing song is freed only after its level has reached 0, not when the new one
        // starts.
        if (previousBgm != 0 && L == 0) {
            DiscardSound(0, previousBgm);
            previousBgm = 0;
        }
        countDown(bgmFadeLeft);
    }

    if (bgsFadeLeft != -1) {
        const int32_t L = bgsFadeLeft, T = std::max(1, bgsFadeTotal);
        const int32_t O = Trunc(static_cast<double>(L) / T * bgsFadeOutFrom);
        const int32_t I = Trunc(Trunc(static_cast<double>(T - L) / T * bgsVolume) + static_cast<double>(MulDiv(bgsFadeInFrom, L, T)));
        // As with the music, a sound replaced by itself must not be faded out or discarded.
        if (previousBgs == currentBgs) previousBgs = 0;
        if (previousBgs != 0) apply(O, previousBgs);
        if (currentBgs != 0) apply(I, currentBgs);
        if (L == 0) {
            DiscardSound(1, previousBgs);
            previousBgs = 0;
        }
        countDown(bgsFadeLeft);
    }

    // The index is signed because removing the first element steps it back to -1.
    for (int64_t i = 0; i < static_cast<int64_t>(seHandle.size()); ++i) {
        auto at = static_cast<size_t>(i);
        const int32_t handle = seHandle[at];
        if (Lib().isPlaying(handle) < 1) Stop(handle);
        // A delay of 0 means due now, and a negative one means already started. A delay of 3 with
        // a step of 1 is counted down by three Updates, and the fourth starts the effect.
        if (seDelay[at] == 0) {
            if (handle == -1) {
                StopSE(seChannel[at]);
                // StopSE has removed elements, this marker among them, so the index can no longer
                // be trusted; the rest of the queue waits for the next Update.
                return;
            }
            Lib().play(handle, 1, 1);
        }
        // Only effects that have started can be finished. A waiting one is silent too, but must
        // stay queued.
        if (seDelay[at] < 0 && Lib().isPlaying(handle) < 1) {
            if (seChannel[at] != 0) {
                if (handle != -1) Lib().deleteHandle(handle);
            } else {
                // The handle is the entry's own: keep it while another queued
                // effect (a delayed repeat) still holds it.
                bool held = false;
                for (size_t j = 0; j < seHandle.size(); ++j)
                    if (j != at && seHandle[j] == handle) held = true;
                if (!held) DiscardSound(2, handle);
            }
            const auto pos = static_cast<std::ptrdiff_t>(at);
            seHandle.erase(seHandle.begin() + pos);
            seDelay.erase(seDelay.begin() + pos);
            seItem3.erase(seItem3.begin() + pos);
            seChannel.erase(seChannel.begin() + pos);
            --i;
        }
        // After the first element was removed there is no element here to count down.
        if (i >= 0) {
            at = static_cast<size_t>(i);
            seDelay[at] = seDelay[at] < 1 ? -1 : std::max(0, seDelay[at] - FrameStep);
        }
    }
}

// With all set, frees everything at once; otherwise only entries that are silent and, for effects,
// not waiting in the queue.
int32_t SoundManager::FreeIdleSounds(bool all) {
    const LogRequest request("FreeIdle", {all ? 1 : 0});
    for (int32_t kind = 0; kind < 3; ++kind) {
        const int32_t count = TypeCount(kind);
        for (int32_t e = 0; e < count; ++e) {
            const int32_t h = Handle(kind, e);
            if (h == 0) continue;
            if (!all) {
                if (Lib().isPlaying(h) != 0) continue;
                // An effect still waiting for its delay is not playing, so the queue has to be
                // searched as well.
                if (kind == 2 && std::find(seHandle.begin(), seHandle.end(), h) != seHandle.end()) continue;
            }
            Lib().deleteHandle(h);
            originalFrequency[h] = 0;
            entryHandles[kind][e] = 0;
            std::map<std::string, int32_t>& cache = SoundFileCache[kind / 2];
            // The cache may name the same handle, and a path left behind would lead the next
            // lookup to a deleted sound.
            for (auto it = cache.begin(); it != cache.end();) it = it->second == h ? cache.erase(it) : std::next(it);
        }
    }
    if (all) {
        // Also takes the handles that no entry holds, such as the duplicates in the queue.
        Lib().deleteAll();
        SoundFileCache[0].clear();
        SoundFileCache[1].clear();
    }
    return 1;
}

// Loads a file into the path cache only; linking the handle to a row is left to the caller. On
// failure the cache gets no entry, which callers read as handle 0.
void SoundManager::LoadSoundFile(int32_t kind, int32_t slot, const std::string& name) {
    if (kind < 0 || kind > 2) return;
    const std::string path = DataFolderPath + name;
    const bool midi = IsMidiPath(path);
    std::map<std::string, int32_t>& cache = SoundFileCache[kind / 2];
    // Set before the early return for cached files, because the ring row may have held a MIDI song
    // before.
    if (kind == 0) SetMidiFlag(slot, midi ? 1 : 0);
    // MIDI files get no cache entry and are registered anew for their row, while other files are
    // loaded once and then reused.
    if (!(kind <= 1 && midi) && cache.count(path) != 0) return;
    // A picture's file ending only brings up a message; the load is still tried.
    for (const char* image : {".png", ".PNG", ".jpg", ".JPG"})
        if (path.find(image) != std::string::npos) {
            ShowSoundError(GetMessageText("音声ファイル読み込みエラー　強制終了の可能性があります"),
                           FormatMessageText("ｻｳﾝﾄﾞ:ﾌｧｲﾙ「%s」は画像ファイルの可能性があります", path.c_str()));
            break;
        }
    std::vector<uint8_t> bytes;
    if (!ReadSoundFile(name, bytes)) {
        ShowSoundError(GetMessageText("音声ファイル読み込みエラー"),
                       FormatMessageText("ｻｳﾝﾄﾞ:ﾌｧｲﾙ「%s」が見つかりません\n", path.c_str()));
        return;
    }
    Lib().setCreateOption(kind == 2 ? 1 : 0);
    Lib().setCreateMode(kind == 2 ? 0 : 2);
    if (kind == 0 && MidiFlag(slot) == 1) {
        if (MidiLibrary.addListFromMemory)
            MidiLibrary.addListFromMemory(bytes.data(), static_cast<int>(bytes.size()), 1, slot + 1);
        return;
    }
    // Removes the song that an earlier use of this row may have left in the player's list.
    if (kind == 0 && MidiLibrary.deleteListItem) MidiLibrary.deleteListItem(slot + 1);
    const int32_t handle = Lib().loadFromImage(bytes.data(), static_cast<int>(bytes.size()), 3, -1);
    if (handle == -1) return;
    cache[path] = handle;
    originalFrequency[handle] = Lib().getFrequency(handle);
    if (kind == 0) ReadOggLoopTags(handle, bytes.data(), bytes.size());
}

// Prepares a file for playing and returns its ring row, which is to be passed to Play. Returns -10
// when nothing is left to start, because the sound was adjusted in place or the text asked for a
// reset, and -1 for a bad kind or text.
int32_t SoundManager::PlayByName(int32_t kind, int32_t fade, int32_t item3, int32_t volume, int32_t tempo,
                                 int32_t start, const std::string& text) {
    const LogRequest request("PlayByName", {kind, fade, item3, volume, tempo, start}, &text);
    ScreenState& screen = GameScreenState;
    SystemState& system = GameSystemState;
    if (text == "INITIALIZE") {
        Play(0, -1, 0, 0, -1);
        Play(1, -1, 0, 0, -1);
        Reset();
        return -10;
    }
    if (kind < 0 || kind > 2) return -1;
    system.byNameVolume = volume;
    const int32_t slotStart = std::max(0, system.byNameSlotStart[kind]);
    // A ring that starts at 15 with position 3 uses row 18. Missing rows are added before they are
    // written.
    const int32_t slot = slotStart + system.byNameSlotPos[kind];
    if (SystemDatabase.GetDataCount(kind + 1) <= slot && static_cast<size_t>(kind + 1) < SystemDatabase.types.size())
        SystemDatabase.EnsureDatabaseType(kind + 1, slot + 1);

    std::string name;
    // Values written in the text replace the arguments; lines left out keep them.
    const int32_t lines = SplitByNameText(text, &name, &volume, &tempo, &item3);
    if (lines == 0) return -1;
    if (lines >= 2) system.byNameVolume = volume;
    const std::string path = DataFolderPath + name;
    // With a start position the cached sound is dropped from both caches, so the file is loaded
    // afresh.
    if (start != 0) {
        for (auto& cache : SoundFileCache) {
            auto it = cache.find(path);
            if (it != cache.end()) {
                Stop(it->second);
                Lib().deleteHandle(it->second);
                cache.erase(it);
            }
        }
    }
    LoadSoundFile(kind, slot, name);
    const auto& cache = SoundFileCache[kind / 2];
    const auto found = cache.find(path);
    const int32_t h = found == cache.end() ? 0 : found->second;

    if (kind == 0) {
        // MIDI songs have no handle, so they are compared by name; other music counts as the same
        // when the path leads to the current handle.
        const bool same = bgmIsMidi ? screen.nowPlayingBgmName == name : h != 0 && h == currentBgm;
        if (same) {
            // The old level must be taken before bgmVolume changes, so that the volume glides from
            // what is heard now instead of starting from 0.
            bgmFadeOutFrom = bgmFadeInFrom = bgmVolume;
            bgmFadeLeft = bgmFadeTotal = std::max(fade + 1, 1);
            bgmVolume = Percent(volume, screen.bgmMasterVolume);
            bgmTempo = tempo;
            if (bgmIsMidi) {
                MidiTempo(tempo);
                if (start != 0) {
                    MidiStop();
                    MidiPlay(midiListId, start, 0);
                }
            } else {
                if (start != 0) {
                    Stop(currentBgm);
                    Lib().setPlayTimeMs(start, currentBgm);
                    Lib().play(currentBgm, 3, 0);
                }
                Lib().setFrequency(Percent(originalFrequency[currentBgm], tempo), currentBgm);
            }
            screen.nowPlayingBgmVolume = bgmVolume;
            screen.nowPlayingBgmTempo = bgmTempo;
            return -10;
        }
        entryHandles[0][slot] = h;
    } else if (kind == 1) {
        if (h == currentBgs) {
            bgsFadeOutFrom = bgsFadeInFrom = bgsVolume;
            bgsFadeLeft = bgsFadeTotal = std::max(fade + 1, 1);
            bgsVolume = Percent(volume, screen.bgsMasterVolume);
            bgsTempo = tempo;
            Lib().setFrequency(Percent(originalFrequency[currentBgs], tempo), currentBgs);
            screen.nowPlayingBgsVolume = bgsVolume;
            screen.nowPlayingBgsTempo = bgsTempo;
            return -10;
        }
        entryHandles[1][slot] = h;
    } else {
        const int32_t old = Handle(2, slot);
        // The row is about to lose this handle while it still sounds. Keeping it in the orphan
        // list lets StopSE reach it later.
        if (old != 0 && Lib().isPlaying(old) != 0 &&
            std::find(orphanSeHandles.begin(), orphanSeHandles.end(), old) == orphanSeHandles.end())
            orphanSeHandles.push_back(old);
        entryHandles[2][slot] = h;
    }

    const int32_t type = kind + 1;
    if (static_cast<size_t>(type) < SystemDatabase.types.size() && slot < SystemDatabase.GetDataCount(type)) {
        // The values go into the row so that Play reads them like those of an authored entry.
        SystemDatabase.SetStringItem(type, slot, 0, name);
        auto setNumber = [&](int32_t item, int32_t value) {
            if (item >= SystemDatabase.GetItemCount(type)) return;
            if (int32_t* cell = SystemDatabase.GetNumberCellAddress(type, slot, item)) *cell = value;
        };
        setNumber(1, volume);
        setNumber(2, tempo);
        if (kind <= 1) setNumber(3, item3);
        // Blanks the name of the row used just before: at position 0 that is (0 + 9) % 10 = 9, the
        // last of the ring. The row may not exist yet, hence the range test.
        const int32_t before = slotStart + (system.byNameSlotPos[kind] + 9) % 10;
        if (before < SystemDatabase.GetDataCount(type) && before != slot) SystemDatabase.SetStringItem(type, before, 0, "");
    }
    // After ten sounds the position returns to 0 and the oldest row is written over.
    system.byNameSlotPos[kind] = (system.byNameSlotPos[kind] + 1) % 10;
    return slot;
}

// Glides to a new entry volume. A running fade keeps its length and only changes its start and
// target; otherwise a short one of 3 is set up. The old level is saved before the target replaces
// it.
void SoundManager::ChangeVolume(int32_t kind, int32_t volume) {
    ScreenState& screen = GameScreenState;
    SystemState& system = GameSystemState;
    if (kind == 0) {
        if (bgmFadeLeft < 0) bgmFadeLeft = bgmFadeTotal = 3;
        bgmFadeInFrom = bgmVolume;
        screen.nowPlayingBgmVolume = system.bgmEntryVolume = volume;
        bgmVolume = Percent(volume, screen.bgmMasterVolume);
    } else if (kind == 1) {
        if (bgsFadeLeft < 0) bgsFadeLeft = bgsFadeTotal = 3;
        bgsFadeInFrom = bgsVolume;
        screen.nowPlayingBgsVolume = system.bgsEntryVolume = volume;
        bgsVolume = Percent(volume, screen.bgsMasterVolume);
    }
}

// Works from the file's original frequency, so a tempo of 100 restores it after earlier changes.
void SoundManager::ChangeTempo(int32_t kind, int32_t tempo) {
    if (kind == 0) {
        bgmTempo = tempo;
        if (bgmIsMidi) MidiTempo(tempo);
        else if (currentBgm != 0) Lib().setFrequency(Percent(originalFrequency[currentBgm], tempo), currentBgm);
    } else if (kind == 1) {
        bgsTempo = tempo;
        if (currentBgs != 0) Lib().setFrequency(Percent(originalFrequency[currentBgs], tempo), currentBgs);
    }
}

// Recalculates the target from the stored entry volume, so a master volume lowered to 0 can be
// raised again without loss.
void SoundManager::ChangeMasterVolume(int32_t kind, int32_t master) {
    const SystemState& system = GameSystemState;
    if (kind == 0) {
        if (bgmFadeLeft < 0) {
            // With nothing left of a total of 1, the next Update applies the target in full. A
            // fade that is running goes on toward the new target.
            bgmFadeTotal = 1;
            bgmFadeLeft = 0;
        }
        bgmVolume = Percent(master, system.bgmEntryVolume);
    } else if (kind == 1) {
        if (bgsFadeLeft < 0) {
            bgsFadeTotal = 1;
            bgsFadeLeft = 0;
        }
        bgsVolume = Percent(master, system.bgsEntryVolume);
    }
}

void SoundManager::SetVolumeAtOnce(int32_t kind, int32_t volume) {
    ScreenState& screen = GameScreenState;
    if (kind == 0) {
        bgmFadeLeft = 0;
        bgmFadeTotal = 1;
        screen.nowPlayingBgmVolume = volume;
        bgmVolume = Percent(volume, screen.bgmMasterVolume);
        // The fade is cut to nothing: the level the next Update sets is the
        // target itself, and the waiting sound starts at it.
        bgmFadeInFrom = bgmVolume;
    } else if (kind == 1) {
        bgsFadeLeft = 0;
        bgsFadeTotal = 1;
        screen.nowPlayingBgsVolume = volume;
        bgsVolume = Percent(volume, screen.bgsMasterVolume);
        bgsFadeInFrom = bgsVolume;
    }
    // The held start comes last, since it uses the level just stored.
    if (kind == 0 || kind == 1) StartHeld(kind, true);
}

// From here on Play prepares sounds but only notes their starts, one per channel, with a later one
// replacing an earlier. SetVolumeAtOnce releases its own channel, EndHeldStarts both.
void SoundManager::HoldStarts() { holdingStarts = true; }

void SoundManager::EndHeldStarts() {
    holdingStarts = false;
    StartHeld(0, false);
    StartHeld(1, false);
}

void SoundManager::StartChannelSound(int32_t kind, int32_t handle, int32_t startMs) {
    if (holdingStarts) {
        heldStarts[kind] = HeldStart{handle, startMs, false, 0};
        return;
    }
    if (startMs >= 1) {
        // The position has to be set before the play call for the sound to begin there.
        Lib().setPlayTimeMs(startMs, handle);
        Lib().play(handle, 3, 0);
    } else {
        Lib().play(handle, 3, 1);
    }
}

void SoundManager::StartHeld(int32_t kind, bool atLevel) {
    const HeldStart held = heldStarts[kind];
    heldStarts[kind] = HeldStart{};
    // Zero means nothing is held. MIDI list ids begin at 1, so a held song cannot be mistaken for
    // an empty place.
    if (held.handle == 0) return;
    const bool holding = holdingStarts;
    // Holding is lifted for the moment, or StartChannelSound would put the sound straight back
    // into the held place. The earlier state is restored at the end.
    holdingStarts = false;
    const double factor = DataVersion() <= 210 ? 1.0 : 2.5;
    if (held.midi) {
        // Still this channel's song: at the level SetVolumeAtOnce gave it (as
        // the next Update would send it), or paused at volume 0.
        if (kind == 0 && bgmIsMidi && midiListId == held.handle) {
            if (atLevel && bgmVolume != 0) MidiSetVolume(MidiLevelAdjusted(Trunc((bgmFadeInFrom - 110.0) * 1.27)));
            MidiPlay(held.handle, held.startMs, held.key);
            if (bgmVolume == 0) {
                if (MidiLibrary.pause) MidiLibrary.pause();
                GameSystemState.midiPaused = true;
            }
        }
    } else if (held.handle == (kind == 0 ? currentBgm : currentBgs)) {
        Lib().setVolume255(Trunc((kind == 0 ? bgmFadeInFrom : bgsFadeInFrom) * factor), held.handle);
        StartChannelSound(kind, held.handle, held.startMs);
    }
    holdingStarts = holding;
}

void PlaySystemSoundEffect(int32_t entry) {
    const LogRequest request("SystemSE", {entry});
    // An entry without a name is skipped here, which avoids the message that Play would show for
    // it. Channel -1 makes the effect a duplicate, so repeats can overlap.
    if (entry >= 0 && !ItemName(2, entry).empty()) GameSoundManager.Play(2, entry, 0, 0, -1);
}

// Stops the three kinds and runs the fades out. A fade of 0 needs one Update with 1 left and one
// with 0 left, in which the outgoing sound is stopped and dropped; after that the channels are at
// rest.
void StopGameSound() {
    SoundManager& live = GameSoundManager;
    live.Play(0, -1, 0, 0, -1);
    live.Play(1, -1, 0, 0, -1);
    live.Play(2, -1, 0, 0, -1);
    for (int i = 0; i < 3; ++i) live.Update();
}

void ReplaceGameSoundManager() {
    SoundManager& live = GameSoundManager;
    // The handles are deleted while they still exist in the library's books, since the assignment
    // below forgets the numbers.
    Lib().deleteAll();
    live = SoundManager();
    // The fresh manager's own construction may not leave a handle behind.
    Lib().deleteAll();
    SoundFileCache[0].clear();
    SoundFileCache[1].clear();
    live.ClearChannelTables();
    // Sets the volume factor that belongs to the current data version.
    live.Update();
}

// Call this before rows are added for the ring: 7 authored rows give a start of 7, but after
// PlayByName has added one the count is 8, and the start would move.
void SetByNameSlotStarts() {
    for (int32_t kind = 0; kind < 3; ++kind) {
        GameSystemState.byNameSlotStart[kind] = ByNameSlotStartFor(SystemDatabase.GetDataCount(kind + 1));
        GameSystemState.byNameSlotPos[kind] = 0;
    }
}

// The order matters: the old manager has to stop its own sounds before it is replaced.
void RestartGameSound() {
    StopGameSound();
    ReplaceGameSoundManager();
    SetByNameSlotStarts();
}

// Starts the music and background sound again after the data was reloaded, using what the screen
// state recorded about them.
void RestoreSoundsAfterReload() {
    SoundManager& m = GameSoundManager;
    ScreenState& screen = GameScreenState;
    SystemState& system = GameSystemState;
    int32_t entries[2] = {screen.currentBgmEntry, screen.currentBgsEntry};
    // No entry asked for below equals -100, so Play does not take the request for the sound that
    // is already current and return early.
    screen.currentBgmEntry = screen.currentBgsEntry = -100;
    for (int32_t kind = 0; kind < 2; ++kind) {
        int32_t& entry = entries[kind];
        const int32_t first = std::max(0, system.byNameSlotStart[kind]);
        // Authored entries and stop requests keep their number. Ring rows, and -3, are set up
        // again from the recorded name, as the row's contents may be gone.
        if (entry != -3 && entry < first) continue;
        const std::string& name = kind == 0 ? screen.nowPlayingBgmName : screen.nowPlayingBgsName;
        if (name.empty()) {
            entry = -1;
            continue;
        }
        entry = first;
        const int32_t type = kind + 1;
        if (SystemDatabase.GetDataCount(type) <= entry && static_cast<size_t>(type) < SystemDatabase.types.size())
            SystemDatabase.EnsureDatabaseType(type, entry + 1);
        if (entry < SystemDatabase.GetDataCount(type)) {
            SystemDatabase.SetStringItem(type, entry, 0, name);
            const int32_t values[3] = {kind == 0 ? screen.nowPlayingBgmVolume : screen.nowPlayingBgsVolume,
                                       kind == 0 ? screen.nowPlayingBgmTempo : screen.nowPlayingBgsTempo,
                                       kind == 0 ? screen.nowPlayingBgmItem3 : screen.nowPlayingBgsItem3};
            for (int32_t item = 1; item <= 3 && item < SystemDatabase.GetItemCount(type); ++item)
                if (int32_t* cell = SystemDatabase.GetNumberCellAddress(type, entry, item)) *cell = values[item - 1];
        }
        const std::string copy = name;
        m.LoadSoundFile(kind, entry, copy);
        const auto& cache = SoundFileCache[0];
        const auto found = cache.find(DataFolderPath + copy);
        m.entryHandles[kind][entry] = found == cache.end() ? 0 : found->second;
        // Moves the ring on, so that the next PlayByName does not write over the row just
        // restored.
        system.byNameSlotPos[kind] = (system.byNameSlotPos[kind] + 1) % 10;
    }
    m.Play(0, entries[0], 20, 0, -1);
    m.Play(1, entries[1], 20, 0, -1);
}

// Answers queries by number: the odd items concern the music and the even ones the background
// sound, giving in pairs the entry, the play position and the length. Unknown items give 0.
int32_t SoundInformation(int32_t item) {
    const SoundManager& m = GameSoundManager;
    const ScreenState& screen = GameScreenState;
    // Entry numbers outside the table, such as the markers used on a reload, are reported as -1.
    auto entry = [](int32_t kind, int32_t e) { return e >= 0 && e < TypeCount(kind) ? e : -1; };
    auto clamp = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    auto fromHandle = [&](int64_t (*call)(int), int32_t handle) -> int32_t {
        if (handle == 0 || handle == -1 || call == nullptr) return 0;
        const int64_t v = call(handle);
        // A negative answer from the library is reported as 0, and long values are held to the
        // int32 range.
        return v < 0 ? 0 : clamp(v);
    };
    // A MIDI song has no sound handle, so its position and length come from the MIDI player when
    // it offers those calls.
    const bool midi = m.bgmIsMidi && screen.currentBgmEntry >= 0;
    switch (item) {
    case 1: return entry(0, screen.currentBgmEntry);
    case 2: return entry(1, screen.currentBgsEntry);
    case 3:
        if (midi && MidiLibrary.getPlayerStatus != nullptr) {
            int32_t status[5] = {};
            MidiLibrary.getPlayerStatus(status, sizeof status);
            return status[2];
        }
        return fromHandle(Lib().playPositionMs, m.currentBgm);
    case 4: return fromHandle(Lib().playPositionMs, m.currentBgs);
    case 5:
        if (midi && MidiLibrary.getSmfInformation != nullptr) {
            int32_t information[9] = {};
            MidiLibrary.getSmfInformation(information, sizeof information, m.midiListId);
            return information[1];
        }
        return fromHandle(Lib().lengthMs, m.currentBgm);
    case 6: return fromHandle(Lib().lengthMs, m.currentBgs);
    default: return 0;
    }
}

// Takes authored rows from the entry tables and files played by name from the path caches. Ring
// rows are skipped in the first pass, since their files appear in the second.
std::vector<std::string> LoadedSoundFiles() {
    const SoundManager& m = GameSoundManager;
    std::vector<std::string> names;
    for (int32_t kind = 0; kind < 3; ++kind)
        for (const auto& [entry, handle] : m.entryHandles[kind])
            if (handle != 0 && entry < GameSystemState.byNameSlotStart[kind]) names.push_back(ItemName(kind, entry));
    for (const auto& cache : SoundFileCache)
        for (const auto& [path, handle] : cache) {
            if (handle == 0) continue;
            // Cache keys carry the data folder in front; it is cut off so that both passes give
            // names in the same form.
            const bool inData = path.compare(0, DataFolderPath.size(), DataFolderPath) == 0;
            names.push_back(inData ? path.substr(DataFolderPath.size()) : path);
        }
    return names;
}
