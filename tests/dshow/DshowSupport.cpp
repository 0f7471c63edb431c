/*
 * Supplies the renderer and graph tests with media types, a clock, movies and a way to tell which
 * frame a renderer holds. The frame number travels as light and dark blocks: WriteSources paints
 * them into raw pictures, Fixture has ffmpeg encode those, and ShownIndex samples the blocks again
 * from the renderer's buffer. Block size, position and brightness on the writing side must
 * therefore agree with the sample points and threshold on the reading side. Movies are made on
 * demand below one folder per process, and each result is remembered under a lock, failures
 * included.
 */
#include "DshowSupport.h"

#include <algorithm>
#include <cstring>

namespace DshowTest {

using namespace Platform;

// clrUsed goes into the header while colours sets how many palette entries really follow it, so a
// test can let the two disagree.
VoDov::D_CMediaType VideoType(const GUID& subtype, int32_t width, int32_t height, uint32_t clrUsed, size_t colours) {
    VoDov::D_CMediaType t;
    t.majortype = MEDIATYPE_Video;
    t.subtype = subtype;
    t.formattype = FORMAT_VideoInfo;
    std::vector<uint8_t> block(sizeof(VIDEOINFOHEADER) + colours * 4);
    VIDEOINFOHEADER info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biClrUsed = clrUsed;
    std::memcpy(block.data(), &info, sizeof info);
    for (size_t i = 0; i < colours; ++i) {
        // Entry i gets blue i + 1, so neighbouring entries differ and entry 0 is not plain zero;
        // at i = 255 the value wraps to 0. The fourth byte keeps the vector's zero.
        block[sizeof info + i * 4 + 0] = static_cast<uint8_t>(i + 1);  // blue
        block[sizeof info + i * 4 + 1] = 0x22;
        block[sizeof info + i * 4 + 2] = 0x33;
    }
    t.SetFormat(block.data(), static_cast<DWORD>(block.size()));
    return t;
}

}  // namespace DshowTest

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "MovieFixtures.h"
#include "Source/Library/Main/Windows/DxMovieRender.h"

