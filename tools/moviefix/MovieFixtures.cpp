/*
 * Makes test movies and sounds: Ogg files with Theora and Vorbis through the libraries in memory,
 * other containers by running ffmpeg on raw files, and a FLAC stream put together bit by bit.
 * Paint draws the frame number into each picture as black and white blocks, for the Theora and the
 * ffmpeg movies alike. The Ogg encoders return pages with their times, and merging by time
 * interleaves pictures and sound. The makers that run ffmpeg need it on the search path, keep
 * intermediate files beside the result and return an empty string on failure.
 */
#include "MovieFixtures.h"

#include <ogg/ogg.h>
#include <theora/theoraenc.h>
#include <vorbis/vorbisenc.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace MovieFix {

namespace {

// One whole Ogg page and the time in seconds taken from its granule position, which AppendMerged
// sorts by.
struct TimedPage {
    double time;
    std::vector<uint8_t> bytes;
};

// An ogg_page only points into the stream state's memory, which later calls on the stream reuse,
// so the bytes are copied out at once.
void Append(std::vector<uint8_t>& out, const ogg_page& page) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

std::vector<uint8_t> PageBytes(const ogg_page& page) {
    std::vector<uint8_t> out;
    Append(out, page);
    return out;
}

}  // namespace

// The fewest bits, but at least one, that number all frames: 100 frames need 7, since 64 is too
// few and 128 enough. Paint draws one block for each bit.
int IndexBits(const MovieRecipe& recipe) {
    int bits = 1;
    while ((1 << bits) < recipe.frames) ++bits;
    return bits;
}

