// The tools run as an author runs them: a command line they cannot
// follow, a folder without game data or one that cannot be written ends with
// one line on stderr that names what is wrong, and a non-zero exit code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include "tools/gamegen/GameGen.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct ToolRun {
    int code = -1;
    std::string out, err;
};

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs a tool without a shell in `folder`, its output and errors kept; with
// `path`, the tool finds programs there only.
ToolRun RunTool(const char* tool, std::vector<std::string> args, const fs::path& folder,
                const char* path = nullptr) {
    args.insert(args.begin(), tool);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const fs::path out = folder / "tool.out", err = folder / "tool.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ToolRun run;
    pid_t pid = 0;
    std::vector<std::string> variables;
    for (char** v = environ; *v != nullptr; ++v)
        if (path == nullptr || std::string(*v).rfind("PATH=", 0) != 0) variables.push_back(*v);
    if (path != nullptr) variables.push_back(std::string("PATH=") + path);
    std::vector<char*> env;
    for (std::string& v : variables) env.push_back(v.data());
    env.push_back(nullptr);
    const int spawned = posix_spawn(&pid, tool, &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return run;
    int status = 0;
    waitpid(pid, &status, 0);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = ReadText(out);
    run.err = ReadText(err);
    return run;
}

class ToolCommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::path(VODOV_TEST_BINARY_DIR) / "toolcommandline";
        fs::remove_all(root_);
        fs::create_directories(root_ / "empty");
        // Where nothing can be written: below a plain file.
        std::ofstream(root_ / "plain") << "a file";
    }
    fs::path root_;
};

struct Case {
    const char* what;
    std::vector<std::string> args;  // "@" stands for the test's folder
    int code;
    const char* line;  // part of the one line on stderr
};

void ExpectCases(const char* tool, const fs::path& root, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args;
        for (const std::string& a : c.args) args.push_back(a.rfind("@", 0) == 0 ? root.string() + a.substr(1) : a);
        const ToolRun run = RunTool(tool, args, root);
        EXPECT_EQ(run.code, c.code) << run.err;
        EXPECT_EQ(run.out, "");
        ASSERT_FALSE(run.err.empty());
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
        EXPECT_NE(run.err.find(c.line), std::string::npos) << run.err;
    }
}

TEST_F(ToolCommandLine, DataDumpSaysWhatIsWrongInOneLine) {
    ASSERT_TRUE(gamegen::SampleGame().Write((root_ / "Data").string()));
    std::ofstream(root_ / "some.sav") << "not read";
    ExpectCases(DATADUMP_TOOL, root_,
                {
                    {"missing folder", {"@/missing"}, 1, "no such folder: "},
                    {"folder without data", {"@/empty"}, 1, "no game data in "},
                    {"a file for a folder", {"@/plain"}, 1, "not a folder: "},
                    {"unknown option", {"--bogus"}, 2, "unknown option --bogus"},
                    {"two folders", {"@/Data", "@/empty"}, 2, "one data folder at a time"},
                    {"an option after the folder", {"@/Data", "--bogus"}, 2, "unknown option --bogus"},
                    {"save after the folder", {"@/Data", "--save", "@/some.sav"}, 2, "--save comes first"},
                    {"data without a save", {"@/Data", "--data", "@/Data"}, 2, "--data goes with --save FILE"},
                    {"save without data here", {"--save", "@/some.sav"}, 1, "give the game's data folder with --data"},
                    {"save with an empty data folder", {"--save", "@/some.sav", "--data", "@/empty"}, 1,
                     "no game data in "},
                    {"missing save", {"--save", "@/none.sav", "--data", "@/Data"}, 1, "no such save file: "},
                    {"save option unknown", {"--save", "@/some.sav", "--bogus"}, 2, "unknown option --bogus"},
                    {"save without a file", {"--save"}, 2, "--save needs a save file"},
                });
    // A folder with data still dumps.
    const ToolRun good = RunTool(DATADUMP_TOOL, {(root_ / "Data").string()}, root_);
    EXPECT_EQ(good.code, 0) << good.err;
    EXPECT_EQ(good.out.rfind("{", 0), 0u);
}