namespace DshowTest {

// Leaves now_ alone: a thread that sleeps and reads the clock again sees the same time until the
// test advances it.
void ManualClock::Sleep(DWORD milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

ManualClock& TestClock() {
    // Allocated and never deleted, so that no static destructor ends the clock at exit while a
    // thread still holds it.
    static ManualClock* const clock = new ManualClock;
    return *clock;
}

std::string ScratchFolder() {
    static const std::string folder = [] {
        std::string f = std::string(VODOV_TEST_BINARY_DIR) + "/dshow_" + std::to_string(getpid());
        // Process ids are reused, so a folder left by an earlier run may carry this name; it is
        // emptied once, on the first call.
        std::filesystem::remove_all(f);
        std::filesystem::create_directories(f);
        return f;
    }();
    return folder;
}

// The condition is tested before the deadline, so it runs at least once even with zero seconds.
// The bound is checked only between calls and cannot interrupt a condition that blocks.
bool WaitFor(const std::function<bool()>& done, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

namespace {

void WriteSources(const std::string& folder) {
    std::vector<uint8_t> frames;
    frames.reserve(size_t{FixtureWidth} * FixtureHeight * 3 * FixtureFrames);
    for (int f = 0; f < FixtureFrames; ++f)
        for (int y = 0; y < FixtureHeight; ++y)
            for (int x = 0; x < FixtureWidth; ++x) {
                const int block = x / 16;
                const bool top = y < 16;
                // Block number = bit number, lowest bit at the left. Frame 13 is binary 1101, so
                // blocks 0, 2 and 3 get 235 and the others 60; below the top 16 rows everything is
                // 128.
                const uint8_t v = top ? ((f >> block) & 1 ? 235 : 60) : 128;
                frames.push_back(v);
                frames.push_back(static_cast<uint8_t>(v / 2));
                frames.push_back(static_cast<uint8_t>(255 - v));
            }
    // The temporary stream closes at the end of the statement, so the file is complete before
    // ffmpeg opens it.
    std::ofstream(folder + "/frames.rgb", std::ios::binary)
        .write(reinterpret_cast<const char*>(frames.data()), static_cast<std::streamsize>(frames.size()));
    std::vector<int16_t> tone(44100 * 2);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<int16_t>(16000 * std::sin(2 * M_PI * 440 * static_cast<double>(i) / 44100));
    std::ofstream(folder + "/tone.raw", std::ios::binary)
        .write(reinterpret_cast<const char*>(tone.data()), static_cast<std::streamsize>(tone.size() * 2));
}

}  // namespace

// The lock is held while ffmpeg runs, so a second thread asking for the same movie waits for it
// instead of encoding over it. An empty result is remembered too, and a missing encoder is not
// tried again.
std::string Fixture(const std::string& name) {
    static std::mutex mutex;
    static std::map<std::string, std::string> made;
    std::lock_guard<std::mutex> guard(mutex);
    if (auto it = made.find(name); it != made.end()) return it->second;
    const std::string folder = ScratchFolder() + "/fixtures";
    if (!std::filesystem::exists(folder + "/frames.rgb")) {
        std::filesystem::create_directories(folder);
        WriteSources(folder);
    }
    const std::string out = folder + "/" + name;
    // The picture input shared by most branches. Order matters to ffmpeg: options apply to the
    // next file named, so a branch appends the tone input first and the output options last.
    std::vector<std::string> args = {"ffmpeg",
                                     "-nostdin",
                                     "-v",
                                     "error",
                                     "-y",
                                     "-f",
                                     "rawvideo",
                                     "-pix_fmt",
                                     "rgb24",
                                     "-s",
                                     std::to_string(FixtureWidth) + "x" + std::to_string(FixtureHeight),
                                     "-r",
                                     std::to_string(FixtureRate),
                                     "-i",
                                     folder + "/frames.rgb"};
    const std::vector<std::string> tone = {"-f", "s16le", "-ar", "44100", "-ac", "1", "-i", folder + "/tone.raw"};
    // Prefix and extension take nine characters, so a longer name leaves a kind: "h264_30.mp4"
    // gives "30". Kinds other than "ntsc" run at 30 frames a second.
    if (name.rfind("h264_", 0) == 0 && name.size() > 9 && name.substr(name.size() - 4) == ".mp4") {
        // The media framework's own: H.264 with AAC in MPEG-4 at a chosen
        // rate (and size: odd sizes need 4:4:4 sampling); the track cut to
        // the pictures, or for "short" to 1.2 seconds of their 1.67.
        const std::string kind = name.substr(5, name.size() - 9);
        const std::string rate = kind == "ntsc" ? "30000/1001" : "30";
        const size_t rateAt = std::find(args.begin(), args.end(), "-r") - args.begin() + 1;
        args[rateAt] = rate;
        // Placed ahead of the tone's own -i, this limits the tone alone and leaves the pictures at
        // full length.
        if (kind == "short") args.insert(args.end(), {"-t", "1.2"});
        args.insert(args.end(), tone.begin(), tone.end());
        if (kind == "odd") args.insert(args.end(), {"-vf", "scale=641:361:flags=neighbor", "-pix_fmt", "yuv444p"});
        else args.insert(args.end(), {"-pix_fmt", "yuv420p"});
        args.insert(args.end(), {"-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-g", "10", "-c:a", "aac"});
        // Ends the file with the pictures, cutting the two-second tone. For "short" it would cut
        // the pictures down to the 1.2 seconds of tone instead.
        if (kind != "short") args.push_back("-shortest");
        args.insert(args.end(), {"-f", "mp4", out});
    } else if (name == "tone.m4a" || name == "tone.flac" || name == "tone.aac" || name == "tone.wma") {
        // "tone.aac" is bare ADTS frames: no container states its length.
        args = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
        args.insert(args.end(), tone.begin(), tone.end());
        const std::string kind = name.substr(5);
        const std::string codec = kind == "flac" ? "flac" : kind == "wma" ? "wmav2" : "aac";
        const std::string container = kind == "flac" ? "flac" : kind == "wma" ? "asf" : kind == "aac" ? "adts" : "ipod";
        args.insert(args.end(), {"-c:a", codec, "-f", container, out});
    } else if (name == "mpeg1.mpg") {
        args.insert(args.end(), tone.begin(), tone.end());
        args.insert(args.end(), {"-c:v", "mpeg1video", "-q:v", "2", "-c:a", "mp2", "-b:a", "128k", "-f", "mpeg", out});
    } else if (name == "mpeg4.avi") {
        args.insert(args.end(), tone.begin(), tone.end());
        // With -g 10 a key frame comes at least every ten pictures, so a seek to frame 27 has to
        // decode only a few pictures before its target.
        args.insert(args.end(), {"-c:v", "mpeg4", "-q:v", "2", "-g", "10", "-c:a", "pcm_s16le", "-f", "avi", out});
    } else if (name == "wmv2.asf" || name == "mpeg4.mp4" || name == "mpeg2.m2v" || name == "mpeg4.mkv") {
        // Other containers of the system's own (and one it lacks).
        const std::string codec = name == "wmv2.asf" ? "wmv2" : name == "mpeg2.m2v" ? "mpeg2video" : "mpeg4";
        const std::string container = name == "wmv2.asf"    ? "asf"
                                      : name == "mpeg4.mp4" ? "mp4"
                                      : name == "mpeg2.m2v" ? "mpeg2video"
                                                            : "matroska";
        // The tone is not added here: these movies have no sound.
        args.insert(args.end(), {"-c:v", codec, "-q:v", "2", "-g", "10", "-f", container, out});
    } else if (name == "huge.mp4" || name == "wide.mp4") {
        // Two grey pictures of 8192 x 8192 (or 8192 x 4096): about 200 KB
        // that decode to hundreds of MiB.
        const std::string size = name == "huge.mp4" ? "8192x8192" : "8192x4096";
        args = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=gray:s=" + size + ":r=5",
                "-frames:v", "2", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-f", "mp4", out};
    } else if (name == "audio_only.avi") {
        args = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
        args.insert(args.end(), tone.begin(), tone.end());
        args.insert(args.end(), {"-c:a", "pcm_s16le", "-f", "avi", out});
    } else if (name.rfind("raw_", 0) == 0 && name.size() > 8) {
        // "raw_bgr24.avi" gives the pixel format "bgr24"; the last three letters serve directly as
        // ffmpeg's container name.
        const std::string format = name.substr(4, name.size() - 8);
        // AVI cannot hold RGB565: that one goes into the MPEG-4 family's container.
        const std::string container = name.substr(name.size() - 3);
        args.insert(args.end(), {"-c:v", "rawvideo", "-pix_fmt", format, "-f", container, out});
    } else {
        return made[name] = "";
    }
    return made[name] = MovieFix::RunProgram(args) && std::filesystem::exists(out) ? out : "";
}

// Has its own lock, cache and folder, apart from Fixture's, and likewise remembers an empty
// result.
std::string SwitchingFixture(const std::string& name) {
    static std::mutex mutex;
    static std::map<std::string, std::string> made;
    std::lock_guard<std::mutex> guard(mutex);
    if (auto it = made.find(name); it != made.end()) return it->second;
    MovieFix::MovieRecipe recipe;
    recipe.codedWidth = recipe.pictureWidth = FixtureWidth;
    recipe.codedHeight = recipe.pictureHeight = FixtureHeight;
    recipe.frames = FixtureFrames;
    recipe.fpsNumerator = FixtureRate;
    recipe.keyInterval = 10;
    const std::string folder = ScratchFolder() + "/switching";
    std::filesystem::create_directories(folder);
    return made[name] = MovieFix::MakeSwitchingMovie(folder, name, recipe);
}

int ShownIndex(VoDov::D_CMovieRender* r) {
    using namespace VoDov;
    // Held until the return, so that all eight samples come from one frame.
    D_CAutoLock lock(&r->frameLock);
    if (r->frameBuffer == nullptr) return -1;
    int index = 0;
    for (int bit = 0; bit < 8; ++bit) {
        // The middle of each block, x = 8, 24 up to 120, keeps clear of edges that lossy coding or
        // scaling blurs.
        const int x = bit * 16 + 8, y = 8;
        const uint8_t* row = r->frameBuffer + static_cast<ptrdiff_t>(y) * r->pitch;
        int red = 0;
        switch (r->formatIndex) {
            case MOVIERENDER_RGB24: red = row[x * 3 + 2]; break;
            case MOVIERENDER_RGB565: {
                const int v = row[x * 2] | (row[x * 2 + 1] << 8);
                // Red is the top five bits; shifting back by 3 restores the scale with the low
                // bits lost, so 235 is stored as 29 and read as 232.
                red = (v >> 11) << 3;
                break;
            }
            case MOVIERENDER_RGB555: {
                const int v = row[x * 2] | (row[x * 2 + 1] << 8);
                // The mask drops the unused top bit, which would otherwise add to red.
                red = ((v >> 10) & 31) << 3;
                break;
            }
            case MOVIERENDER_RGB8: red = r->palette[row[x]][2]; break;
            // Every other layout, the YUV ones included, is read as four bytes a pixel with red
            // third.
            default: red = row[x * 4 + 2]; break;
        }
        // Lies about midway between the painted 60 and 235, leaving some 85 levels either way for
        // coding and conversion losses.
        if (red > 150) index |= 1 << bit;
    }
    return index;
}

}  // namespace DshowTest