namespace {

// Fills the coded frame: padding colour, then the picture with its index blocks.
void Paint(th_ycbcr_buffer planes, const MovieRecipe& recipe, int index) {
    // Shifts from a chroma sample to its luma pixel: none for 4:4:4, across only for 4:2:2, both
    // ways for 4:2:0.
    const int cx = recipe.chroma == 444 ? 0 : 1;
    const int cy = recipe.chroma == 420 ? 1 : 0;
    for (int p = 0; p < 3; ++p) {
        const int pad = p == 0 ? kPadY : (p == 1 ? kPadU : kPadV);
        const int back = p == 0 ? kBackY : (p == 1 ? kBackU : kBackV);
        const int sx = p == 0 ? 0 : cx, sy = p == 0 ? 0 : cy;
        for (int y = 0; y < planes[p].height; ++y)
            for (int x = 0; x < planes[p].width; ++x) {
                // The picture rectangle is given in luma pixels, so chroma positions are scaled up
                // before the test. With 4:2:0 and pictureX 4, chroma column 2 is the first one
                // inside.
                const int lx = x << sx, ly = y << sy;
                const bool inside = lx >= recipe.pictureX && lx < recipe.pictureX + recipe.pictureWidth &&
                                    ly >= recipe.pictureY && ly < recipe.pictureY + recipe.pictureHeight;
                planes[p].data[y * planes[p].stride + x] = static_cast<unsigned char>(inside ? back : pad);
            }
    }
    // Only whole blocks count. A picture smaller than one block gives a product of 0, so the loop
    // below does not run and never divides by zero columns.
    const int columns = recipe.pictureWidth / kBlock;
    const int rows = recipe.pictureHeight / kBlock;
    for (int bit = 0; bit < std::min(IndexBits(recipe), columns * rows); ++bit) {
        // Bit 0 is the top left block, and the rest follow to the right and then down. Frame 5
        // (binary 101) starts white, black, white. Only luma is written, so the blocks keep the
        // background's chroma.
        const int value = (index >> bit) & 1 ? kWhiteY : kBlackY;
        const int x0 = recipe.pictureX + (bit % columns) * kBlock;
        const int y0 = recipe.pictureY + (bit / columns) * kBlock;
        for (int y = y0; y < y0 + kBlock; ++y)
            for (int x = x0; x < x0 + kBlock; ++x)
                planes[0].data[y * planes[0].stride + x] = static_cast<unsigned char>(value);
    }
}

// Encodes the recipe's pictures into the caller's stream, which must be initialised already.
// Header pages are appended to `headers`; the data pages are returned with their times, so the
// caller can place sound between them.
std::vector<TimedPage> VideoPages(const MovieRecipe& recipe, std::vector<uint8_t>& headers, ogg_stream_state& os) {
    th_info info;
    th_info_init(&info);
    info.frame_width = static_cast<ogg_uint32_t>(recipe.codedWidth);
    info.frame_height = static_cast<ogg_uint32_t>(recipe.codedHeight);
    info.pic_width = static_cast<ogg_uint32_t>(recipe.pictureWidth);
    info.pic_height = static_cast<ogg_uint32_t>(recipe.pictureHeight);
    info.pic_x = static_cast<ogg_uint32_t>(recipe.pictureX);
    info.pic_y = static_cast<ogg_uint32_t>(recipe.pictureY);
    info.fps_numerator = recipe.fpsNumerator;
    info.fps_denominator = recipe.fpsDenominator;
    info.aspect_numerator = info.aspect_denominator = 1;
    info.colorspace = TH_CS_UNSPECIFIED;
    info.pixel_fmt = recipe.chroma == 444 ? TH_PF_444 : (recipe.chroma == 422 ? TH_PF_422 : TH_PF_420);
    // With the target bitrate at 0 the encoder works to this quality instead.
    info.quality = recipe.quality;
    info.target_bitrate = 0;
    // Room for the frames left out between keyframes.
    info.keyframe_granule_shift = 8;
    th_enc_ctx* encoder = th_encode_alloc(&info);
    if (encoder == nullptr) throw std::runtime_error("theora encoder refused the settings");
    // The control call takes the address of a 32-bit value. It is the longest distance between
    // keyframes, so 1 makes every frame a keyframe.
    ogg_uint32_t interval = static_cast<ogg_uint32_t>(recipe.keyInterval);
    th_encode_ctl(encoder, TH_ENCCTL_SET_KEYFRAME_FREQUENCY_FORCE, &interval, sizeof(interval));

    th_comment comment;
    th_comment_init(&comment);
    ogg_packet packet;
    ogg_page page;
    bool first = true;
    while (th_encode_flushheader(encoder, &comment, &packet) > 0) {
        ogg_stream_packetin(&os, &packet);
        if (first) {  // the beginning-of-stream page holds the first header alone
            while (ogg_stream_flush(&os, &page) > 0) Append(headers, page);
            first = false;
        }
    }
    th_comment_clear(&comment);
    // The first picture starts a page of its own.
    while (ogg_stream_flush(&os, &page) > 0) Append(headers, page);

    // Theora's coded sizes are multiples of 16, so halving them leaves no remainder.
    const int cw = recipe.chroma == 444 ? recipe.codedWidth : recipe.codedWidth / 2;
    const int ch = recipe.chroma == 420 ? recipe.codedHeight / 2 : recipe.codedHeight;
    std::vector<unsigned char> y(size_t(recipe.codedWidth) * recipe.codedHeight), u(size_t(cw) * ch), v(size_t(cw) * ch);
    th_ycbcr_buffer planes;
    // The planes only borrow the three vectors, which must therefore outlive the encoding loop.
    // The stride equals the width, so rows follow each other without a gap.
    planes[0] = {recipe.codedWidth, recipe.codedHeight, recipe.codedWidth, y.data()};
    planes[1] = {cw, ch, cw, u.data()};
    planes[2] = {cw, ch, cw, v.data()};

    // Left-out frames never reach the encoder, which sees one unbroken run of pictures. The gaps
    // exist only in the granule positions set below.
    std::vector<int> shown;
    for (int f = 0; f < recipe.frames; ++f)
        if (std::find(recipe.leftOut.begin(), recipe.leftOut.end(), f) == recipe.leftOut.end()) shown.push_back(f);

    std::vector<TimedPage> pages;
    // Without `flush` only filled pages come out; with it, whatever is waiting does too. A page on
    // which no packet ends has granule position -1 and gets time 0, so the merge takes it as soon
    // as it is reached.
    const auto takePages = [&](bool flush) {
        while ((flush ? ogg_stream_flush(&os, &page) : ogg_stream_pageout(&os, &page)) > 0) {
            const ogg_int64_t granule = ogg_page_granulepos(&page);
            const double time = granule >= 0 ? th_granule_time(encoder, granule) : 0.0;
            pages.push_back(TimedPage{time, PageBytes(page)});
        }
    };
    int64_t lastKey = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
        // The number drawn is the recipe's own, without the jump applied below, so picture and
        // time stamp can be told apart.
        Paint(planes, recipe, shown[i]);
        if (th_encode_ycbcr_in(encoder, planes) != 0) throw std::runtime_error("theora encoder refused a frame");
        // The encoder is told with the last picture that no more follow, which marks the final
        // packet as the end of the stream.
        while (th_encode_packetout(encoder, i + 1 == shown.size() ? 1 : 0, &packet) > 0) {
            // Granule positions of the frames as numbered with the gaps: the
            // keyframe's number + 1 above the shift, the distance below it.
            int64_t frame = shown[i];
            // From frame jumpAt on, the numbers move by jumpBy: with 10 and 100, frame 10 is
            // stamped as 110. A negative jumpAt switches this off.
            if (recipe.jumpAt >= 0 && frame >= recipe.jumpAt) frame += recipe.jumpBy;
            if (th_packet_iskeyframe(&packet) == 1) lastKey = frame;
            // Replaces the encoder's own position, which knows nothing of gaps. With keyframe 9,
            // frame 13 gets (10 << 8) | 4 = 2564. The distance has eight bits, so a frame can lie
            // at most 255 numbers after its keyframe, gaps included.
            packet.granulepos = ((lastKey + 1) << info.keyframe_granule_shift) | (frame - lastKey);
            ogg_stream_packetin(&os, &packet);
            takePages(recipe.onePacketPerPage);
        }
    }
    // The last pages must be taken before the encoder is freed, because it turns their granule
    // positions into times.
    takePages(true);
    th_encode_free(encoder);
    th_info_clear(&info);
    return pages;
}

