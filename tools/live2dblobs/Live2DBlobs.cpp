// Writes the Live2D shader blobs: for each back end a small folder with a
// placeholder text, packed as an archive of the library's format with the
// default key, LZ-coded as one block and written as Base64 text whose first
// six characters give the decoded length.
#include "Source/Library/Main/DxArchive_Writer.h"
#include "tools/shadergen/Base64WithLength.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>
#include "tools/ToolUsage.h"

namespace {

std::string Blob(const std::string& backEnd) {
    VoDov::ArchiveWriterNode root;
    VoDov::ArchiveWriterNode folder;
    folder.name = backEnd;
    folder.folder = true;
    VoDov::ArchiveWriterNode file;
    file.name = "Shaders.txt";
    const std::string text = "Live2D shaders for " + backEnd + " are not part of this program.\n";
    file.data.assign(text.begin(), text.end());
    folder.children.push_back(file);
    root.children.push_back(folder);
    const std::vector<uint8_t> archive = VoDov::WriteArchiveImage(root, VoDov::ArchiveWriterOptions{});
    return Base64WithLength(VoDov::EncodeArchiveLZ(archive.data(), archive.size()));
}

// A file that cannot be written: one line that names it and says why.
int CannotWrite(const std::string& what, const std::string& why) {
    std::fprintf(stderr, "live2dblobs: cannot write %s: %s\n", what.c_str(), why.c_str());
    return 1;
}
int CannotWrite(const std::string& what, int error) { return CannotWrite(what, std::strerror(error != 0 ? error : EIO)); }

}  // namespace

int main(int argc, char** argv) {
    const char usage[] = "usage: live2dblobs <output.cpp>\n";
    if (const int code = tools::CheckPlainArguments("live2dblobs", usage, argc, argv); code >= 0) return code;
    if (argc != 2) {
        std::fputs(usage, stderr);
        return 2;
    }
    const std::string path = argv[1];
    if (path.empty()) return CannotWrite("an output file with an empty name", ENOENT);
    if (const std::string link = tools::DanglingLinkIn(path); !link.empty()) return CannotWrite(path, link);
    errno = 0;
    std::ofstream out(path, std::ios::binary);
    if (!out) return CannotWrite(path, errno);
    out << "// Written by live2dblobs; do not edit.\n"
        << "namespace VoDov {\n"
        << "char Live2DShaderBlobD3D9[] = \"" << Blob("Direct3D9") << "\";\n"
        << "char Live2DShaderBlobD3D11[] = \"" << Blob("Direct3D11") << "\";\n"
        << "}  // namespace VoDov\n";
    out.close();
    return out ? 0 : CannotWrite(path, errno);
}