// A data file the readers cannot read whole fails the dump with one line
// that names the file; the dump writes nothing (no error log where it runs)
// and renames nothing, not even a file whose body fails its check.
TEST_F(ToolCommandLine, DataDumpNamesABrokenDataFile) {
    gamegen::SampleGame().Write((root_ / "Good").string());
    gamegen::GameDescription seeded = gamegen::SampleGame();
    seeded.form = gamegen::FileForm::SeededPlain;
    ASSERT_TRUE(seeded.Write((root_ / "Seeded").string()));
    auto cut = [](const fs::path& file, size_t keep) { fs::resize_file(file, keep); };
    // A letter of a text changes case: the file still reads, only its sum differs.
    auto changeALetter = [](const fs::path& file) {
        std::string bytes = ReadText(file);
        size_t at = 20;
        while (at + 4 < bytes.size() && !(std::isalpha(static_cast<unsigned char>(bytes[at])) &&
                                          std::isalpha(static_cast<unsigned char>(bytes[at + 1])) &&
                                          std::isalpha(static_cast<unsigned char>(bytes[at + 2]))))
            ++at;
        ASSERT_LT(at + 4, bytes.size());
        bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    };
    // The byte after CommonEvent.dat's header: the version of its layout.
    auto setVersion = [](const fs::path& file) {
        std::string bytes = ReadText(file);
        ASSERT_GT(bytes.size(), 10u);
        bytes[10] = 0x77;
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    };
    auto writeJunk = [](const fs::path& file) { std::ofstream(file, std::ios::binary) << "not events"; };
    const struct {
        const char* what;
        const char* from;
        const char* file;
        std::function<void(const fs::path&)> damage;
        const char* says;  // what is wrong, in the tools' English
    } cases[] = {
        {"a cut Game.dat", "Good", "BasicData/Game.dat", [&](const fs::path& f) { cut(f, 40); },
         "Game.dat is corrupted"},
        // Cut after the byte that chooses the game's language (Japanese here).
        {"a Game.dat cut after its language", "Good", "BasicData/Game.dat", [&](const fs::path& f) { cut(f, 200); },
         "Game.dat is corrupted"},
        {"a cut CommonEvent.dat", "Good", "BasicData/CommonEvent.dat", [&](const fs::path& f) { cut(f, 100); },
         "is broken"},
        {"an empty CommonEvent.dat", "Good", "BasicData/CommonEvent.dat", [&](const fs::path& f) { cut(f, 0); },
         "is broken"},
        {"a CommonEvent.dat of a version the game does not read", "Good", "BasicData/CommonEvent.dat", setVersion,
         "its version byte is 0x77; the game reads only versions 0x8F, 0x90 and 0xC9"},
        {"a changed byte in a checked CommonEvent.dat", "Seeded", "BasicData/CommonEvent.dat", changeALetter,
         "its body does not match its check byte"},
        {"a cut TileSetData.dat", "Good", "BasicData/TileSetData.dat", [&](const fs::path& f) { cut(f, 50); },
         "Failed to read the tileset data"},
        {"a common-event file that holds none", "Good", "MapData/junk.common", writeJunk,
         "the game cannot import it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path data = root_ / "Broken";
        fs::remove_all(data);
        fs::copy(root_ / c.from, data, fs::copy_options::recursive);
        c.damage(data / c.file);
        ASSERT_TRUE(fs::exists(data / c.file));
        const auto size = fs::file_size(data / c.file);
        const ToolRun run = RunTool(DATADUMP_TOOL, {data.string()}, root_);
        EXPECT_EQ(run.code, 1) << run.err;
        EXPECT_EQ(run.out, "");
        ASSERT_FALSE(run.err.empty());
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
        EXPECT_EQ(run.err.rfind("datadump: " + (data / c.file).string() + ": ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(std::count_if(run.err.begin(), run.err.end(), [](char b) { return (b & 0x80) != 0; }), 0)
            << "in English: " << run.err;
        EXPECT_FALSE(fs::exists(root_ / "Game_ErrorLog.txt"));
        EXPECT_FALSE(fs::exists(data / "Game_ErrorLog.txt"));
        ASSERT_TRUE(fs::exists(data / c.file)) << "renamed";
        EXPECT_EQ(fs::file_size(data / c.file), size);
    }
    // The undamaged folders dump, and leave nothing behind either.
    for (const char* good : {"Good", "Seeded"}) {
        const ToolRun run = RunTool(DATADUMP_TOOL, {(root_ / good).string()}, root_);
        EXPECT_EQ(run.code, 0) << good << ": " << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out.rfind("{", 0), 0u);
    }
    EXPECT_FALSE(fs::exists(root_ / "Game_ErrorLog.txt"));
}

TEST_F(ToolCommandLine, GameGenSaysWhyItCannotWrite) {
    ExpectCases(GAMEGEN_TOOL, root_,
                {
                    {"below a file", {"@/plain/Data"}, 1, "gamegen: cannot create "},
                    {"unknown option", {"@/Data", "--bogus"}, 2, "unknown option --bogus"},
                    {"form without a value", {"@/Data", "--form"}, 2, "gamegen: missing value for --form"},
                    {"size without a value", {"@/Data", "--size"}, 2, "gamegen: missing value for --size"},
                    {"size without a height", {"@/Data", "--size", "800"}, 2, "size must be WIDTHxHEIGHT"},
                    {"frame rate zero", {"@/Data", "--fps", "0"}, 2, "frame rate must be 1 to 127"},
                    {"magnification not a number", {"@/Data", "--magnify", "x"}, 2, "magnification must be"},
                });
    const ToolRun good = RunTool(GAMEGEN_TOOL, {(root_ / "Data").string()}, root_);
    EXPECT_EQ(good.code, 0) << good.err;
    EXPECT_TRUE(fs::exists(root_ / "Data" / "BasicData" / "Game.dat"));
}

// A game of another size gets its full-screen images at its size (the far
// view must cover a screen, else the game shows an error at every start),
// its loading bar in proportion (400 x 16 on 640 x 480) and maps that cover
// its screen; the sample's own size keeps the sample's.
TEST_F(ToolCommandLine, GameGenWritesImagesAndMapsAtTheGamesSize) {
    // A PNG file's width and height, from its header.
    auto pngSize = [](const fs::path& file) {
        const std::string bytes = ReadText(file);
        auto at = [&](size_t i) {
            return static_cast<int>(static_cast<uint8_t>(bytes[i]) << 24 | static_cast<uint8_t>(bytes[i + 1]) << 16 |
                                    static_cast<uint8_t>(bytes[i + 2]) << 8 | static_cast<uint8_t>(bytes[i + 3]));
        };
        return bytes.size() > 24 ? std::pair{at(16), at(20)} : std::pair{0, 0};
    };
    const struct {
        const char* name;
        std::vector<std::string> options;
        int width, height, mapWidth, mapHeight;
    } cases[] = {
        {"Sample", {}, 640, 480, 20, 15},
        {"Wide", {"--size", "800x600"}, 800, 600, 25, 19},
        {"Small", {"--size", "320x240"}, 320, 240, 20, 15},
        {"Magnified", {"--magnify", "2"}, 640, 480, 20, 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.options;
        args.insert(args.begin(), (root_ / c.name).string());
        const ToolRun run = RunTool(GAMEGEN_TOOL, args, root_);
        ASSERT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(pngSize(root_ / c.name / "Picture" / "Sky.png"), (std::pair{c.width, c.height}));
        EXPECT_EQ(pngSize(root_ / c.name / "Loading.png"), (std::pair{c.width, c.height}));
        EXPECT_EQ(pngSize(root_ / c.name / "LoadingBar.png"), (std::pair{400 * c.width / 640, 16 * c.height / 480}));
        EXPECT_EQ(pngSize(root_ / c.name / "Picture" / "MessageWindow.png"),
                  (std::pair{624 * c.width / 640, 180 * c.height / 480}));
        const std::string map = ReadText(root_ / c.name / "MapData" / "Map000.mps");
        std::vector<uint8_t> image(map.begin(), map.end());
        MapData read;
        ASSERT_TRUE(ParseMapFile(image, read, "Map000.mps", ""));
        EXPECT_EQ(read.header.width, c.mapWidth);
        EXPECT_EQ(read.header.height, c.mapHeight);
    }
}

// Every tool prints its usage on stdout for --help and ends with 0; a word
// that begins with '-' and is none of its options is refused as an unknown
// option, also where a folder or file is expected, and nothing is written
// under that name.
TEST_F(ToolCommandLine, EveryToolHasHelpAndRefusesAnUnknownOption) {
    const struct {
        const char* tool;
        const char* name;
        std::vector<std::string> before;  // words before the unknown option
    } tools[] = {
        {GAMEGEN_TOOL, "gamegen", {}},
        {GAMEGEN_TOOL, "gamegen", {"@/somewhere"}},
        {DATADUMP_TOOL, "datadump", {}},
        {DATADUMP_TOOL, "datadump", {"@/somewhere"}},
        {DATADUMP_TOOL, "datadump", {"--save"}},
        {DATADUMP_TOOL, "datadump", {"--save", "@/a.sav", "--data", "@/somewhere"}},
        {ARCHIVE_TOOL, "archive", {}},
        {ARCHIVE_TOOL, "archive", {"pack"}},
        {ARCHIVE_TOOL, "archive", {"pack", "@/somewhere"}},
        {ARCHIVE_TOOL, "archive", {"extract", "@/a.dxa", "@/somewhere"}},
        {IMAGEFIX_TOOL, "imagefix", {}},
        {IMAGEFIX_TOOL, "imagefix", {"@/somewhere"}},
        {MOVIEFIX_TOOL, "moviefix", {}},
        {MOVIEFIX_TOOL, "moviefix", {"@/somewhere"}},
        {MIDIFIX_TOOL, "midifix", {}},
        {MIDIFIX_TOOL, "midifix", {"@/somewhere"}},
        {OGGMUX_TOOL, "oggmux", {"@/a.ogg"}},
        {OGGMUX_TOOL, "oggmux", {"@/a.ogg", "@/a.ogv"}},
        {FALLBACKFONT_TOOL, "fallbackfont", {"@/font.ttf"}},
        {LIVE2DBLOBS_TOOL, "live2dblobs", {}},
        {LIVE2DBLOBS_TOOL, "live2dblobs", {"@/somewhere"}},
        {SHADERGEN_TOOL, "shadergen", {"@/manifest", "@/templates"}},
    };
    for (const auto& t : tools) {
        std::string words;
        for (const std::string& w : t.before) words += " " + w;
        SCOPED_TRACE(t.name + words);
        std::vector<std::string> help = t.before;
        help.push_back("--help");
        const ToolRun helped = RunTool(t.tool, help, root_);
        EXPECT_EQ(helped.code, 0) << helped.err;
        EXPECT_EQ(helped.err, "");
        EXPECT_EQ(helped.out.rfind(std::string("usage: ") + t.name, 0), 0u) << helped.out;
        std::vector<std::string> args;
        for (const std::string& a : t.before) args.push_back(a.rfind("@", 0) == 0 ? (root_ / a.substr(2)).string() : a);
        args.push_back("-Data");
        const ToolRun refused = RunTool(t.tool, args, root_);
        EXPECT_EQ(refused.code, 2) << refused.err;
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(refused.err.find('\n'), refused.err.size() - 1) << "one line: " << refused.err;
        EXPECT_NE(refused.err.find("unknown option -Data"), std::string::npos) << refused.err;
        EXPECT_FALSE(fs::exists(root_ / "-Data"));
        EXPECT_FALSE(fs::exists(root_ / "--help"));
        EXPECT_FALSE(fs::exists(root_ / "somewhere"));
    }
    // The include checker, a script: its usage is its description.
    const ToolRun helped = RunTool("/usr/bin/python3", {FLOORS_SCRIPT, "--help"}, root_);
    EXPECT_EQ(helped.code, 0) << helped.err;
    EXPECT_NE(helped.out.find("check_floors.py <game folder>"), std::string::npos) << helped.out;
    for (const std::vector<std::string>& before : {std::vector<std::string>{}, {(root_ / "empty").string()}}) {
        std::vector<std::string> args = {FLOORS_SCRIPT};
        args.insert(args.end(), before.begin(), before.end());
        args.push_back("-Data");
        const ToolRun refused = RunTool("/usr/bin/python3", args, root_);
        EXPECT_EQ(refused.code, 2);
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(refused.err, "check_floors.py: unknown option -Data (check_floors.py --help shows the usage)\n");
    }
}

// Where a tool takes only files and folders, a word that begins with '-'
// names none: "-" and "-1" are refused as options and nothing of that name is
// made, also where the tool takes a number in another place (oggmux's frame
// count). A path that only holds such a word is a name like any other, and
// one the tool cannot use ends in one line, never in an abort.
TEST_F(ToolCommandLine, FileToolsTakeNoDashedWordForAName) {
    // A real sound to mux, so that a name the muxer took would be written.
    ASSERT_TRUE(gamegen::SampleGame().Write((root_ / "Data").string()));
    const struct {
        const char* tool;
        const char* name;
        std::vector<std::string> before;  // words before the dashed one
        std::vector<std::string> after = {};
    } tools[] = {
        {IMAGEFIX_TOOL, "imagefix", {}},
        {MIDIFIX_TOOL, "midifix", {}},
        {LIVE2DBLOBS_TOOL, "live2dblobs", {}},
        {MOVIEFIX_TOOL, "moviefix", {}},
        {DATADUMP_TOOL, "datadump", {}},
        {FALLBACKFONT_TOOL, "fallbackfont", {"@/font.ttf"}},
        {SHADERGEN_TOOL, "shadergen", {"@/manifest", "@/templates"}},
        {ARCHIVE_TOOL, "archive", {"pack", "@/Data"}},
        {ARCHIVE_TOOL, "archive", {"extract", "@/a.yelt"}},
        {OGGMUX_TOOL, "oggmux", {"@/Data/SE/Decide.ogg"}},
        {OGGMUX_TOOL, "oggmux", {"@/Data/SE/Decide.ogg"}, {"3"}},
        {OGGMUX_TOOL, "oggmux", {}, {"@/out.ogv", "3"}},
        {"/usr/bin/python3", "check_floors.py", {FLOORS_SCRIPT}},
    };
    const auto path = [&](const std::string& a) { return a.rfind("@/", 0) == 0 ? (root_ / a.substr(2)).string() : a; };
    for (const auto& t : tools)
        for (const std::string word : {"-1", "-"}) {
            std::string shown = t.name;
            for (const std::string& a : t.before) shown += " " + a;
            shown += " " + word;
            for (const std::string& a : t.after) shown += " " + a;
            SCOPED_TRACE(shown);
            std::vector<std::string> args;
            for (const std::string& a : t.before) args.push_back(path(a));
            args.push_back(word);
            for (const std::string& a : t.after) args.push_back(path(a));
            const ToolRun refused = RunTool(t.tool, args, root_);
            EXPECT_EQ(refused.code, 2) << refused.err;
            EXPECT_EQ(refused.out, "");
            EXPECT_EQ(refused.err.find('\n'), refused.err.size() - 1) << "one line: " << refused.err;
            EXPECT_NE(refused.err.find("unknown option " + word + " "), std::string::npos) << refused.err;
            EXPECT_FALSE(fs::exists(root_ / word));
            fs::remove_all(root_ / word);  // each row finds no file of that name
        }
    // A file that stands where the folder goes, named "./-x".
    std::ofstream(root_ / "-x") << "a file";
    ExpectCases(MIDIFIX_TOOL, root_, {{"midifix onto a file", {"./-x"}, 1, "midifix: cannot create ./-x: "}});
    ExpectCases(IMAGEFIX_TOOL, root_, {{"imagefix onto a file", {"./-x"}, 1, "imagefix: cannot create ./-x: "}});
    ExpectCases(MOVIEFIX_TOOL, root_, {{"moviefix onto a file", {"./-x"}, 1, "moviefix: cannot create ./-x: "}});
    EXPECT_EQ(ReadText(root_ / "-x"), "a file");
    // The include checker reads a folder: a file or nothing by that name is
    // one it cannot read, as is a source that is gone.
    fs::create_directories(root_ / "game" / "base");
    fs::create_symlink(root_ / "nowhere.h", root_ / "game" / "base" / "Gone.h");
    const std::string gone =
        "check_floors.py: cannot read " + (root_ / "game" / "base" / "Gone.h").string() + ": No such file or directory";
    ExpectCases("/usr/bin/python3", root_,
                {
                    {"a file for the folder", {FLOORS_SCRIPT, "./-x"}, 1, "check_floors.py: not a folder: ./-x"},
                    {"no folder of that name", {FLOORS_SCRIPT, "./-y"}, 1, "check_floors.py: no such folder: ./-y"},
                    {"a source that is gone", {FLOORS_SCRIPT, "game"}, 1, gone.c_str()},
                });
    // The blob writer names what it cannot write.
    const std::string folder = "live2dblobs: cannot write " + (root_ / "empty").string() + ": Is a directory";
    ExpectCases(LIVE2DBLOBS_TOOL, root_,
                {
                    {"an empty name", {""}, 1, "live2dblobs: cannot write an output file with an empty name"},
                    {"a folder", {"@/empty"}, 1, folder.c_str()},
                });
}

// An output named through a symbolic link to nothing (the name itself, or a
// folder above it that is not there yet) is refused in one line that names
// it, with exit code 1, and nothing is made where the link points.
TEST_F(ToolCommandLine, OutputsBehindALinkToNothingAreRefused) {
    fs::create_symlink(root_ / "gone", root_ / "link");
    const std::string link = (root_ / "link").string(), below = (root_ / "link" / "deeper").string();
    const std::string itself = ": it is a symbolic link to " + (root_ / "gone").string() + ", which does not exist";
    const std::string above = ": " + link + " is a symbolic link to " + (root_ / "gone").string() + ", which does not exist";
    const std::string intoLink = "gamegen: cannot create " + link + itself,
                      belowLink = "gamegen: cannot create " + below + above,
                      ontoLink = "live2dblobs: cannot write " + link + itself;
    // The fixture writers, the muxer and the archive tool refuse it alike.
    const std::string imagefix = "imagefix: cannot create " + link + itself,
                      midifix = "midifix: cannot create " + below + above,
                      moviefix = "moviefix: cannot create " + link + itself,
                      oggmux = "oggmux: cannot write " + link + itself,
                      packed = "archive: cannot write " + link + itself,
                      extracted = "archive: cannot create " + below + above;
    ASSERT_TRUE(gamegen::SampleGame().Write((root_ / "Data").string()));
    ASSERT_EQ(RunTool(ARCHIVE_TOOL, {"pack", (root_ / "Data").string(), (root_ / "Data.yelt").string()}, root_).code,
              0);
    const std::vector<std::pair<const char*, std::vector<Case>>> tools = {
        {GAMEGEN_TOOL,
         {{"gamegen into the link", {"@/link"}, 1, intoLink.c_str()},
          {"gamegen below the link", {"@/link/deeper"}, 1, belowLink.c_str()}}},
        {LIVE2DBLOBS_TOOL, {{"live2dblobs onto the link", {"@/link"}, 1, ontoLink.c_str()}}},
        {IMAGEFIX_TOOL, {{"imagefix into the link", {"@/link"}, 1, imagefix.c_str()}}},
        {MIDIFIX_TOOL, {{"midifix below the link", {"@/link/deeper"}, 1, midifix.c_str()}}},
        {MOVIEFIX_TOOL, {{"moviefix into the link", {"@/link"}, 1, moviefix.c_str()}}},
        {OGGMUX_TOOL, {{"oggmux onto the link", {"@/Data/SE/Decide.ogg", "@/link"}, 1, oggmux.c_str()}}},
        {ARCHIVE_TOOL,
         {{"archive packed onto the link", {"pack", "@/Data", "@/link"}, 1, packed.c_str()},
          {"archive extracted below the link", {"extract", "@/Data.yelt", "@/link/deeper"}, 1, extracted.c_str()}}},
    };
    for (const auto& [tool, cases] : tools) {
        ExpectCases(tool, root_, cases);
        EXPECT_FALSE(fs::exists(root_ / "gone"));
    }
    // A link to a folder that is there is followed, as any folder's name.
    fs::create_directories(root_ / "real");
    fs::create_symlink(root_ / "real", root_ / "folder");
    const ToolRun made = RunTool(GAMEGEN_TOOL, {(root_ / "folder" / "Data").string()}, root_);
    EXPECT_EQ(made.code, 0) << made.err;
    EXPECT_TRUE(fs::exists(root_ / "real" / "Data" / "BasicData" / "Game.dat"));
}

// A shape whose window the window system cannot make (more than 16384
// pixels a side, the game's size times its magnification), a size the game
// would not take as written or one the sample's messages do not fit is
// refused in one line before anything is written; the largest window that
// can be made and the game's largest size are written.
TEST_F(ToolCommandLine, GameGenRefusesAWindowThatCannotBeMade) {
    ExpectCases(GAMEGEN_TOOL, root_,
                {
                    {"magnified past the bound", {"@/Big", "--magnify", "127"}, 2,
                     "gamegen: a window of 81280x60960 (640x480 magnified 127 times) is more than 16384 pixels a side"},
                    {"a size the game takes as 1920x1440", {"@/Big", "--size", "4000x3000"}, 2,
                     "gamegen: size must be WIDTHxHEIGHT, from 320x240 to 1920x1440: 4000x3000"},
                    {"one side past the game's bound", {"@/Big", "--size", "1920x1441"}, 2, "from 320x240 to 1920x1440"},
                    {"a size past the bound once magnified", {"@/Big", "--size", "1920x1440", "--magnify", "9"}, 2,
                     "a window of 17280x12960"},
                    {"smaller than the messages", {"@/Big", "--size", "160x120"}, 2, "from 320x240 to 1920x1440"},
                });
    EXPECT_FALSE(fs::exists(root_ / "Big"));
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--magnify", "25"}, std::vector<std::string>{"--size", "1920x1440"}}) {
        SCOPED_TRACE(options[1]);
        std::vector<std::string> args = options;
        args.insert(args.begin(), (root_ / "Largest").string());
        const ToolRun largest = RunTool(GAMEGEN_TOOL, args, root_);
        EXPECT_EQ(largest.code, 0) << largest.err;
        EXPECT_TRUE(fs::exists(root_ / "Largest" / "BasicData" / "Game.dat"));
        fs::remove_all(root_ / "Largest");
    }
}

// A file that is not a save is refused in one English line that names it;
// nothing of the game's own message (which speaks of a rename the dump does
// not do) is printed, and the file keeps its name.
TEST_F(ToolCommandLine, DataDumpRefusesANonSaveInOneEnglishLine) {
    ASSERT_TRUE(gamegen::SampleGame().Write((root_ / "Data").string()));
    const fs::path file = root_ / "notes.sav";
    std::ofstream(file) << std::string(4000, 'x');
    const ToolRun run = RunTool(DATADUMP_TOOL, {"--save", file.string(), "--data", (root_ / "Data").string()}, root_);
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("datadump: " + file.string() + ": not a usable save: ", 0), 0u) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    EXPECT_EQ(std::count_if(run.err.begin(), run.err.end(), [](char b) { return (b & 0x80) != 0; }), 0)
        << "in English: " << run.err;
    EXPECT_TRUE(fs::exists(file));
    for (const auto& entry : fs::directory_iterator(root_))
        EXPECT_EQ(entry.path().filename().string().find("notes.sav."), std::string::npos) << entry.path();
}

// The screen options write the game's shape into its basic data; without
// them (or with the sample's own values) the sample is written as it is.
TEST_F(ToolCommandLine, GameGenWritesGamesOfOtherShapes) {
    const auto write = [&](const char* name, std::vector<std::string> options) {
        options.insert(options.begin(), (root_ / name).string());
        const ToolRun run = RunTool(GAMEGEN_TOOL, options, root_);
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(run.err, "");
        return ReadText(root_ / name / "BasicData" / "Game.dat");
    };
    const std::string sample = write("Sample", {});
    EXPECT_EQ(write("SampleShape", {"--magnify", "1", "--fps", "60"}), sample);
    const struct {
        const char* name;
        std::vector<std::string> options;
        int16_t width, height;
        int8_t rate, smooth, sizeFromNumbers, magnification;
    } cases[] = {
        {"Wide", {"--size", "800x600"}, 800, 600, 60, 0, 1, 1},
        {"Small", {"--size", "320x240"}, 320, 240, 60, 0, 1, 1},
        {"Slow", {"--fps", "30", "--smooth", "--magnify", "2"}, 640, 480, 30, 1, 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = write(c.name, c.options);
        std::vector<uint8_t> image(bytes.begin(), bytes.end());
        BasicData data;
        ConstructBasicDataDefaults(data);
        ASSERT_TRUE(ParseBasicData(image, data, false));
        EXPECT_EQ(data.numberSettings[16], c.width);
        EXPECT_EQ(data.numberSettings[17], c.height);
        EXPECT_EQ(data.settingBytes[4], c.rate);
        EXPECT_EQ(data.settingBytes[18], c.smooth);
        EXPECT_EQ(data.settingBytes[21], c.sizeFromNumbers);
        EXPECT_EQ(data.settingBytes[32], c.magnification);
        EXPECT_NE(bytes, sample);
    }
}

// The fixture writer makes the folder it is given and names only the files
// it wrote, each with its true size; without ffmpeg it says so once and the
// Ogg files are still written. Without a folder it writes nothing.
TEST_F(ToolCommandLine, MovieFixWritesWhereItIsToldAndNamesWhatItWrote) {
    ExpectCases(MOVIEFIX_TOOL, root_,
                {
                    {"below a file", {"@/plain/movies"}, 1, "moviefix: cannot create "},
                    {"unknown option", {"--bogus"}, 2, "unknown option --bogus"},
                    {"two folders", {"@/a", "@/b"}, 2, "one folder at a time"},
                });
    const ToolRun bare = RunTool(MOVIEFIX_TOOL, {}, root_);
    EXPECT_EQ(bare.code, 2);
    EXPECT_EQ(bare.out, "");
    EXPECT_EQ(bare.err.rfind("usage: moviefix FOLDER", 0), 0u) << bare.err;
    for (const auto& entry : fs::directory_iterator(root_))
        EXPECT_NE(entry.path().extension(), ".ogv") << "written without being asked: " << entry.path();

    // Each line of the output: a file that is there, and its size.
    auto expectWritten = [](const std::string& out) {
        std::istringstream lines(out);
        std::string line;
        std::vector<std::string> names;
        while (std::getline(lines, line)) {
            std::istringstream words(line);
            std::string path, unit;
            uintmax_t bytes = 0;
            words >> path >> bytes >> unit;
            EXPECT_EQ(unit, "bytes") << line;
            EXPECT_TRUE(fs::exists(path)) << line;
            if (fs::exists(path)) {
                EXPECT_EQ(fs::file_size(path), bytes) << line;
            }
            names.push_back(fs::path(path).filename().string());
        }
        return names;
    };
    const fs::path movies = root_ / "new" / "movies";
    const ToolRun noFfmpeg = RunTool(MOVIEFIX_TOOL, {movies.string()}, root_, "/nonexistent");
    EXPECT_EQ(noFfmpeg.code, 0) << noFfmpeg.err;
    EXPECT_EQ(noFfmpeg.err, "moviefix: the ffmpeg program is not installed: the clip.* containers are not made\n");
    const std::vector<std::string> ogg = expectWritten(noFfmpeg.out);
    EXPECT_NE(std::find(ogg.begin(), ogg.end(), "rate30_key1.ogv"), ogg.end());
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(movies)) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, ogg.size()) << "every file written is named, and only those";

    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
    const ToolRun withFfmpeg = RunTool(MOVIEFIX_TOOL, {(root_ / "all").string()}, root_);
    EXPECT_EQ(withFfmpeg.code, 0) << withFfmpeg.err;
    EXPECT_EQ(withFfmpeg.err, "");
    const std::vector<std::string> all = expectWritten(withFfmpeg.out);
    for (const char* clip : {"clip.mpg", "clip.avi", "clip.asf", "clip.mp4", "channels.mpg", "resize.mpg", "resize.mp4", "channels.mp3"})
        EXPECT_NE(std::find(all.begin(), all.end(), clip), all.end()) << clip;
}