// Encodes a mono sine as Vorbis, louder for the first `headSeconds`. The first header page and the
// other header pages come back separately, since in a movie the Theora headers go between them.
std::vector<TimedPage> AudioPages(double seconds, std::vector<uint8_t>& bosPage, std::vector<uint8_t>& headers,
                                  ogg_stream_state& os, double headSeconds = 0) {
    const long rate = 8000;
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, 1, rate, 0.1f) != 0) throw std::runtime_error("vorbis encoder refused");
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block vb;
    vorbis_block_init(&vd, &vb);
    ogg_packet id, comments, code;
    vorbis_analysis_headerout(&vd, &vc, &id, &comments, &code);
    ogg_page page;
    // Vorbis in Ogg wants the identification header alone on the first page. The other two headers
    // are flushed as well, so that the sound starts on a new page.
    ogg_stream_packetin(&os, &id);
    while (ogg_stream_flush(&os, &page) > 0) Append(bosPage, page);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &code);
    while (ogg_stream_flush(&os, &page) > 0) Append(headers, page);

    std::vector<TimedPage> pages;
    const long total = static_cast<long>(seconds * rate);
    const long head = static_cast<long>(headSeconds * rate);
    long written = 0;
    bool ended = false;
    // Feeds up to 1024 samples a round. One second is 8000 samples: seven full rounds, one of 832,
    // then a round with nothing left that closes the stream.
    while (!ended) {
        const long n = std::min<long>(1024, total - written);
        if (n > 0) {
            float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
            for (long i = 0; i < n; ++i) {
                // The phase follows the overall sample number, so the wave runs on smoothly from
                // chunk to chunk. A step of 0.05 radians at 8000 samples a second is about 64 Hz.
                const float level = written + i < head ? 0.3f : 0.1f;
                buffer[0][i] = level * static_cast<float>(std::sin(double(written + i) * 0.05));
            }
            vorbis_analysis_wrote(&vd, static_cast<int>(n));
            written += n;
        } else {
            // Announcing zero samples tells the encoder that the sound is over; it then hands out
            // its remaining blocks, the last marked as the end.
            vorbis_analysis_wrote(&vd, 0);
        }
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet) == 1) {
                ogg_stream_packetin(&os, &packet);
                while (ogg_stream_pageout(&os, &page) > 0) {
                    // A Vorbis granule position counts samples up to the end of the page, so
                    // dividing by the rate gives seconds.
                    pages.push_back(TimedPage{double(ogg_page_granulepos(&page)) / rate, PageBytes(page)});
                    if (ogg_page_eos(&page)) ended = true;
                }
            }
        }
        if (n <= 0) {
            while (ogg_stream_flush(&os, &page) > 0) {
                pages.push_back(TimedPage{double(ogg_page_granulepos(&page)) / rate, PageBytes(page)});
                ended = true;
            }
            // Set even when no page was waiting, as no further round could bring one.
            ended = true;
        }
    }
    // Taken down in reverse order of setup: the block uses the encoder state, and the state uses
    // the info.
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return pages;
}

// Merges two lists that are each in time order already, and keeps the order within each. At equal
// times `a` goes first: a at 0.04 and 0.08 with b at 0.04 gives a, b, a. Either list may be empty.
void AppendMerged(std::vector<uint8_t>& out, const std::vector<TimedPage>& a, const std::vector<TimedPage>& b) {
    size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        const bool takeA = j >= b.size() || (i < a.size() && a[i].time <= b[j].time);
        const TimedPage& p = takeA ? a[i++] : b[j++];
        out.insert(out.end(), p.bytes.begin(), p.bytes.end());
    }
}

}  // namespace

