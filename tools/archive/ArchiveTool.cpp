// archive: packs a folder into a keyed "DX" archive, lists an archive and
// extracts one through the library's own reader.
//
//   archive pack <folder> <archive> [options]
//       --form raw|lz|huffman|lzhuffman   stored form of every non-empty file (default lz)
//       --part N        Huffman head and tail of N KiB each (default 255: whole files)
//       --key TEXT      key string (default: the key the game reads its archives with)
//       --no-key        store nothing XORed
//       --codepage N    code page of the names: 932, 65001 or 1200 (default 932)
//       --plain-directory   store the directory block uncompressed
//   archive list <archive> [--key TEXT]
//   archive extract <archive> <folder> [--key TEXT]
#include "Source/Library/Main/DxArchive_.h"
#include "Source/Library/Main/DxArchive_Writer.h"
#include "Source/Library/Main/DxChar.h"
#include "game/shell/ArchiveKeySettings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>
#include "tools/ToolUsage.h"

using namespace VoDov;
namespace fs = std::filesystem;

namespace {

constexpr const char UsageText[] =
    "usage: archive pack <folder> <archive> [--form raw|lz|huffman|lzhuffman] [--part N]\n"
    "                    [--key TEXT | --no-key] [--codepage 932|65001|1200] [--plain-directory]\n"
    "       archive list <archive> [--key TEXT]\n"
    "       archive extract <archive> <folder> [--key TEXT]\n"
    "       archive --help\n"
    "\n"
    "Without --key an archive is packed, listed and extracted with the key the\n"
    "game reads its archives with, so that a game's data folder packed with\n"
    "the defaults (for example Data/ into Data.yelt beside the program) runs\n"
    "from its archive. --key TEXT uses another key string, --no-key stores\n"
    "nothing XORed.\n";

int Usage() {
    std::fputs(UsageText, stderr);
    return 2;
}

// A command line the tool cannot follow: one line naming the word at fault.
int CommandLineError(const std::string& line) {
    std::fprintf(stderr, "archive: %s (archive --help shows the usage)\n", line.c_str());
    return 2;
}

// One command's words: its places in order, its options with their values
// and its flags, each checked against what the command takes.
struct CommandLine {
    std::vector<std::string> places;
    std::map<std::string, std::string> options;
    std::vector<std::string> flags;
    std::string error;