// The image fixture writer makes the folder it is given; a fixture it cannot
// make or write is named with its path, with the reason (the TIFF library's
// own words among them) in the same one line.
TEST_F(ToolCommandLine, ImageFixMakesItsFolderAndNamesAFailedFileWithItsPath) {
    // A folder that is not empty where the TIFF writer keeps its scratch file.
    fs::create_directories(root_ / "blocked" / "imagefix_strips.tif" / "x");
    fs::create_directories(root_ / "taken" / "bmp24_bottomup.bmp");
    const std::string belowAFile = "imagefix: cannot create " + (root_ / "plain" / "images").string() + ": ";
    const std::string refused =
        "imagefix: cannot make " + (root_ / "blocked" / "tiff_strips.tif").string() + ": TIFFOpen: ";
    const std::string taken = "imagefix: cannot write " + (root_ / "taken" / "bmp24_bottomup.bmp").string() + ": ";
    ExpectCases(IMAGEFIX_TOOL, root_,
                {
                    {"below a file", {"@/plain/images"}, 1, belowAFile.c_str()},
                    {"the TIFF library refuses", {"@/blocked"}, 1, refused.c_str()},
                    {"a folder where a fixture goes", {"@/taken"}, 1, taken.c_str()},
                    {"no folder", {}, 2, "usage: imagefix <output folder>"},
                    {"an option", {"--bogus"}, 2, "imagefix: unknown option --bogus"},
                });
    const ToolRun made = RunTool(IMAGEFIX_TOOL, {(root_ / "new" / "images").string()}, root_);
    EXPECT_EQ(made.code, 0) << made.err;
    EXPECT_EQ(made.err, "");
    EXPECT_TRUE(fs::exists(root_ / "new" / "images" / "tiff_jpeg.tif"));
    EXPECT_GT(fs::file_size(root_ / "new" / "images" / "png_grey8.png"), 0u);
}