// Encodes each stream completely on its own first, then puts the file together from the finished
// pages.
std::vector<uint8_t> MakeTheoraMovie(const MovieRecipe& recipe) {
    ogg_stream_state video, audio;
    // The two serial numbers must differ, as a reader tells the streams of one file apart by them.
    ogg_stream_init(&video, 0x7E0A);
    ogg_stream_init(&audio, 0x50B0);
    std::vector<uint8_t> videoHeaders, audioBos, audioHeaders;
    std::vector<TimedPage> videoPages = VideoPages(recipe, videoHeaders, video);
    std::vector<TimedPage> audioPages;
    if (recipe.vorbis)
        audioPages = AudioPages(recipe.audioSeconds > 0
                                    ? recipe.audioSeconds
                                    : double(recipe.frames) * recipe.fpsDenominator / recipe.fpsNumerator,
                                audioBos, audioHeaders, audio, recipe.audioHeadSeconds);
    // The Theora beginning-of-stream page, then Vorbis's, then the other
    // header pages (the Vorbis ones after the first picture's page when the
    // recipe says so), then the data pages by time.
    std::vector<uint8_t> out;
    // videoHeaders holds the Theora BOS page first, then its other headers.
    const size_t bosLength = size_t(videoHeaders[26]) + 27;
    // An Ogg page is 27 fixed bytes, a table whose length is in byte 26, and a body as long as the
    // table's entries add up to. Theora's first header has 42 bytes, so its page is 27 + 1 + 42 =
    // 70 bytes long.
    size_t bodyLength = 0;
    for (size_t s = 0; s < videoHeaders[26]; ++s) bodyLength += videoHeaders[27 + s];
    const size_t firstPage = bosLength + bodyLength;
    // Ogg requires the first pages of all streams ahead of any other page, so the Vorbis one is
    // slipped in after the first Theora page. Without sound it is empty and adds nothing.
    out.insert(out.end(), videoHeaders.begin(), videoHeaders.begin() + long(firstPage));
    out.insert(out.end(), audioBos.begin(), audioBos.end());
    out.insert(out.end(), videoHeaders.begin() + long(firstPage), videoHeaders.end());
    // Counts the picture pages already written, so that the merge does not write them twice.
    size_t videoFrom = 0;
    if (recipe.audioHeadersAfterFirstPicture && !videoPages.empty()) {
        out.insert(out.end(), videoPages[0].bytes.begin(), videoPages[0].bytes.end());
        videoFrom = 1;
    }
    out.insert(out.end(), audioHeaders.begin(), audioHeaders.end());
    AppendMerged(out, std::vector<TimedPage>(videoPages.begin() + long(videoFrom), videoPages.end()), audioPages);
    // This frees the streams' own buffers; the pages in `out` are copies.
    ogg_stream_clear(&video);
    ogg_stream_clear(&audio);
    return out;
}

// Sets every page's checksum anew after bytes have been changed in place. The walk relies on the
// page headers being intact, and stops at the first spot that does not hold a complete page,
// leaving the rest as it is.
void FixPageChecksums(std::vector<uint8_t>& bytes) {
    size_t at = 0;
    while (at + 27 <= bytes.size() && std::memcmp(&bytes[at], "OggS", 4) == 0) {
        const size_t segments = bytes[at + 26];
        if (at + 27 + segments > bytes.size()) return;
        size_t body = 0;
        for (size_t s = 0; s < segments; ++s) body += bytes[at + 27 + s];
        if (at + 27 + segments + body > bytes.size()) return;
        // The page only points into `bytes`, so the library writes the checksum straight into the
        // caller's data.
        ogg_page page;
        page.header = &bytes[at];
        page.header_len = long(27 + segments);
        page.body = &bytes[at + 27 + segments];
        page.body_len = long(body);
        ogg_page_checksum_set(&page);
        at += 27 + segments + body;
    }
}

// One second of sound without a video stream. An empty second list makes the merge a plain copy in
// order.
std::vector<uint8_t> MakeVorbisOnly() {
    ogg_stream_state audio;
    ogg_stream_init(&audio, 0x50B0);
    std::vector<uint8_t> bos, headers, out;
    const std::vector<TimedPage> pages = AudioPages(1.0, bos, headers, audio);
    out = bos;
    out.insert(out.end(), headers.begin(), headers.end());
    AppendMerged(out, pages, {});
    ogg_stream_clear(&audio);
    return out;
}

