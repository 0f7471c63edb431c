// Fuzz target of look-ups by names from game data in valid archives of code
// pages 932, 65001 and 1200: the file entry search, folder changes, wildcard
// searches and matches, the search path split and whole reads.
// Input: byte 0 picks the archive, byte 1 the length of the first name; the
// first name and the rest (a pattern) follow, in the archive's code page.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ArchiveNames.h"
#include "Source/Library/Main/DxArchive_.h"
#include "Source/Library/Main/DxArchive_Writer.h"

using namespace VoDov;

namespace {

// Text of ASCII and one Japanese word ("画像" as \x01\x02) in the code page.
std::string InCodePage(const std::string& text, int codePage) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\x01' || c == '\x02') {
            const bool first = c == '\x01';
            if (codePage == 932) out += first ? "\x89\xE6" : "\x91\x9C";
            else if (codePage == 65001) out += first ? "\xE7\x94\xBB" : "\xE5\x83\x8F";
            else out += first ? std::string("\x3B\x75", 2) : std::string("\xCF\x50", 2);
        } else {
            out += c;
            if (codePage == 1200) out += '\0';
        }
    }
    return out;
}

ArchiveWriterNode File(const std::string& name, int codePage, ArchiveStoredForm form, size_t bytes) {
    ArchiveWriterNode node;
    node.name = InCodePage(name, codePage);
    node.form = form;
    for (size_t i = 0; i < bytes; ++i) node.data.push_back(static_cast<uint8_t>(i * 7 % 13));
    return node;
}

ArchiveWriterNode Folder(const std::string& name, int codePage, std::vector<ArchiveWriterNode> children) {
    ArchiveWriterNode node;
    node.name = InCodePage(name, codePage);
    node.folder = true;
    node.children = std::move(children);
    return node;
}

struct OpenArchive {
    std::vector<uint8_t> image;
    ArchiveRecord record;
};

std::vector<OpenArchive>& Archives() {
    static std::vector<OpenArchive> archives = [] {
        std::vector<OpenArchive> list(3);
        const int codePages[] = {932, 65001, 1200};
        for (int i = 0; i < 3; ++i) {
            const int cp = codePages[i];
            ArchiveWriterNode root;
            root.folder = true;
            root.children = {
                Folder("Data", cp,
                       {Folder("BasicData", cp, {File("Game.dat", cp, ArchiveStoredForm::LZ, 300)}),
                        Folder("MapData", cp,
                               {File("Map001.mps", cp, ArchiveStoredForm::Huffman, 200),
                                File("map002.MPS", cp, ArchiveStoredForm::Raw, 10)}),
                        Folder("\x01\x02", cp, {File("Title.PNG", cp, ArchiveStoredForm::LZHuffman, 900)})}),
                File("readme.txt", cp, ArchiveStoredForm::Raw, 0),
            };
            ArchiveWriterOptions options;
            options.codePage = static_cast<uint32_t>(cp);
            list[i].image = WriteArchiveImage(root, options);
            ClearArchiveRecord(&list[i].record);
            // The keys stay in the image and come off on every read, so the
            // image serves every input.
            OpenArchiveImage(&list[i].record, list[i].image.data(), list[i].image.size(), 0, 1, nullptr, nullptr);
        }
        return list;
    }();
    return archives;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    OpenArchive& open = Archives()[data[0] % 3];
    ArchiveRecord* archive = &open.record;
    if (archive->directoryBlock == nullptr) __builtin_trap();  // the fixture must open
    const size_t firstBytes = data[1] < size - 2 ? data[1] : size - 2;
    archivenames::Name name(archive->codePage), pattern(archive->codePage);
    name.AddBytes(data + 2, firstBytes);
    pattern.AddBytes(data + 2 + firstBytes, size - 2 - firstBytes);

    const uint64_t startFolder = archive->currentFolder;
    uint64_t folder = 0;
    FindArchiveFileEntry(archive, name.Terminated(), &folder);
    ArchiveSearchResult result;
    for (const uint8_t* search : {name.Terminated(), pattern.Terminated()}) {
        if (ArchiveSearchRecord* found = FindFirstInArchive(archive, search, &result)) {
            int budget = 64;
            while (--budget > 0 && FindNextInArchive(found, &result) == 0) {}
            CloseArchiveSearch(found);
        }
    }
    MatchArchiveWildcard(archive, name.Terminated(), pattern.Terminated());
    uint8_t patternPart[1024], folderPart[1024];
    SplitArchiveSearchPath(archive, pattern.Terminated(), patternPart, sizeof patternPart, folderPart,
                           sizeof folderPart);
    ArchiveStreamRecord stream;
    if (OpenArchivedFileStream(&stream, archive, name.Terminated(), 0) == 0) {
        uint8_t buffer[1024];
        while (ReadArchiveStream(&stream, buffer, sizeof buffer) > 0) {}
        CloseArchiveStream(&stream);
    }
    // A folder change holds for the later look-ups of this input only.
    ArchiveNameRecord failed;
    if (ChangeArchiveDirectory(archive, name.Terminated(), 1, &failed) == 0) {
        FindArchiveFileEntry(archive, pattern.Terminated(), &folder);
        if (ArchiveSearchRecord* found = FindFirstInArchive(archive, pattern.Terminated(), &result))
            CloseArchiveSearch(found);
    }
    archive->currentFolder = startFolder;
    return 0;
}
