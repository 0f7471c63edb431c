// Prints what the game's readers read, as JSON:
//   datadump <data folder>
//   datadump --save FILE [--data FOLDER] [--as-game]
// A wrong command line, a folder without game data or a data file the
// readers cannot read whole ends with one line on stderr saying what is
// wrong, and a non-zero exit code: 2 for the command line, 1 for the data.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Source/Library/Main/DxLog.h"
#include "tools/datadump/DataDump.h"
#include "tools/datadump/SaveDump.h"
#include "tools/ToolUsage.h"

namespace {

constexpr const char UsageText[] =
    "usage: datadump <data folder>\n"
    "       datadump --save FILE [--data FOLDER] [--as-game]\n"
    "\n"
    "The first form reads a game's data folder through the game's own readers\n"
    "and prints what they read as JSON. The second reads one save file (the\n"
    "game's data folder from --data, else the current folder); a save the\n"
    "reader refuses ends with one line that names the file and why, and exit\n"
    "code 1.\n"
    "Character positions (x, y) are in half tiles; realX and realY are in\n"
    "quarter pixels. The file keeps its name unless --as-game asks for the\n"
    "game's renames.\n";

int Fail(int code, const std::string& line) {
    std::fprintf(stderr, "datadump: %s\n", line.c_str());
    return code;
}

int CommandLineError(const std::string& line) { return Fail(2, line + " (datadump --help shows the usage)"); }

// The game's data lies below its basic-data file; a folder without it holds
// nothing the readers could show.
std::string NoDataReason(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (!fs::exists(folder, error)) return "no such folder: " + folder;
    if (!fs::is_directory(folder, error)) return "not a folder: " + folder;
    if (!fs::is_regular_file(fs::path(folder) / "BasicData" / "Game.dat", error))
        return "no game data in " + folder + " (it has no BasicData/Game.dat)";
    return std::string();
}

// The save form's words after --save: the file, --data FOLDER, --as-game.
int DumpSave(const std::vector<std::string>& args) {
    std::string file, data;
    bool asGame = false, dataGiven = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--data") {
            if (i + 1 >= args.size()) return CommandLineError("--data needs a folder");
            data = args[++i];
            dataGiven = true;
        } else if (arg == "--as-game") {
            asGame = true;
        } else if (file.empty()) {
            file = arg;
        } else {
            return CommandLineError("one save file at a time: " + arg);
        }
    }
    if (file.empty()) return CommandLineError("--save needs a save file");
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return Fail(1, "no such save file: " + file);
    const std::string reason = NoDataReason(dataGiven ? data : ".");
    if (!reason.empty()) return Fail(1, dataGiven ? reason : reason + "; give the game's data folder with --data");
    const datadump::SaveDumpResult result = datadump::DumpSaveFile(file, data, asGame);
    // A refusal is one line, as the tool's other refusals.
    if (!result.read) return Fail(1, file + ": not a usable save: " + result.why);
    std::fwrite(result.json.data(), 1, result.json.size(), stdout);
    return 0;
}

// The first word the command line cannot take as an option or as the value
// of one, wherever it stands; empty when every option is known. A mistyped
// option after the folder is named as such, not taken for a second folder.
std::string UnknownOption(const std::vector<std::string>& args) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--data") {
            ++i;  // its folder, whatever its name
        } else if (arg != "--save" && arg != "--as-game" && tools::LooksLikeOption(arg.c_str())) {
            return arg;
        }
    }
    return std::string();
}

}  // namespace

int main(int argc, char** argv) {
    // A dump leaves nothing behind in the current folder.
    VoDov::SetLogEnabled(0);
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (tools::AsksForHelp(argc, argv)) {
        std::fputs(UsageText, stdout);
        return 0;
    }
    if (args.empty()) {
        std::fputs(UsageText, stderr);
        return 2;
    }
    const std::string unknown = UnknownOption(args);
    if (!unknown.empty()) return CommandLineError("unknown option " + unknown);
    if (args[0] == "--save") return DumpSave(std::vector<std::string>(args.begin() + 1, args.end()));
    for (const std::string& arg : args) {
        if (arg == "--save") return CommandLineError("--save comes first: datadump --save FILE");
        if (arg == "--data" || arg == "--as-game") return CommandLineError(arg + " goes with --save FILE");
    }
    if (args.size() > 1) return CommandLineError("one data folder at a time: " + args[1]);
    const std::string reason = NoDataReason(args[0]);
    if (!reason.empty()) return Fail(1, reason);
    // A file the readers cannot read whole fails the dump: half a game shown
    // as JSON would pass for the whole.
    const datadump::GameDump dump = datadump::LoadDataFolder(args[0], true);
    if (!dump.problems.empty()) {
        std::string folder = args[0];
        if (folder.back() != '/') folder += '/';
        const datadump::DataProblem& first = dump.problems.front();
        std::string line = folder + first.file + ": " + first.what;
        if (dump.problems.size() > 1)
            line += " (and " + std::to_string(dump.problems.size() - 1) + " more file" +
                    (dump.problems.size() > 2 ? "s" : "") + " with problems)";
        return Fail(1, line);
    }
    std::string json = datadump::ToJson(dump);
    std::fwrite(json.data(), 1, json.size(), stdout);
    return 0;
}
