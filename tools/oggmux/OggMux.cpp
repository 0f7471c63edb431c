// oggmux VORBIS.ogg OUT.ogv [FRAMES]
// Writes OUT.ogv: a Theora track of FRAMES grey 16x16 frames (default 10)
// and the Vorbis track of VORBIS.ogg: both streams' headers first (Theora's
// first page leading), then the data pages of the two interleaved. A failure
// ends with one line on stderr that names the file and says why, and exit
// code 1; a wrong command line with exit code 2.
#include <ogg/ogg.h>
#include <theora/theoraenc.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "tools/ToolUsage.h"

namespace {

void WritePage(std::ofstream& out, const ogg_page& page) {
    out.write(reinterpret_cast<const char*>(page.header), page.header_len);
    out.write(reinterpret_cast<const char*>(page.body), page.body_len);
}

struct Page {
    std::vector<unsigned char> bytes;
};

int Fail(const std::string& line) {
    std::fprintf(stderr, "oggmux: %s\n", line.c_str());
    return 1;
}

// The whole file; false with the reason when it cannot be read.
bool ReadWhole(const char* path, std::vector<char>& data, std::string& why) {
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = std::strerror(errno != 0 ? errno : ENOENT);
        return false;
    }
    data.assign(std::istreambuf_iterator<char>(in), {});
    if (in.bad()) {
        why = std::strerror(errno != 0 ? errno : EIO);
        return false;
    }
    return true;
}

std::vector<Page> ReadPages(const std::vector<char>& data) {
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(data.size()));
    std::memcpy(buffer, data.data(), data.size());
    ogg_sync_wrote(&sync, static_cast<long>(data.size()));
    std::vector<Page> pages;
    ogg_page page;
    while (ogg_sync_pageout(&sync, &page) == 1) {
        Page p;
        p.bytes.assign(page.header, page.header + page.header_len);
        p.bytes.insert(p.bytes.end(), page.body, page.body + page.body_len);
        pages.push_back(std::move(p));
    }
    ogg_sync_clear(&sync);
    return pages;
}

}  // namespace

int main(int argc, char** argv) {
    const char usage[] = "usage: oggmux VORBIS.ogg OUT.ogv [FRAMES]\n";
    // FRAMES, the third word, is the only number: a dashed word elsewhere
    // would name a file.
    if (const int code = tools::CheckPlainArguments("oggmux", usage, argc, argv, 3); code >= 0) return code;
    if (argc < 3 || argc > 4) {
        std::fputs(usage, stderr);
        return 2;
    }
    int frames = 10;
    if (argc > 3) {
        char* end = nullptr;
        const long asked = std::strtol(argv[3], &end, 10);
        if (end == argv[3] || *end != '\0' || asked < 1 || asked > INT_MAX) {
            std::fprintf(stderr, "oggmux: FRAMES is a count of at least 1, not %s\n", argv[3]);
            return 2;
        }
        frames = static_cast<int>(asked);
    }
    std::vector<char> data;
    std::string why;
    // An output behind a link to nothing would be made wherever the link points.
    if (const std::string link = tools::DanglingLinkIn(argv[2]); !link.empty())
        return Fail(std::string("cannot write ") + argv[2] + ": " + link);
    if (std::filesystem::is_directory(argv[1])) return Fail(std::string("cannot read ") + argv[1] + ": it is a folder");
    if (!ReadWhole(argv[1], data, why)) return Fail(std::string("cannot read ") + argv[1] + ": " + why);
    std::vector<Page> vorbis = ReadPages(data);
    if (vorbis.empty()) return Fail(std::string("no Ogg pages in ") + argv[1] + ": it is not an Ogg file");

    th_info info;
    th_info_init(&info);
    info.frame_width = 16;
    info.frame_height = 16;
    info.pic_width = 16;
    info.pic_height = 16;
    info.fps_numerator = 25;
    info.fps_denominator = 1;
    info.aspect_numerator = 1;
    info.aspect_denominator = 1;
    info.pixel_fmt = TH_PF_420;
    info.quality = 10;
    th_enc_ctx* encoder = th_encode_alloc(&info);
    th_info_clear(&info);
    if (encoder == nullptr) return Fail("the Theora encoder refused the 16x16 picture settings");

    ogg_stream_state stream;
    ogg_stream_init(&stream, 0x7E0);
    th_comment comment;
    th_comment_init(&comment);
    ogg_packet packet;
    ogg_page page;
    errno = 0;
    std::ofstream out(argv[2], std::ios::binary);
    if (!out) {
        const int opened = errno;
        th_comment_clear(&comment);
        ogg_stream_clear(&stream);
        th_encode_free(encoder);
        return Fail(std::string("cannot write ") + argv[2] + ": " + std::strerror(opened != 0 ? opened : EIO));
    }

    // Theora's first header alone on the first page, then the Vorbis BOS page.
    bool first = true;
    while (th_encode_flushheader(encoder, &comment, &packet) > 0) {
        ogg_stream_packetin(&stream, &packet);
        if (first) {
            while (ogg_stream_flush(&stream, &page) > 0) WritePage(out, page);
            out.write(reinterpret_cast<const char*>(vorbis[0].bytes.data()), vorbis[0].bytes.size());
            first = false;
        }
    }
    while (ogg_stream_flush(&stream, &page) > 0) WritePage(out, page);
    // The Vorbis comment and setup headers (the encoder flushes them onto the
    // second page) come before any data page, as players expect.
    size_t next = 1;
    if (next < vorbis.size()) {
        out.write(reinterpret_cast<const char*>(vorbis[next].bytes.data()), vorbis[next].bytes.size());
        ++next;
    }

    std::vector<unsigned char> plane(16 * 16, 128);
    th_ycbcr_buffer picture;
    for (int p = 0; p < 3; ++p) {
        picture[p].width = p == 0 ? 16 : 8;
        picture[p].height = p == 0 ? 16 : 8;
        picture[p].stride = 16;
        picture[p].data = plane.data();
    }
    for (int f = 0; f < frames; ++f) {
        th_encode_ycbcr_in(encoder, picture);
        while (th_encode_packetout(encoder, f == frames - 1, &packet) > 0) ogg_stream_packetin(&stream, &packet);
        while (ogg_stream_flush(&stream, &page) > 0) WritePage(out, page);
        if (next < vorbis.size()) {
            out.write(reinterpret_cast<const char*>(vorbis[next].bytes.data()), vorbis[next].bytes.size());
            ++next;
        }
    }
    for (; next < vorbis.size(); ++next)
        out.write(reinterpret_cast<const char*>(vorbis[next].bytes.data()), vorbis[next].bytes.size());

    th_comment_clear(&comment);
    ogg_stream_clear(&stream);
    th_encode_free(encoder);
    out.close();
    if (!out) return Fail(std::string("cannot write ") + argv[2] + ": " + std::strerror(errno != 0 ? errno : EIO));
    return 0;
}