    bool Has(const char* flag) const { return std::find(flags.begin(), flags.end(), flag) != flags.end(); }
    const char* Value(const char* option) const {
        auto found = options.find(option);
        return found == options.end() ? nullptr : found->second.c_str();
    }
};

CommandLine ParseCommand(int argc, char** argv, const std::vector<std::string>& placeNames,
                         const std::vector<std::string>& valueOptions, const std::vector<std::string>& flagOptions) {
    CommandLine line;
    const std::string command = argv[1];
    for (int i = 2; i < argc && line.error.empty(); ++i) {
        const std::string word = argv[i];
        // "-" alone and a negative number are refused too: neither names a
        // folder or an archive here.
        const bool option = tools::LooksLikeOption(word.c_str());
        if (option && std::find(valueOptions.begin(), valueOptions.end(), word) != valueOptions.end()) {
            if (i + 1 >= argc) line.error = word + " needs a value";
            else line.options[word] = argv[++i];
        } else if (option && std::find(flagOptions.begin(), flagOptions.end(), word) != flagOptions.end()) {
            line.flags.push_back(word);
        } else if (option) {
            line.error = "unknown option " + word + " for " + command;
        } else if (line.places.size() < placeNames.size()) {
            line.places.push_back(word);
        } else {
            line.error = "unexpected word " + word + " after " + command + "'s " + placeNames.back();
        }
    }
    if (line.error.empty() && line.places.size() < placeNames.size()) {
        line.error = command + " needs";
        for (const std::string& name : placeNames) line.error += " <" + name + ">";
    }
    return line;
}

// A whole number from first to last written in decimal digits, else -1.
long WholeNumber(const char* text, long first, long last) {
    if (text == nullptr || *text == '\0' || std::strlen(text) > 9) return -1;
    for (const char* c = text; *c != '\0'; ++c)
        if (*c < '0' || *c > '9') return -1;
    const long n = std::strtol(text, nullptr, 10);
    return n >= first && n <= last ? n : -1;
}

// The key string of the tool's commands: --key TEXT when given, else the
// game's own archive key.
const char* KeyString(const char* given) { return given != nullptr ? given : ArchiveKeyCurrent; }

// Text in one code page to another, through the library's conversion.
std::string Convert(const std::string& text, int from, int to) {
    if (from == to) return text;
    const int unit = ArchiveCodeUnitSize(from);
    std::string source = text + std::string(static_cast<size_t>(unit), '\0');
    const size_t need = ConvertString(source.data(), -1, from, nullptr, 0, to);
    std::string out(need, '\0');
    ConvertString(source.data(), -1, from, out.data(), out.size(), to);
    const size_t toUnit = static_cast<size_t>(ArchiveCodeUnitSize(to));
    out.resize(need >= toUnit ? need - toUnit : 0);
    return out;
}

// Windows file time of a file's last write.
uint64_t FileTime(const fs::path& path) {
    std::error_code error;
    const auto written = fs::last_write_time(path, error);
    if (error) return 0;
    const auto since = std::chrono::file_clock::to_sys(written).time_since_epoch();
    const int64_t ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100;
    return static_cast<uint64_t>(ticks + 116444736000000000ll);
}

bool ReadWhole(const fs::path& path, std::vector<uint8_t>* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool AddFolder(const fs::path& folder, ArchiveWriterNode* node, ArchiveStoredForm form, int codePage) {
    std::vector<fs::directory_entry> entries;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) entries.push_back(entry);
    if (error) {
        std::fprintf(stderr, "archive: cannot read %s\n", folder.c_str());
        return false;
    }
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    for (const auto& entry : entries) {
        if (entry.is_symlink()) continue;  // links are not followed into the archive
        ArchiveWriterNode child;
        child.name = Convert(entry.path().filename().string(), CharFormatUtf8, codePage);
        child.creationTime = child.lastAccessTime = child.lastWriteTime = FileTime(entry.path());
        if (entry.is_directory()) {
            child.folder = true;
            if (!AddFolder(entry.path(), &child, form, codePage)) return false;
        } else if (entry.is_regular_file()) {
            child.attributes = 0x20;
            child.form = form;
            if (!ReadWhole(entry.path(), &child.data)) {
                std::fprintf(stderr, "archive: cannot read %s\n", entry.path().c_str());
                return false;
            }
        } else {
            continue;
        }
        node->children.push_back(std::move(child));
    }
    return true;
}

int Pack(int argc, char** argv) {
    const CommandLine line = ParseCommand(argc, argv, {"folder", "archive"}, {"--form", "--part", "--key", "--codepage"},
                                          {"--no-key", "--plain-directory"});
    if (!line.error.empty()) return CommandLineError(line.error);
    ArchiveWriterOptions options;
    ArchiveStoredForm form = ArchiveStoredForm::LZ;
    if (const char* f = line.Value("--form")) {
        const std::string name = f;
        if (name == "raw") form = ArchiveStoredForm::Raw;
        else if (name == "lz") form = ArchiveStoredForm::LZ;
        else if (name == "huffman") form = ArchiveStoredForm::Huffman;
        else if (name == "lzhuffman") form = ArchiveStoredForm::LZHuffman;
        else return CommandLineError("unknown form " + name + ": raw, lz, huffman or lzhuffman");
    }
    if (const char* part = line.Value("--part")) {
        const long n = WholeNumber(part, 0, 255);
        if (n < 0) return CommandLineError(std::string("--part takes a whole number from 0 to 255, not ") + part);
        options.huffmanPartSize = static_cast<uint8_t>(n);
    }
    options.useDefaultKey = false;
    options.keyString = KeyString(line.Value("--key"));
    options.noKey = line.Has("--no-key");
    options.plainDirectory = line.Has("--plain-directory");
    options.codePage = 932;
    if (const char* cp = line.Value("--codepage")) {
        const long n = WholeNumber(cp, 0, 65535);
        if (n != 932 && n != 65001 && n != 1200)
            return CommandLineError(std::string("--codepage takes 932, 65001 or 1200, not ") + cp);
        options.codePage = static_cast<uint32_t>(n);
    }

    const std::string folder = line.places[0], archivePath = line.places[1];
    // An archive behind a link to nothing would be made wherever the link points.
    if (const std::string link = tools::DanglingLinkIn(archivePath); !link.empty()) {
        std::fprintf(stderr, "archive: cannot write %s: %s\n", archivePath.c_str(), link.c_str());
        return 1;
    }
    ArchiveWriterNode root;
    root.folder = true;
    if (!AddFolder(folder, &root, form, static_cast<int>(options.codePage))) return 1;
    const std::vector<uint8_t> image = WriteArchiveImage(root, options);
    if (image.empty()) {
        std::fprintf(stderr, "archive: a file is too large to pack\n");
        return 1;
    }
    std::ofstream out(archivePath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    if (!out) {
        std::fprintf(stderr, "archive: cannot write %s\n", archivePath.c_str());
        return 1;
    }
    return 0;
}

std::u16string WidePath(const char* path) {
    const fs::path absolute = fs::absolute(path);
    std::u16string wide;
    for (char16_t c : absolute.u16string()) wide += c;
    return wide;
}

const char* FormName(const ArchiveFileEntry& entry) {
    const bool lz = entry.lzSize != ArchiveNone, huffman = entry.huffmanSize != ArchiveNone;
    return lz && huffman ? "lz+huffman" : lz ? "lz" : huffman ? "huffman" : "raw";
}

// One entry met by the walk: its path from the root and its bare name (both
// in the archive's code page), the folder record it lies in, its file entry.
struct WalkEntry {
    std::string path;
    std::string name;
    uint64_t folder;
    ArchiveFileEntry file;
    bool isFolder;
};

// Walks the archive's folder records from the root, at any depth (the open
// validated the tree: no loops, every entry inside the tables). Returns false
// as soon as a visit does.
template <typename Visit>
bool Walk(ArchiveRecord* archive, uint64_t folder, const std::string& prefix, const Visit& visit) {
    const size_t unit = static_cast<size_t>(ArchiveCodeUnitSize(archive->codePage));
    std::string separator(unit, '\0');
    separator[archive->codePage == 1201 || archive->codePage == 32767 ? unit - 1 : 0] = '\\';
    const ArchiveDirectoryEntry directory = GetArchiveDirectoryEntry(archive, folder);
    for (uint64_t i = 0; i < directory.entryCount; ++i) {
        WalkEntry entry;
        entry.folder = folder;
        entry.file = GetArchiveFileEntry(archive, directory.firstEntry + i * ArchiveFileEntrySize);
        entry.isFolder = (entry.file.attributes & ArchiveAttributeFolder) != 0;
        const uint8_t* name = GetArchiveWrittenName(archive, entry.file.nameOffset);
        const size_t limit = 4u * GetArchiveNameUnits(archive, entry.file.nameOffset);
        for (size_t at = 0; at + unit <= limit; at += unit) {
            bool zero = true;
            for (size_t k = 0; k < unit; ++k) zero = zero && name[at + k] == 0;
            if (zero) break;
            entry.name.append(reinterpret_cast<const char*>(name + at), unit);
        }
        entry.path = prefix.empty() ? entry.name : prefix + separator + entry.name;
        if (!visit(entry)) return false;
        if (entry.isFolder && !Walk(archive, entry.file.dataOffset, entry.path, visit)) return false;
    }
    return true;
}

int OpenForReading(ArchiveRecord* archive, const char* path, const CommandLine& line) {
    ClearArchiveRecord(archive);
    // What stands in the way, most basic first: the file, its header, the key.
    std::error_code error;
    if (!fs::exists(path, error)) {
        std::fprintf(stderr, "archive: cannot read %s: no such file\n", path);
        return -1;
    }
    if (fs::is_directory(path, error)) {
        std::fprintf(stderr, "archive: cannot read %s: it is a folder\n", path);
        return -1;
    }
    std::ifstream file(path, std::ios::binary);
    char mark[2] = {0, 0};
    if (!file.read(mark, 2)) {
        std::fprintf(stderr, "archive: %s is not an archive: %s\n", path,
                     file.is_open() ? "it is shorter than an archive header" : "it cannot be opened");
        return -1;
    }
    if (mark[0] != 'D' || mark[1] != 'X') {
        std::fprintf(stderr, "archive: %s is not an archive: it does not begin with \"DX\"\n", path);
        return -1;
    }
    if (OpenArchiveFile(archive, WidePath(path).c_str(), KeyString(line.Value("--key"))) != 0) {
        std::fprintf(stderr, "archive: %s cannot be read with this key string (another key, or a damaged archive)\n",
                     path);
        return -1;
    }
    return 0;
}

std::string Terminated(const ArchiveRecord* archive, const std::string& text) {
    return text + std::string(static_cast<size_t>(ArchiveCodeUnitSize(archive->codePage)), '\0');
}

int List(int argc, char** argv) {
    const CommandLine line = ParseCommand(argc, argv, {"archive"}, {"--key"}, {});
    if (!line.error.empty()) return CommandLineError(line.error);
    ArchiveRecord archive;
    if (OpenForReading(&archive, line.places[0].c_str(), line) != 0) return 1;
    Walk(&archive, 0, "", [&](const WalkEntry& entry) {
        const std::string shown = Convert(entry.path, archive.codePage, CharFormatUtf8);
        // Folders end in the archive's own separator, the one between names.
        if (entry.isFolder) std::printf("%-10s %12s  %s\\\n", "folder", "", shown.c_str());
        else
            std::printf("%-10s %12llu  %s\n", FormName(entry.file), static_cast<unsigned long long>(entry.file.size),
                        shown.c_str());
        return true;
    });
    CloseArchiveRecord(&archive);
    return 0;
}

int Extract(int argc, char** argv) {
    const CommandLine line = ParseCommand(argc, argv, {"archive", "folder"}, {"--key"}, {});
    if (!line.error.empty()) return CommandLineError(line.error);
    ArchiveRecord archive;
    if (OpenForReading(&archive, line.places[0].c_str(), line) != 0) return 1;
    const fs::path target = line.places[1];
    // Nothing is made through a link to nothing: the target's own path, or
    // a name inside it that the archive's entries take.
    if (const std::string link = tools::DanglingLinkIn(target.string()); !link.empty()) {
        std::fprintf(stderr, "archive: cannot create %s: %s\n", target.c_str(), link.c_str());
        return 1;
    }
    // The folder is made when it is not there, as the fixture writers make theirs.
    {
        std::error_code error;
        fs::create_directories(target, error);
        if (error || !fs::is_directory(target, error)) {
            std::fprintf(stderr, "archive: cannot create %s: %s\n", target.c_str(),
                         (error ? error : std::make_error_code(std::errc::not_a_directory)).message().c_str());
            CloseArchiveRecord(&archive);
            return 1;
        }
    }
    bool ok = true;
    // The path below the target of every folder met so far, by its record.
    std::map<uint64_t, fs::path> folders = {{0, fs::path()}};
    Walk(&archive, 0, "", [&](const WalkEntry& entry) {
        // Names come from the archive: no name may leave its folder.
        const std::string utf8 = Convert(entry.path, archive.codePage, CharFormatUtf8);
        const std::string part = Convert(entry.name, archive.codePage, CharFormatUtf8);
        if (part.empty() || part == "." || part == ".." || part.find_first_of("/\\") != std::string::npos) {
            std::fprintf(stderr, "archive: refusing the entry name %s\n", utf8.c_str());
            ok = false;
            return false;
        }
        const fs::path relative = folders[entry.folder] / part;
        if (entry.isFolder) folders[entry.file.dataOffset] = relative;
        const fs::path out = target / relative;
        std::error_code error;
        if (const std::string link = tools::DanglingLinkIn(out.string()); !link.empty()) {
            std::fprintf(stderr, "archive: cannot %s %s: %s\n", entry.isFolder ? "create" : "write", out.c_str(),
                         link.c_str());
            ok = false;
            return false;
        }
        if (entry.isFolder) {
            fs::create_directories(out, error);
            if (error) {
                std::fprintf(stderr, "archive: cannot create %s\n", out.c_str());
                ok = false;
            }
            return ok;
        }
        // The file is opened by its bare name inside its own folder record,
        // so no depth of folders makes its path too long for the lookup.
        ArchiveStreamRecord stream;
        const std::string name = Terminated(&archive, entry.name);
        const uint64_t saved = archive.currentFolder;
        archive.currentFolder = entry.folder;
        const int opened = OpenArchivedFileStream(&stream, &archive, reinterpret_cast<const uint8_t*>(name.data()), 0);
        archive.currentFolder = saved;
        if (opened != 0) {
            std::fprintf(stderr, "archive: cannot read %s from the archive\n", utf8.c_str());
            ok = false;
            return false;
        }
        std::ofstream file(out, std::ios::binary | std::ios::trunc);
        uint8_t buffer[65536];
        for (uint64_t n; (n = ReadArchiveStream(&stream, buffer, sizeof buffer)) > 0;)
            file.write(reinterpret_cast<const char*>(buffer), static_cast<std::streamsize>(n));
        CloseArchiveStream(&stream);
        if (!file) {
            std::fprintf(stderr, "archive: cannot write %s\n", out.c_str());
            ok = false;
            return false;
        }
        return true;
    });
    CloseArchiveRecord(&archive);
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (tools::AsksForHelp(argc, argv)) {
        std::fputs(UsageText, stdout);
        return 0;
    }
    if (argc < 2) return Usage();
    const std::string command = argv[1];
    if (tools::LooksLikeOption(command.c_str())) return CommandLineError("unknown option " + command);
    if (command == "pack") return Pack(argc, argv);
    if (command == "list") return List(argc, argv);
    if (command == "extract") return Extract(argc, argv);
    return CommandLineError("unknown command " + command + ": pack, list or extract");
}
