/*
 * Helpers for tests that work on real folders and real zip bytes. A test takes a scratch folder,
 * builds an archive in it with minizip, and compares sorted listings of the tree before and after
 * the code under test has run. BuildZip goes through a file on disk and hands back only its bytes.
 */
#include "Support.h"

#include <minizip/zip.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace fs = std::filesystem;

std::string MakeScratchFolder(const std::string& prefix) {
    static std::atomic<int> counter{0};
    fs::path path = fs::current_path() / (prefix + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    // The process id and counter keep concurrent tests apart; a folder left by an earlier process
    // with the same id is cleared here.
    fs::remove_all(path);
    fs::create_directories(path);
    return path.string() + "/";
}

std::vector<std::string> ListTree(const std::string& folder) {
    std::vector<std::string> names;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        std::string name = fs::relative(it->path(), folder).string();
        std::error_code ignored;
        // is_directory follows links, so a link to a folder needs the second test to be listed
        // without "/".
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) name += "/";
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void RemoveTree(const std::string& folder) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

std::string BuildZip(const std::vector<ZipEntrySpec>& entries, const std::string& scratchFolder) {
    const std::string path = scratchFolder + "built.zip";
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    for (const ZipEntrySpec& e : entries) {
        zip_fileinfo info{};
        // The Unix mode belongs in the upper 16 bits: 0120777 (0xA1FF, a symbolic link) becomes
        // 0xA1FF0000.
        info.external_fa = static_cast<uLong>(e.unixMode) << 16;
        // The high byte 3 says "made on Unix", without which a reader may ignore the mode; 20
        // means zip version 2.0.
        const uLong madeBy = e.unixMode != 0 ? (3u << 8) | 20u : 20u;
        zipOpenNewFileInZip4_64(zip, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                madeBy, e.utf8Flag ? 0x800 : 0, 0);
        zipWriteInFileInZip(zip, e.data.data(), static_cast<unsigned>(e.data.size()));
        zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);
    // Read only after zipClose, which writes the central directory.
    std::string bytes = ReadWholeFile(path);
    fs::remove(path);
    return bytes;
}
