// shadergen <manifest> <template folder> <output source>
//
// Expands GLSL templates by #define sets into our shader containers and packs
// them the way the program carries its shader stores: a store is a table of
// 16-bit sizes followed by the codes (empty entries size 0), an archive is a
// "DX" archive image; either is LZ-coded with the archive LZ coding, then
// written as Base64 text whose first 6 characters give the decoded length,
// one constant per store in the output source.
#include "Source/Library/Main/DxArchive_Writer.h"
#include "Source/Platform/ShaderContainer.h"
#include "tools/shadergen/Base64WithLength.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>
#include "tools/ToolUsage.h"

namespace {

using Platform::ShaderContainer;
using Platform::ShaderStage;

// Ends the process at once, so callers use it inside value-returning code without a return after
// it. std::exit runs no destructors for the callers' local objects.
[[noreturn]] void Fail(const std::string& text) {
    std::fprintf(stderr, "shadergen: %s\n", text.c_str());
    std::exit(1);
}

// Binary mode keeps line ends as they are in the file. An empty file gives an empty string, not a
// failure.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail("cannot read " + path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A template with its `#include "name"` lines replaced by the named files of
// the same folder (shared declarations written once); included files may
// include others, to a depth that stops a file including itself.
std::string ExpandIncludes(const std::string& text, const std::string& folder, int depth = 0) {
    // The template itself is depth 0, so eight nested levels pass and the ninth ends the run.
    if (depth > 8) Fail("includes nested too deeply in " + folder);
    std::string out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const std::string directive = "#include \"";
        // Matches only at the very start of a line; an indented include, or one with other
        // spacing, is copied through as plain text.
        if (line.rfind(directive, 0) == 0) {
            const size_t end = line.find('"', directive.size());
            if (end == std::string::npos) Fail("unterminated include: " + line);
            // The name is looked up in the template folder even when the including file was itself
            // included. Whatever follows the closing quote is dropped.
            out += ExpandIncludes(ReadText(folder + "/" + line.substr(directive.size(), end - directive.size())),
                                  folder, depth + 1);
        } else {
            // getline strips the newline and it is put back here, so a last line without one gains
            // it and cannot run into the text that follows an include.
            out += line + "\n";
        }
    }
    return out;
}

// Empty parts in the middle are kept, but a trailing separator adds none: "a::b" gives three parts
// and "a:b:" gives two. The callers' checks on the part count rely on this.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    return parts;
}

int Number(const std::string& text, int low, int high, const std::string& where) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // The empty test is needed because strtol would give 0 for an empty text with end already at
    // the terminator. A value too big for long is clamped to its limit, which still lies above the
    // upper bounds passed here.
    if (text.empty() || *end != '\0' || value < low || value > high) Fail("bad number '" + text + "' in " + where);
    return static_cast<int>(value);
}