// The archive tool extracts into a folder that is not there yet, making it
// and the folders above it, as the fixture writers do; where no folder can be
// made it names the folder and why, in one line.
TEST_F(ToolCommandLine, ArchiveExtractMakesItsFolder) {
    fs::create_directories(root_ / "source");
    std::ofstream(root_ / "source" / "a.txt", std::ios::binary) << "top level";
    const std::string archive = (root_ / "a.yelt").string();
    ASSERT_EQ(RunTool(ARCHIVE_TOOL, {"pack", (root_ / "source").string(), archive}, root_).code, 0);
    for (const char* folder : {"okdir", "new/deeper"}) {
        SCOPED_TRACE(folder);
        const ToolRun made = RunTool(ARCHIVE_TOOL, {"extract", archive, folder}, root_);
        EXPECT_EQ(made.code, 0) << made.err;
        EXPECT_EQ(made.err, "");
        EXPECT_EQ(ReadText(root_ / folder / "a.txt"), "top level");
    }
    const std::string belowAFile = "archive: cannot create " + (root_ / "plain" / "out").string() + ": ",
                      ontoAFile = "archive: cannot create " + (root_ / "plain").string() + ": ";
    ExpectCases(ARCHIVE_TOOL, root_,
                {
                    {"below a file", {"extract", "@/a.yelt", "@/plain/out"}, 1, belowAFile.c_str()},
                    {"onto a file", {"extract", "@/a.yelt", "@/plain"}, 1, ontoAFile.c_str()},
                });
    EXPECT_EQ(ReadText(root_ / "plain"), "a file");
}

