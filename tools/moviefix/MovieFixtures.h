// Movie fixtures: Theora pictures that carry their own index, optionally
// with a Vorbis track, and a Vorbis-only file. Every picture shows its index
// in binary as 16 x 16 luma blocks (white = 1, black = 0, bit 0 first, rows of
// picture-width / 16 blocks from the top-left of the picture) over a flat
// colour; the coded area outside the picture is a different flat colour.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace MovieFix {

inline constexpr int kBlock = 16;
// The flat colour under the index blocks, and the colour of the padding.
inline constexpr int kBackY = 120, kBackU = 100, kBackV = 170;
inline constexpr int kPadY = 200, kPadU = 60, kPadV = 60;
inline constexpr int kWhiteY = 235, kBlackY = 16;

struct MovieRecipe {
    int frames = 20;
    unsigned fpsNumerator = 30;
    unsigned fpsDenominator = 1;
    int keyInterval = 8;
    int codedWidth = 64;  // multiples of 16
    int codedHeight = 64;
    int pictureWidth = 64;
    int pictureHeight = 64;
    int pictureX = 0;
    int pictureY = 0;
    int chroma = 420;  // 420, 422 or 444
    std::vector<int> leftOut;  // frame numbers that get no picture
    // Granule positions of the frames from jumpAt on are jumpBy higher.
    int jumpAt = -1;
    int64_t jumpBy = 0;
    bool onePacketPerPage = false;
    bool vorbis = false;
    double audioSeconds = 0;  // length of the Vorbis track; 0 = as long as the pictures
    // The track's first seconds at three times its level (0.3 in place of
    // 0.1), so that a listener can tell where each play of it begins.
    double audioHeadSeconds = 0;
    // The Vorbis comment and setup headers after the first picture's page, as
    // a writer that orders every page by time may place them.
    bool audioHeadersAfterFirstPicture = false;
    int quality = 48;
};

// Blocks drawn per picture: enough bits for the frame count.
int IndexBits(const MovieRecipe& recipe);
std::vector<uint8_t> MakeTheoraMovie(const MovieRecipe& recipe);
// Recomputes the checksum of every page after a test has changed bytes.
void FixPageChecksums(std::vector<uint8_t>& bytes);
// One second of quiet sound at 8000 Hz.
std::vector<uint8_t> MakeVorbisOnly();

// Starts a program (no shell) with its output thrown away; true when it
// exits with 0.
bool RunProgram(std::vector<std::string> args);

// The same index pictures in the other containers the program plays, made by
// the ffmpeg program: MPEG-1 in an MPEG program stream (".mpg"), MPEG-4 Part 2
// in AVI (".avi"), Windows Media Video 8 in ASF (".asf") and H.264 (MPEG-4
// Part 2 without that encoder) in MPEG-4 (".mp4"); the extension of `name`
// picks the container. The path of the file written into `folder`, or ""
// when ffmpeg is missing or cannot make it. Only the picture fields, the
// frame count, the rate and the key interval of the recipe count.
std::string MakeContainerMovie(const std::string& folder, const std::string& name, const MovieRecipe& recipe);
// One name per container, as MakeContainerMovie takes them.
const std::vector<std::string>& ContainerMovieNames();

// Movies whose streams change midway, as a damaged or pieced-together file
// has them: three pieces made by the ffmpeg program from the thirds of the
// recipe's index pictures (its picture fields, frame count, rate and key
// interval count), joined in one file, with a 440 Hz tone at 22050 Hz where
// the container has sound.
//   "channels.mpg": MPEG-1 with MPEG audio in a program stream; the tone has
//       two channels, then one, then two again.
//   "resize.mpg": the same with a one-channel tone; the middle third's
//       pictures are twice as wide and high (each pixel doubled).
//   "resize.mp4": H.264 in MPEG-4, no sound, the pictures as in resize.mpg.
//   "channels.mp3": MPEG audio only, the tone of channels.mpg.
// The path written into `folder`, or "" when ffmpeg or its encoder is missing.
std::string MakeSwitchingMovie(const std::string& folder, const std::string& name, const MovieRecipe& recipe);
// One name per such movie, as MakeSwitchingMovie takes them.
const std::vector<std::string>& SwitchingMovieNames();

// A stereo 16-bit FLAC stream of 48,000 Hz in four frames of constant
// sound: three of 4,096 samples, then one of 65,535 samples whose header
// states `oddRate` samples a second (48,000 makes an ordinary file; 2 or 10
// make a frame that a resampler to the stream's rate would grow tens of
// thousands of times over). About a hundred bytes.
std::vector<uint8_t> MakeOddRateFlac(int oddRate);
// That sound in a file named `name` in `folder`: ".flac" the stream as it is;
// ".mp4" and ".avi" its frames copied beside 16 tiny MPEG-4 pictures at ten a
// second (made by the ffmpeg program). The path, or "" when it cannot be made.
std::string MakeOddRateFile(const std::string& folder, const std::string& name, int oddRate);

struct Fixture {
    std::string name;
    MovieRecipe recipe;
    std::vector<uint8_t> bytes;
};
// The standard set; each is also written to folder/<name>.ogv when the
// folder is not empty.
std::vector<Fixture> MakeAllFixtures(const std::string& folder);

}  // namespace MovieFix