// One code from "<stage> <template> [D:..] [A:..] [S:..]".
std::vector<uint8_t> MakeCode(const std::vector<std::string>& words, size_t first, const std::string& folder,
                              const std::string& where) {
    // first is the index of the stage word and the template name follows it. In "entry 3 vertex
    // a.glsl" first is 2, and optional items start at index 4.
    if (words.size() < first + 2) Fail("missing stage or template in " + where);
    ShaderContainer c;
    const std::string& stage = words[first];
    if (stage == "vertex") c.Stage = ShaderStage::Vertex;
    else if (stage == "pixel") c.Stage = ShaderStage::Pixel;
    else if (stage == "geometry") c.Stage = ShaderStage::Geometry;
    else Fail("unknown stage '" + stage + "' in " + where);
    std::string defines;
    for (size_t i = first + 2; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w.rfind("D:", 0) == 0) {
            const size_t equals = w.find('=');
            if (equals == std::string::npos) Fail("define without a value in " + where);
            // The first equals sign splits the word, so a value may contain more of them. For
            // "D:LIGHTS=2" equals is 8, the name is the 6 characters from index 2, and the line
            // becomes "#define LIGHTS 2".
            defines += "#define " + w.substr(2, equals - 2) + " " + w.substr(equals + 1) + "\n";
        } else if (w.rfind("A:", 0) == 0) {
            std::vector<std::string> p = Split(w.substr(2), ':');
            if (p.size() != 3) Fail("bad attribute '" + w + "' in " + where);
            // Number checks the range before the cast, so narrowing to 8 bits loses nothing.
            // Attributes and samplers pile up in word order, while a repeated F: item replaces the
            // earlier value.
            c.Attributes.push_back({p[0], uint8_t(Number(p[1], 0, 255, where)), uint8_t(Number(p[2], 0, 15, where))});
        } else if (w.rfind("F:", 0) == 0) {
            c.Flavour = uint8_t(Number(w.substr(2), 0, 255, where));
        } else if (w.rfind("S:", 0) == 0) {
            std::vector<std::string> p = Split(w.substr(2), ':');
            if (p.size() != 3) Fail("bad sampler '" + w + "' in " + where);
            c.Samplers.push_back({uint8_t(Number(p[0], 0, 15, where)), uint8_t(Number(p[1], 0, 127, where)),
                                  uint8_t(Number(p[2], 0, 15, where))});
        } else {
            Fail("unknown item '" + w + "' in " + where);
        }
    }
    // The defines go ahead of the template text so that its conditionals, and those of its
    // includes, see them.
    c.Text = defines + ExpandIncludes(ReadText(folder + "/" + words[first + 1]), folder);
    std::vector<uint8_t> code = Platform::WriteShaderContainer(c);
    ShaderContainer check;
    // Reads the container back with the parser, so one that the parser refuses stops the run here
    // instead of being packed.
    if (!Platform::ParseShaderContainer(code.data(), code.size(), &check)) Fail("unusable container in " + where);
    return code;
}

// Archive decides which half is used: Entries for a plain store, Root for an archive. An empty
// vector in Entries marks a slot not filled yet, and is packed as size 0.
struct Store {
    std::string Name;
    bool Archive = false;
    std::vector<std::vector<uint8_t>> Entries;
    VoDov::ArchiveWriterNode Root;
};

std::vector<uint8_t> Pack(const Store& s) {
    std::vector<uint8_t> plain;
    if (s.Archive) {
        plain = VoDov::WriteArchiveImage(s.Root, VoDov::ArchiveWriterOptions{});
        if (plain.empty()) Fail("archive " + s.Name + " could not be built");
    } else {
        for (const auto& e : s.Entries) {
            // The table holds each size in 16 bits, so a longer entry would be recorded with a
            // truncated size and shift every code after it.
            if (e.size() > 0xFFFF) Fail("an entry of " + s.Name + " is over 65535 bytes");
            // Low byte first: an entry of 300 bytes is written as 0x2C, 0x01.
            plain.push_back(uint8_t(e.size()));
            plain.push_back(uint8_t(e.size() >> 8));
        }
        // A second pass, because the whole table must come before the first code. With entries of
        // 300, 0 and 5 bytes the table takes 6 bytes, and the codes start at offsets 6, 306 and
        // 306.
        for (const auto& e : s.Entries) plain.insert(plain.end(), e.begin(), e.end());
    }
    return VoDov::EncodeArchiveLZ(plain.data(), plain.size());
}

}  // namespace