// Runs a program, waits for it, and returns true only if it exits by itself with code 0. `args`
// must hold at least the program's name, which is looked up on the search path. No shell is
// involved, so spaces and quotes in paths need no escaping.
bool RunProgram(std::vector<std::string> args) {
    std::vector<char*> argv;
    // The pointers lead into `args`, which is a copy of its own because the call wants writable
    // strings. The list must end with a null pointer.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The program's output and error text are both dropped; only the exit code counts.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    // The error comes back as the result and not through errno.
    const int r = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (r != 0) return false;
    int status = 0;
    // A signal can interrupt the wait before the child has ended, in which case it is simply
    // waited for again.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

namespace {

// The recipe's pictures `first` to `end` - 1 as raw 4:2:0 frames of the coded
// size, painted as the Theora ones are, each pixel `scale` times along and
// down.
bool WriteRawPictures(const std::string& path, const MovieRecipe& recipe, int first, int end, int scale) {
    const int w = recipe.codedWidth, h = recipe.codedHeight;
    std::vector<unsigned char> y(static_cast<size_t>(w) * h), u(static_cast<size_t>(w / 2) * (h / 2)), v(u.size());
    th_ycbcr_buffer planes = {{w, h, w, y.data()}, {w / 2, h / 2, w / 2, u.data()}, {w / 2, h / 2, w / 2, v.data()}};
    // The planes above are 4:2:0 whatever the recipe says. Paint takes its chroma shifts from the
    // recipe, so it gets a copy that agrees with the planes.
    MovieRecipe flat = recipe;
    flat.chroma = 420;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    std::vector<unsigned char> row;
    for (int frame = first; frame < end; ++frame) {
        Paint(planes, flat, frame);
        for (int p = 0; p < 3; ++p) {
            const th_img_plane& plane = planes[p];
            row.resize(static_cast<size_t>(plane.width) * scale);
            for (int r = 0; r < plane.height; ++r) {
                // With scale 2, columns 0 and 1 both show sample 0. Each row is then written
                // twice, and since all three planes grow alike the frame stays 4:2:0.
                for (int x = 0; x < plane.width * scale; ++x) row[x] = plane.data[r * plane.stride + x / scale];
                for (int copy = 0; copy < scale; ++copy) std::fwrite(row.data(), 1, row.size(), file);
            }
        }
    }
    return std::fclose(file) == 0;
}

// A 440 Hz tone at half scale, one channel of 16-bit samples.
bool WriteTone(const std::string& path, double seconds, int rate) {
    // Rounded to the nearest sample, so a piece's length in seconds is kept to within half a
    // sample.
    std::vector<int16_t> tone(static_cast<size_t>(std::lround(seconds * rate)));
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<int16_t>(16000 * std::sin(2 * M_PI * 440 * static_cast<double>(i) / rate));
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    std::fwrite(tone.data(), sizeof tone[0], tone.size(), file);
    return std::fclose(file) == 0;
}

// A file that cannot be opened gives an empty vector, the same as an empty file;
// MakeSwitchingMovie takes both as a failure.
std::vector<uint8_t> ReadWhole(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return bytes;
    unsigned char chunk[65536];
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(file);
    return bytes;
}

}  // namespace

const std::vector<std::string>& SwitchingMovieNames() {
    static const std::vector<std::string> names = {"channels.mpg", "resize.mpg", "resize.mp4", "channels.mp3"};
    return names;
}

// Makes a file whose format changes on the way. The recipe's frames are split into three pieces,
// the middle one is encoded with twice the picture size or with one channel instead of two, and
// the results are joined. Returns the path, or an empty string for an unknown name, for fewer than
// three frames (each piece needs one) or when a step fails.
std::string MakeSwitchingMovie(const std::string& folder, const std::string& name, const MovieRecipe& recipe) {
    const auto known = SwitchingMovieNames();
    if (std::find(known.begin(), known.end(), name) == known.end() || recipe.frames < 3) return "";
    const bool resize = name.rfind("resize", 0) == 0;
    const std::string extension = name.substr(name.find_last_of('.') + 1);
    const double rate = static_cast<double>(recipe.fpsNumerator) / recipe.fpsDenominator;
    constexpr int ToneRate = 22050;
    const std::string base = folder + "/" + name;
    std::vector<std::string> temporary;
    std::vector<uint8_t> joined;
    bool made = true;
    for (int piece = 0; piece < 3 && made; ++piece) {
        // Each piece ends where the next begins, so no frame is lost to rounding: 100 frames split
        // into 0 to 32, 33 to 65 and 66 to 99.
        const int first = recipe.frames * piece / 3, end = recipe.frames * (piece + 1) / 3;
        const int scale = resize && piece == 1 ? 2 : 1;
        const std::string raw = base + "." + std::to_string(piece) + ".yuv";
        const std::string tone = base + "." + std::to_string(piece) + ".pcm";
        const std::string out = base + "." + std::to_string(piece) + ".part";
        // Listed before they are made, so that the cleanup at the end also finds what a failed
        // step left behind.
        temporary.insert(temporary.end(), {raw, tone, out});
        const std::string size =
            std::to_string(recipe.codedWidth * scale) + "x" + std::to_string(recipe.codedHeight * scale);
        const std::string fps = std::to_string(recipe.fpsNumerator) + "/" + std::to_string(recipe.fpsDenominator);
        std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
        const std::vector<std::string> video = {"-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", size, "-framerate",
                                                fps, "-i", raw};
        const std::vector<std::string> sound = {"-f", "s16le", "-ar", std::to_string(ToneRate), "-ac", "1", "-i", tone};
        const std::string channels = name.rfind("channels", 0) == 0 && piece != 1 ? "2" : "1";
        // The mp3 has no pictures and the mp4 no sound, so the input that is not needed counts as
        // made without being written.
        made = (extension == "mp3" || WriteRawPictures(raw, recipe, first, end, scale)) &&
               (extension == "mp4" || WriteTone(tone, (end - first) / rate, ToneRate));
        if (!made) break;
        if (extension == "mpg") {
            // Each piece's times go on from the one before, after the
            // half second a program stream's first stamps usually leave. The
            // first piece's pictures are stamped a frame after its start (the
            // decoding stamps come first); the others' are placed after them.
            args.insert(args.end(), video.begin(), video.end());
            args.insert(args.end(), sound.begin(), sound.end());
            // At 25 frames a second, a second piece that starts at frame 33 is placed at 0.5 + 34
            // / 25 = 1.86 seconds, and the first piece at 0.5.
            args.insert(args.end(), {"-ac", channels, "-c:v", "mpeg1video", "-q:v", "2", "-g",
                                     std::to_string(recipe.keyInterval), "-c:a", "mp2", "-b:a", "64k",
                                     "-output_ts_offset", std::to_string(0.5 + (first + (piece > 0 ? 1 : 0)) / rate), "-f", "mpeg", out});
        } else if (extension == "mp4") {
            // Bare H.264 pieces: each brings its own sequence header.
            args.insert(args.end(), video.begin(), video.end());
            // Without B-frames the pictures are stored in the order they are shown. The bare
            // stream carries no container times, so the frame rate is given again when the pieces
            // are wrapped.
            args.insert(args.end(), {"-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-pix_fmt", "yuv420p",
                                     "-bf", "0", "-g", std::to_string(recipe.keyInterval), "-f", "h264", out});
        } else {
            // The sound is MPEG audio layer II, although the finished file's name ends in mp3.
            args.insert(args.end(), sound.begin(), sound.end());
            args.insert(args.end(), {"-ac", channels, "-c:a", "mp2", "-b:a", "64k", "-f", "mp2", out});
        }
        made = RunProgram(args);
        const std::vector<uint8_t> bytes = ReadWhole(out);
        // An output file with nothing in it is a failure too, even after exit code 0.
        made = made && !bytes.empty();
        joined.insert(joined.end(), bytes.begin(), bytes.end());
    }
    if (made) {
        // The pieces one after the other, as a file pieced together has them.
        const std::string whole = extension == "mp4" ? base + ".h264" : base;
        // For the mp4 the joined file is only a step on the way; for the others it is already the
        // result and must stay.
        if (extension == "mp4") temporary.push_back(whole);
        FILE* file = std::fopen(whole.c_str(), "wb");
        made = file != nullptr && std::fwrite(joined.data(), 1, joined.size(), file) == joined.size();
        // Closing comes first in the condition, so the file is closed even when the write failed.
        if (file != nullptr) made = std::fclose(file) == 0 && made;
        if (made && extension == "mp4") {
            // Into one MPEG-4 file as they stand.
            made = RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-framerate",
                               std::to_string(recipe.fpsNumerator) + "/" + std::to_string(recipe.fpsDenominator),
                               "-f", "h264", "-i", whole, "-c", "copy", "-f", "mp4", base});
        }
    }
    for (const std::string& path : temporary) std::remove(path.c_str());
    // A result that is only partly written is removed, so a failure leaves no file under the final
    // name.
    if (!made) std::remove(base.c_str());
    return made ? base : "";
}