// The Ogg muxer names the file at fault and says why in one line: a file
// that is missing or cannot be read is not taken for one without Ogg pages.
TEST_F(ToolCommandLine, OggMuxSaysWhichFileFailedAndWhy) {
    ASSERT_TRUE(gamegen::SampleGame().Write((root_ / "Data").string()));
    const std::string ogg = (root_ / "Data" / "SE" / "Decide.ogg").string();
    ASSERT_TRUE(fs::exists(ogg));
    const std::string missing = "oggmux: cannot read " + (root_ / "none.ogg").string() + ": No such file or directory";
    const std::string folder = "oggmux: cannot read " + (root_ / "empty").string() + ": it is a folder";
    const std::string notOgg = "oggmux: no Ogg pages in " + (root_ / "plain").string() + ": it is not an Ogg file";
    const std::string unwritable = "oggmux: cannot write " + (root_ / "plain" / "out.ogv").string() + ": ";
    ExpectCases(OGGMUX_TOOL, root_,
                {
                    {"a missing file", {"@/none.ogg", "@/out.ogv"}, 1, missing.c_str()},
                    {"a folder", {"@/empty", "@/out.ogv"}, 1, folder.c_str()},
                    {"a file that is not Ogg", {"@/plain", "@/out.ogv"}, 1, notOgg.c_str()},
                    {"an output below a file", {ogg, "@/plain/out.ogv"}, 1, unwritable.c_str()},
                    {"no frames", {ogg, "@/out.ogv", "0"}, 2, "oggmux: FRAMES is a count of at least 1, not 0"},
                    {"one word", {ogg}, 2, "usage: oggmux VORBIS.ogg OUT.ogv [FRAMES]"},
                });
    const ToolRun made = RunTool(OGGMUX_TOOL, {ogg, (root_ / "movie.ogv").string(), "12"}, root_);
    EXPECT_EQ(made.code, 0) << made.err;
    EXPECT_EQ(made.err, "");
    EXPECT_EQ(ReadText(root_ / "movie.ogv").rfind("OggS", 0), 0u);
}

// run.sh takes the game folder as the user gave it: a relative one is found
// from the folder the user is in, not from the repository's.
TEST_F(ToolCommandLine, RunScriptFindsARelativeGameFolderFromWhereItIsGiven) {
    fs::create_directories(root_ / "games" / "mine");
    const ToolRun relative = RunTool("/bin/bash", {GAME_FOLDER_SCRIPT, "games/mine"}, root_);
    EXPECT_EQ(relative.code, 0) << relative.err;
    EXPECT_EQ(relative.out, fs::canonical(root_ / "games" / "mine").string() + "\n");
    const ToolRun absolute = RunTool("/bin/bash", {GAME_FOLDER_SCRIPT, (root_ / "games/mine").string()}, root_ / "games");
    EXPECT_EQ(absolute.out, relative.out);
    const ToolRun missing = RunTool("/bin/bash", {GAME_FOLDER_SCRIPT, "games/none"}, root_);
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "run.sh: no such game folder: games/none\n");
}

}  // namespace