int main(int argc, char** argv) {
    const char usage[] = "usage: shadergen <manifest> <template folder> <output source>\n";
    // A negative result means carry on; anything else is the exit code to return.
    if (const int code = tools::CheckPlainArguments("shadergen", usage, argc, argv); code >= 0) return code;
    if (argc != 4) {
        std::fputs(usage, stderr);
        return 2;
    }
    const std::string folder = argv[2];
    std::vector<Store> stores;
    std::istringstream manifest(ReadText(argv[1]));
    std::string line;
    // The count goes up in the loop header, so blank and comment lines skipped with continue still
    // count and messages name the right line.
    for (int number = 1; std::getline(manifest, line); ++number) {
        const std::string where = std::string(argv[1]) + ":" + std::to_string(number);
        std::vector<std::string> words;
        std::istringstream in(line);
        // Words split at any white space, so names cannot contain spaces, and a carriage return at
        // the line's end disappears.
        for (std::string w; in >> w;) words.push_back(w);
        if (words.empty() || words[0][0] == '#') continue;
        if (words[0] == "store" && words.size() == 3) {
            stores.push_back(Store{words[1], false, {}, {}});
            // Fixes the number of slots for good; entry and table lines fill them but never add
            // more.
            stores.back().Entries.resize(size_t(Number(words[2], 1, 65535, where)));
        } else if (words[0] == "archive" && words.size() == 2) {
            stores.push_back(Store{words[1], true, {}, {}});
        } else if (words[0] == "entry" && !stores.empty() && !stores.back().Archive && words.size() >= 2) {
            Store& s = stores.back();
            const int index = Number(words[1], 0, int(s.Entries.size()) - 1, where);
            if (!s.Entries[size_t(index)].empty()) Fail("entry given twice in " + where);
            s.Entries[size_t(index)] = MakeCode(words, 2, folder, where);
        } else if (words[0] == "table" && !stores.empty() && !stores.back().Archive && words.size() >= 2) {
            // Loop defines L:NAME:COUNT, the first outermost, give consecutive entries.
            Store& s = stores.back();
            std::vector<std::string> common;
            std::vector<std::pair<std::string, int>> loops;
            for (size_t i = 0; i < words.size(); ++i) {
                // The first four words are the keyword, first slot, stage and template, so a loop
                // is only looked for after them. The other words stay in common, in the layout
                // MakeCode expects.
                if (i >= 4 && words[i].rfind("L:", 0) == 0) {
                    std::vector<std::string> p = Split(words[i].substr(2), ':');
                    if (p.size() != 2) Fail("bad loop '" + words[i] + "' in " + where);
                    loops.emplace_back(p[0], Number(p[1], 1, 65535, where));
                } else {
                    common.push_back(words[i]);
                }
            }
            if (loops.empty()) Fail("table without loops in " + where);
            size_t total = 1;
            for (const auto& loop : loops) total *= size_t(loop.second);
            const int first = Number(words[1], 0, int(s.Entries.size()) - 1, where);
            if (size_t(first) + total > s.Entries.size()) Fail("table runs past the store in " + where);
            for (size_t n = 0; n < total; ++n) {
                std::vector<std::string> entry = common;
                size_t rest = n;
                // Reads n as a mixed-radix number, last loop fastest. With L:A:2 L:B:3 and n = 4,
                // B gets 4 % 3 = 1, rest becomes 1, and A gets 1, so the slot at first + 4 is
                // built with A=1 and B=1.
                for (size_t l = loops.size(); l-- > 0;) {
                    entry.push_back("D:" + loops[l].first + "=" + std::to_string(rest % size_t(loops[l].second)));
                    rest /= size_t(loops[l].second);
                }
                std::vector<uint8_t>& slot = s.Entries[size_t(first) + n];
                if (!slot.empty()) Fail("entry given twice in " + where);
                slot = MakeCode(entry, 2, folder, where);
            }
        } else if (words[0] == "file" && !stores.empty() && stores.back().Archive && words.size() >= 2) {
            VoDov::ArchiveWriterNode file;
            file.name = words[1];
            file.data = MakeCode(words, 2, folder, where);
            file.form = VoDov::ArchiveStoredForm::Raw;
            stores.back().Root.children.push_back(std::move(file));
        } else {
            // Also reached by a known keyword in the wrong place, such as an entry line before any
            // store or under an archive.
            Fail("cannot read " + where);
        }
    }
    // The text is built in memory and the output opened only after the loop, so a failure while
    // packing leaves an existing output file untouched.
    std::ostringstream out;
    out << "// Made by tools/shadergen from Source/Library/Main/Shaders; not to be edited.\n"
           "namespace VoDov {\n";
    for (const Store& s : stores) {
        const std::string text = Base64WithLength(Pack(s));
        // A const array at namespace scope is local to its source file in C++; this declaration
        // first gives it external linkage, so other sources can refer to it.
        out << "extern const char ShaderStore" << s.Name << "[];\n";
        out << "const char ShaderStore" << s.Name << "[] =";
        // The compiler joins adjacent literals, so 250 characters become pieces of 100, 100 and 50
        // without changing the constant. The Base64 alphabet has no quote or backslash, so nothing
        // needs escaping.
        for (size_t i = 0; i < text.size(); i += 100) out << "\n    \"" << text.substr(i, 100) << "\"";
        if (text.empty()) out << " \"\"";
        out << ";\n";
    }
    out << "}  // namespace VoDov\n";
    std::ofstream file(argv[3], std::ios::binary);
    file << out.str();
    if (!file) Fail(std::string("cannot write ") + argv[3]);
    return 0;
}