const std::vector<std::string>& ContainerMovieNames() {
    static const std::vector<std::string> names = {"clip.mpg", "clip.avi", "clip.asf", "clip.mp4"};
    return names;
}

// Writes the recipe's pictures to a raw file once, then tries the container's codecs in turn until
// ffmpeg succeeds with one. Returns the path of the movie, which has no sound, or an empty string.
std::string MakeContainerMovie(const std::string& folder, const std::string& name, const MovieRecipe& recipe) {
    const std::string extension = name.substr(name.find_last_of('.') + 1);
    struct Container {
        const char* extension;
        const char* format;
        std::vector<const char*> codecs;  // tried in order
    };
    static const Container containers[] = {
        {"mpg", "mpeg", {"mpeg1video"}},
        {"avi", "avi", {"mpeg4"}},
        {"asf", "asf", {"wmv2"}},
        {"mp4", "mp4", {"libx264", "mpeg4"}},
    };
    const Container* container = nullptr;
    for (const Container& c : containers)
        if (extension == c.extension) container = &c;
    // An unknown extension ends here, before any file has been written.
    if (container == nullptr) return "";

    const int w = recipe.codedWidth, h = recipe.codedHeight;
    const std::string raw = folder + "/" + name + ".yuv";
    if (!WriteRawPictures(raw, recipe, 0, recipe.frames, 1)) return "";

    const std::string out = folder + "/" + name;
    bool made = false;
    for (const char* codec : container->codecs) {
        std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt",
                                         "yuv420p", "-s", std::to_string(w) + "x" + std::to_string(h), "-framerate",
                                         std::to_string(recipe.fpsNumerator) + "/" +
                                             std::to_string(recipe.fpsDenominator),
                                         "-i", raw, "-an", "-c:v", codec, "-g", std::to_string(recipe.keyInterval)};
        // The H.264 encoder is steered by a rate factor, the others by a fixed quantiser scale, so
        // each gets the option it understands.
        if (std::strcmp(codec, "libx264") == 0)
            args.insert(args.end(), {"-preset", "veryfast", "-crf", "10", "-pix_fmt", "yuv420p"});
        else
            args.insert(args.end(), {"-q:v", "2"});
        // The overwrite option given above lets a second codec replace what a failed first one
        // left under this name.
        args.insert(args.end(), {"-f", container->format, out});
        made = RunProgram(args);
        if (made) break;
    }
    std::remove(raw.c_str());
    return made ? out : "";
}

