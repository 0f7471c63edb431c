// Fixture trees for the archive tests: every stored form, nested mixed-case
// folders and Japanese names in code pages 932 and 65001.
#pragma once

#include "Source/Library/Main/DxArchive_.h"
#include "Source/Library/Main/DxArchive_Writer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

// Builds in-memory trees of ArchiveWriterNode for the archive tests and holds the helpers around
// them. MakeTree assembles nodes through File and Folder with contents from seeded generators, so
// a test can rebuild the same bytes on every run. ListFiles flattens a tree into paths and
// expected bytes to compare a read archive with. RunTool, built only when ARCHIVE_TOOL is defined,
// hands environ on to the child process.
extern char** environ;

namespace ArchiveFixture {

using VoDov::ArchiveStoredForm;
using VoDov::ArchiveWriterNode;

inline std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    // The C++ standard fixes the output of mt19937, so a seed gives the same bytes with every
    // library; the cast keeps the low 8 bits of each number.
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// Compressible bytes: words from a small vocabulary, with some noise.
inline std::vector<uint8_t> TextBytes(size_t n, uint32_t seed) {
    static const char* words[] = {"map ", "event ", "Switch ", "\\x", "picture ", "data\r\n", "VAR[12] ", "..."};
    std::mt19937 rng(seed);
    std::vector<uint8_t> v;
    while (v.size() < n) {
        const char* w = words[rng() % 8];
        // The bound inside the loop cuts the last word, so the size is exactly n: with n = 5, a
        // first word "event " ends as "event".
        for (const char* p = w; *p && v.size() < n; ++p) v.push_back(static_cast<uint8_t>(*p));
        if (rng() % 7 == 0 && v.size() < n) v.push_back(static_cast<uint8_t>(rng()));
    }
    return v;
}

inline ArchiveWriterNode File(std::string name, std::vector<uint8_t> data, ArchiveStoredForm form) {
    ArchiveWriterNode n;
    n.name = std::move(name);
    n.data = std::move(data);
    n.form = form;
    n.attributes = 0x20;
    n.creationTime = 133000000000000000ull;
    // Differs from the creation time, so a mix-up of the two fields shows up in a comparison.
    n.lastWriteTime = 133000000010000000ull;
    return n;
}

inline ArchiveWriterNode Folder(std::string name, std::vector<ArchiveWriterNode> children) {
    ArchiveWriterNode n;
    n.name = std::move(name);
    n.folder = true;
    n.children = std::move(children);
    return n;
}

// Names of the Japanese entries in the given code page (932 or 65001).
struct JapaneseNames {
    std::string data;      // "データ"
    std::string software;  // "ソフト.txt" (in 932 the second byte of "ソ" is a backslash)
    std::string table;     // "表.bin" (the same)
};

inline JapaneseNames Japanese(uint32_t codePage) {
    // The 0x5C bytes are second halves of characters, so code that splits paths byte by byte would
    // cut these names. Any code page but 932 gets the UTF-8 names below.
    if (codePage == 932) return {"\x83\x66\x81\x5B\x83\x5E", "\x83\x5C\x83\x74\x83\x67.txt", "\x95\x5C.bin"};
    return {"\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF", "\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88.txt", "\xE8\xA1\xA8.bin"};
}

inline ArchiveWriterNode MakeTree(uint32_t codePage) {
    const JapaneseNames jp = Japanese(codePage);
    // The root has an empty name. Edge cases among the entries are an LZ file without data, a
    // Huffman file of five bytes and a folder with no children.
    return Folder("", {
        File("readme.txt", TextBytes(1000, 1), ArchiveStoredForm::Raw),
        File("Empty.dat", {}, ArchiveStoredForm::LZ),
        File("lz.bin", TextBytes(20000, 2), ArchiveStoredForm::LZ),
        File("huff.bin", TextBytes(5000, 3), ArchiveStoredForm::Huffman),
        File("Both.bin", TextBytes(30000, 4), ArchiveStoredForm::LZHuffman),
        File("small.huf", TextBytes(5, 5), ArchiveStoredForm::Huffman),
        Folder("Data", {
            Folder("Map", {
                File("a.png", RandomBytes(3000, 6), ArchiveStoredForm::Raw),
                File("B.PNG", RandomBytes(9000, 7), ArchiveStoredForm::Huffman),
                Folder("Sub", {File("deep.txt", TextBytes(7000, 8), ArchiveStoredForm::LZ)}),
            }),
            File("Mixed.TXT", TextBytes(12000, 9), ArchiveStoredForm::Huffman),
            Folder(jp.data, {
                File(jp.software, TextBytes(10000, 10), ArchiveStoredForm::LZHuffman),
                File(jp.table, RandomBytes(300, 11), ArchiveStoredForm::Raw),
            }),
        }),
        Folder("EmptyFolder", {}),
    });
}

// Every file of the tree with its path (backslashes) in the tree's code page.
inline void ListFiles(const ArchiveWriterNode& node, const std::string& prefix,
                      std::vector<std::pair<std::string, const std::vector<uint8_t>*>>& out) {
    for (const auto& child : node.children) {
        // Children of the root get no leading backslash: the deepest file comes out as
        // "Data\Map\Sub\deep.txt".
        const std::string path = prefix.empty() ? child.name : prefix + "\\" + child.name;
        if (child.folder) ListFiles(child, path, out);
        else out.emplace_back(path, &child.data);
    }
}

inline void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::u16string Wide(const std::filesystem::path& path) {
    std::u16string w;
    for (char16_t c : path.u16string()) w += c;
    return w;
}

// The pointer is valid only while s lives unmodified; one taken from a temporary must be used
// within the same expression.
inline const uint8_t* U8(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.c_str()); }

#ifdef ARCHIVE_TOOL
// Runs the archive tool without a shell; stdout goes to output and stderr to
// errors when given.
inline int RunTool(std::vector<std::string> args, const std::filesystem::path& output = {},
                   const std::filesystem::path& errors = {}) {
    args.insert(args.begin(), ARCHIVE_TOOL);
    std::vector<char*> argv;
    // These pointers refer to the strings in args, so the program name has to be inserted before
    // and args must not change after.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // An empty path adds no action, and the child then inherits that stream from the test.
    if (!output.empty())
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!errors.empty())
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid;
    const int spawned = posix_spawn(&pid, ARCHIVE_TOOL, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns an error number instead of setting errno, and pid is not usable then.
    if (spawned != 0) return -1;
    int status = 0;
    // Reaps the child, and ensures it has finished writing its output before the caller reads the
    // files.
    waitpid(pid, &status, 0);
    // Death by a signal gives -1, the same as a failed start; a normal exit gives 0 to 255.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

}  // namespace ArchiveFixture