namespace {

// Bits written most significant first.
class BitWriter {
public:
    // Writes the low `bits` bits of `value`, from the highest down, and starts a new byte whenever
    // the last one is full. On an empty writer Put(5, 3) gives A0 (hex), and Put(1, 1) after it
    // turns that into B0. Bits not yet written are zero.
    void Put(uint64_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            if (used_ == 0) bytes_.push_back(0);
            if ((value >> i) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> used_);
            used_ = (used_ + 1) % 8;
        }
    }
    std::vector<uint8_t>& Bytes() { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    // Bits already taken in the last byte, 0 to 7; 0 means that the next bit opens a new byte.
    int used_ = 0;
};

// The checksum of a FLAC frame header: polynomial 0x07, start value 0, highest bit first.
uint8_t Crc8(const uint8_t* p, size_t n) {
    uint8_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b) crc = static_cast<uint8_t>(crc & 0x80 ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

// The same scheme with 16 bits and polynomial 0x8005, which FLAC uses over a whole frame.
uint16_t Crc16(const uint8_t* p, size_t n) {
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= static_cast<uint16_t>(p[i] << 8);
        for (int b = 0; b < 8; ++b) crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x8005 : crc << 1);
    }
    return crc;
}

// One frame of a variable-blocksize stream: two channels of constant sound.
void AppendFlacFrame(std::vector<uint8_t>& out, uint32_t firstSample, int samples, int rate, int16_t level) {
    std::vector<uint8_t> frame = {0xFF, 0xF9};
    // Block size: 16 bits at the header's end. Rate: from the stream
    // information, 48 kHz, or 16 bits in Hz at the header's end.
    const int rateCode = rate == 0 ? 0 : rate == 48000 ? 10 : 13;
    // The upper half announces the 16-bit block size, the lower half the rate: 70 (hex) for the
    // stream's own, 7A for 48 kHz, 7D for a rate written out below.
    frame.push_back(static_cast<uint8_t>(0x70 | rateCode));
    frame.push_back(0x18);  // two independent channels, 16 bits a sample
    // The first sample's number, coded as UTF-8 codes a character.
    if (firstSample < 0x80) {
        frame.push_back(static_cast<uint8_t>(firstSample));
    } else {
        // The three-byte form holds 16 bits and is the proper one from 0x800 up. The caller's
        // numbers 4096, 8192 and 12288 fit; 12288 (0x3000) becomes E3 80 80.
        frame.push_back(static_cast<uint8_t>(0xE0 | (firstSample >> 12)));
        frame.push_back(static_cast<uint8_t>(0x80 | ((firstSample >> 6) & 0x3F)));
        frame.push_back(static_cast<uint8_t>(0x80 | (firstSample & 0x3F)));
    }
    // The size is stored less one, so 4096 goes out as 0F FF and 65535 as FF FE.
    frame.push_back(static_cast<uint8_t>((samples - 1) >> 8));
    frame.push_back(static_cast<uint8_t>(samples - 1));
    if (rateCode == 13) {
        // The field has 16 bits, so a rate above 65535 Hz does not fit.
        frame.push_back(static_cast<uint8_t>(rate >> 8));
        frame.push_back(static_cast<uint8_t>(rate));
    }
    // This checksum covers every header byte before it, so it must come after the optional rate.
    frame.push_back(Crc8(frame.data(), frame.size()));
    for (int channel = 0; channel < 2; ++channel) {
        frame.push_back(0x00);  // a constant subframe
        // A constant subframe stores a single sample for the whole block, so even the frame of
        // 65535 samples takes only 20 bytes.
        frame.push_back(static_cast<uint8_t>(static_cast<uint16_t>(level) >> 8));
        frame.push_back(static_cast<uint8_t>(level));
    }
    // Covers the whole frame so far, the header's own checksum included.
    const uint16_t crc = Crc16(frame.data(), frame.size());
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    frame.push_back(static_cast<uint8_t>(crc));
    out.insert(out.end(), frame.begin(), frame.end());
}

}  // namespace

// A FLAC stream that announces 48 kHz and holds three frames of 4096 samples at that rate, then
// one of 65535 whose own header names `oddRate`. For an `oddRate` of 0 the last frame refers to
// the stream's rate as well.
std::vector<uint8_t> MakeOddRateFlac(int oddRate) {
    constexpr int Rate = 48000, Short = 4096, Long = 65535;
    std::vector<uint8_t> out = {'f', 'L', 'a', 'C', 0x80, 0, 0, 34};  // the last (and only) block: 34 bytes
    // The field widths below add up to 272 bits, exactly the 34 bytes announced, so the last byte
    // is full and needs no padding.
    BitWriter info;
    info.Put(Short, 16);  // least and most samples a frame
    info.Put(Long, 16);
    info.Put(0, 24);  // frame sizes unknown
    info.Put(0, 24);
    info.Put(Rate, 20);
    // Channels and bits per sample are both stored less one.
    info.Put(2 - 1, 3);
    info.Put(16 - 1, 5);
    // 3 * 4096 + 65535 = 77823 samples in all.
    info.Put(3 * Short + Long, 36);
    info.Put(0, 64);  // no checksum of the sound
    info.Put(0, 64);
    out.insert(out.end(), info.Bytes().begin(), info.Bytes().end());
    for (int i = 0; i < 3; ++i) AppendFlacFrame(out, static_cast<uint32_t>(i * Short), Short, 0, 2000);
    // Starts at sample 12288, right where the three short frames end.
    AppendFlacFrame(out, 3 * Short, Long, oddRate, 2000);
    return out;
}

// Writes the odd-rate stream as a bare .flac, or lets ffmpeg wrap it into an mp4 or avi beside a
// small grey picture track. Returns the path, or an empty string on failure.
std::string MakeOddRateFile(const std::string& folder, const std::string& name, int oddRate) {
    const std::string extension = name.substr(name.find_last_of('.') + 1);
    const std::string out = folder + "/" + name;
    const std::vector<uint8_t> flac = MakeOddRateFlac(oddRate);
    const std::string flacPath = extension == "flac" ? out : out + ".flac";
    {
        // The braces around this end the stream's life, so the file is closed and complete before
        // ffmpeg reads it.
        std::ofstream file(flacPath, std::ios::binary);
        file.write(reinterpret_cast<const char*>(flac.data()), static_cast<std::streamsize>(flac.size()));
        if (!file) return "";
    }
    if (extension == "flac") return out;
    if (extension != "mp4" && extension != "avi") return "";
    // The sound is copied and not encoded again, so the frame headers with the odd rate reach the
    // container as built. The 16 grey pictures at 10 a second last 1.6 seconds.
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                     "color=c=gray:s=16x16:r=10", "-i", flacPath, "-map", "0:v", "-map", "1:a",
                                     "-frames:v", "16", "-c:v", "mpeg4", "-q:v", "10", "-c:a", "copy", "-strict", "-2"};
    // The odd frame's length at its own rate would have the AVI writer fill
    // hours of empty chunks: there the frames are numbered instead.
    if (extension == "avi") args.insert(args.end(), {"-bsf:a", "setts=ts=N"});
    // The extension doubles as ffmpeg's name for the container format.
    args.insert(args.end(), {"-f", extension, out});
    const bool made = RunProgram(args);
    std::remove(flacPath.c_str());
    return made ? out : "";
}

// Builds the Ogg movies, each with the recipe it was made from, and also writes them as .ogv files
// when `folder` is not empty. The returned list is the same either way.
std::vector<Fixture> MakeAllFixtures(const std::string& folder) {
    std::vector<Fixture> all;
    const auto add = [&](const std::string& name, const MovieRecipe& recipe) {
        all.push_back(Fixture{name, recipe, MakeTheoraMovie(recipe)});
    };
    // One recipe is reused and set back to its defaults between fixtures, so that no setting
    // carries over to the next.
    MovieRecipe s;
    s.frames = 30, s.keyInterval = 1;
    add("rate30_key1", s);
    s = MovieRecipe{};
    s.frames = 100, s.fpsNumerator = 30000, s.fpsDenominator = 1001, s.keyInterval = 8;
    add("ntsc_key8", s);
    s = MovieRecipe{};
    s.frames = 100, s.fpsNumerator = 25, s.keyInterval = 64;
    add("pal_key64", s);
    s = MovieRecipe{};
    // 45 of the 50 frames are encoded, one to a page. Leaving out 10 to 12 puts frame 13 four
    // frame times after frame 9.
    s.frames = 50, s.keyInterval = 8, s.onePacketPerPage = true, s.leftOut = {2, 10, 11, 12, 40};
    add("gaps", s);
    s = MovieRecipe{};
    // The 100 x 100 picture lies off centre in the coded frame: 4 pixels of padding on the left
    // and 8 on the right, 6 above and 6 below.
    s.codedWidth = s.codedHeight = 112, s.pictureWidth = s.pictureHeight = 100, s.pictureX = 4, s.pictureY = 6;
    add("offset", s);
    s = MovieRecipe{};
    s.chroma = 422;
    add("chroma422", s);
    // Not set back first, so this differs from the fixture before it in the chroma format alone.
    s.chroma = 444;
    add("chroma444", s);
    s = MovieRecipe{};
    s.frames = 30, s.vorbis = true;
    add("with_vorbis", s);
    // Cut inside the pictures (the headers take most of the first half).
    s = MovieRecipe{};
    s.frames = 100, s.onePacketPerPage = true;
    Fixture cut{"cut", s, MakeTheoraMovie(s)};
    // Keeps the first three quarters of the bytes without regard to page borders, so the last page
    // may be incomplete.
    cut.bytes.resize(cut.bytes.size() * 3 / 4);
    all.push_back(cut);
    // There are no pictures here, so the recipe stored with it is just the default one and does
    // not describe the bytes.
    all.push_back(Fixture{"vorbis_only", MovieRecipe{}, MakeVorbisOnly()});
    if (!folder.empty()) {
        for (const Fixture& f : all) {
            const std::string path = folder + "/" + f.name + ".ogv";
            if (FILE* file = std::fopen(path.c_str(), "wb")) {
                std::fwrite(f.bytes.data(), 1, f.bytes.size(), file);
                std::fclose(file);
            }
        }
    }
    return all;
}

}  // namespace MovieFix
