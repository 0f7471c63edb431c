// Theora playback of a 640 x 360 movie (coded 640 x 368): 300 frames through
// AdvanceTheoraFrames and DecodeTheoraFrameImage against libtheora's own
// decoding loop with the same table conversion in a plain loop; and the
// 4:2:0-to-XRGB conversion alone against libswscale's YUV420P-to-BGRA.
#include <benchmark/benchmark.h>
#include <ogg/ogg.h>
#include <theora/theoradec.h>
extern "C" {
#include <libswscale/swscale.h>
}

#include <cstring>
#include <vector>

#include "MovieFixtures.h"
#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxFile.h"
#include "Source/Library/Main/DxUseCLibOggTheoraInternal.h"

namespace {

constexpr int kWidth = 640, kHeight = 360, kFrames = 300;

// Built on the first call and kept until the program ends, so both players read the same bytes.
// The coded height of 368 exceeds the picture by 8 rows, and pictureY of 4 leaves 4 above and 4
// below. Being even, it also starts the picture on a whole chroma row, 4 / 2 = 2.
const std::vector<uint8_t>& Movie() {
    static const std::vector<uint8_t> bytes = [] {
        MovieFix::MovieRecipe recipe;
        recipe.frames = kFrames, recipe.keyInterval = 64;
        recipe.codedWidth = 640, recipe.codedHeight = 368;
        recipe.pictureWidth = kWidth, recipe.pictureHeight = kHeight, recipe.pictureY = 4;
        return MovieFix::MakeTheoraMovie(recipe);
    }();
    return bytes;
}

// The function-local static runs the start-up once, however many benchmarks, or repeated runs of
// one, call this.
void Start() { static const bool started = (VoDov::StartBaseImageSystem(), true); (void)started; }

// Opening and closing lie outside the timed loop. One decoder serves all iterations and is stepped
// 300 times in each without being reopened, so its state carries over from one iteration to the
// next.
void OursPlay(benchmark::State& state) {
    Start();
    VoDov::MemoryStreamRecord* memory =
        VoDov::CreateMemoryStream(Movie().data(), static_cast<int32_t>(Movie().size()));
    const auto stream = reinterpret_cast<VoDov::StreamHandle>(memory);
    VoDov::TheoraDecoder* d = VoDov::Theora_OpenMovie(VoDov::GetMemoryStreamFunctions(), stream, 20, 1, 0);
    if (d == nullptr) {
        state.SkipWithError("open failed");
        return;
    }
    for (auto _ : state) {
        for (int f = 0; f < kFrames; ++f) {
            VoDov::AdvanceTheoraFrames(d, 1);
            VoDov::DecodeTheoraFrameImage(d, 1, 0, 0, 0);
        }
        benchmark::DoNotOptimize(d->rgbImage.Pixels);
    }
    // With frames as items, the reported rate is frames per second.
    state.SetItemsProcessed(state.iterations() * kFrames);
    // The decoder goes first because it was opened on the stream that is closed after it.
    VoDov::CloseTheoraMovie(d);
    VoDov::GetMemoryStreamFunctions()->Close(stream);
}

// The table conversion of the library, written as a plain loop over 2 x 2 blocks.
void PlainConvert(const th_ycbcr_buffer planes, int picX, int picY, uint8_t* out, int pitch) {
    const auto& t = VoDov::YuvToRgbTables;
    const uint8_t* clamp = VoDov::ClampByteTable;
    for (int y = 0; y < kHeight; y += 2)
        for (int x = 0; x < kWidth; x += 2) {
            // One chroma sample serves a 2 x 2 luma block, hence the halved coordinates. With picX
            // 0, picY 4, x 2 and y 0, the sample is at chroma row 2, column 1, and the pixels are
            // luma rows 4 and 5, columns 2 and 3. An odd picX or picY would pair blocks with the
            // wrong sample.
            const int lx = picX + x, ly = picY + y;
            const uint8_t u = planes[1].data[(ly >> 1) * planes[1].stride + (lx >> 1)];
            const uint8_t v = planes[2].data[(ly >> 1) * planes[2].stride + (lx >> 1)];
            const int r = t.RedFromV[v], g = t.GreenFromU[u] + t.GreenFromV[v], b = t.BlueFromU[u];
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    const int l = t.Luma[planes[0].data[(ly + dy) * planes[0].stride + lx + dx]];
                    uint8_t* p = out + (y + dy) * pitch + (x + dx) * 4;
                    // The sums carry 14 fractional bits, so 1638400 becomes index 100. The clamp
                    // table has to cover every index that the luma and chroma extremes can reach.
                    p[0] = clamp[(l + b) >> 14];
                    p[1] = clamp[(l + g) >> 14];
                    p[2] = clamp[(l + r) >> 14];
                    p[3] = 255;
                }
        }
}

// Each iteration starts again from the raw bytes, so page parsing, headers, decoder set-up and
// clean-up count towards the time here, while OursPlay opens its movie before timing.
void LibtheoraPlay(benchmark::State& state) {
    Start();
    std::vector<uint8_t> rgb(size_t(kWidth) * 4 * kHeight);
    for (auto _ : state) {
        ogg_sync_state sync;
        ogg_sync_init(&sync);
        // The whole movie goes into the sync buffer at once, so the page loop never has to stop
        // for more input. ogg_sync_wrote must follow the copy, or the library sees no data.
        char* buffer = ogg_sync_buffer(&sync, static_cast<long>(Movie().size()));
        std::memcpy(buffer, Movie().data(), Movie().size());
        ogg_sync_wrote(&sync, static_cast<long>(Movie().size()));
        ogg_stream_state stream;
        bool haveStream = false;
        th_info info;
        th_comment comment;
        th_setup_info* setup = nullptr;
        th_dec_ctx* decoder = nullptr;
        th_info_init(&info);
        th_comment_init(&comment);
        ogg_page page;
        ogg_packet packet;
        int decoded = 0;
        while (ogg_sync_pageout(&sync, &page) == 1) {
            if (!haveStream) {
                // The serial number is known only once a page has been read, so the stream state
                // cannot be set up earlier.
                ogg_stream_init(&stream, ogg_page_serialno(&page));
                haveStream = true;
            }
            ogg_stream_pagein(&stream, &page);
            while (ogg_stream_packetout(&stream, &packet) == 1) {
                if (decoder == nullptr) {
                    // 0: the headers are done and this is the first picture.
                    if (th_decode_headerin(&info, &comment, &setup, &packet) != 0) continue;
                    // The packet that ended the headers is itself a picture, so it goes on to
                    // th_decode_packetin below instead of being skipped.
                    decoder = th_decode_alloc(&info, setup);
                }
                // Zero means a new picture. A repeated one returns TH_DUPFRAME and is neither
                // converted nor counted, so the check after the loop holds only when 300 packets
                // each give a new picture.
                if (th_decode_packetin(decoder, &packet, nullptr) != 0) continue;
                th_ycbcr_buffer planes;
                th_decode_ycbcr_out(decoder, planes);
                // The planes belong to the decoder and cover the coded frame, so they are
                // converted before the next packet goes in, and the picture offset selects the
                // visible part.
                PlainConvert(planes, static_cast<int>(info.pic_x), static_cast<int>(info.pic_y), rgb.data(),
                             kWidth * 4);
                ++decoded;
            }
        }
        benchmark::DoNotOptimize(rgb.data());
        if (decoded != kFrames) state.SkipWithError("libtheora decoded a different frame count");
        th_decode_free(decoder);
        th_setup_free(setup);
        th_comment_clear(&comment);
        th_info_clear(&info);
        // Without a page the stream state was never initialised and must not be cleared.
        if (haveStream) ogg_stream_clear(&stream);
        ogg_sync_clear(&sync);
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

// One decoded-looking 4:2:0 picture: planes of the coded size.
struct Picture {
    std::vector<uint8_t> y = std::vector<uint8_t>(size_t(640) * 368);
    std::vector<uint8_t> u = std::vector<uint8_t>(size_t(320) * 184);
    std::vector<uint8_t> v = std::vector<uint8_t>(size_t(320) * 184);
    std::vector<uint8_t> uv = std::vector<uint8_t>(size_t(640) * 184);
    Picture() {
        // Values wrap at 256, and i / 640 shifts each row by one more: the first byte of row 1 is
        // 4480 + 1, stored as 129.
        for (size_t i = 0; i < y.size(); ++i) y[i] = static_cast<uint8_t>(i * 7 + i / 640);
        for (size_t i = 0; i < u.size(); ++i) {
            u[i] = static_cast<uint8_t>(i * 3);
            v[i] = static_cast<uint8_t>(i * 5 + 17);
            // The same chroma is kept in both layouts, so the two converters work on equal values:
            // sample 1 is u 3 and v 22, stored at uv[2] and uv[3].
            uv[2 * i] = u[i];
            uv[2 * i + 1] = v[i];
        }
    }
};

void OursConvert(benchmark::State& state) {
    Start();
    static Picture picture;
    VoDov::TheoraStockFrame frame{};
    frame.yPlane = picture.y.data();
    frame.uvPlane = picture.uv.data();
    frame.yWidth = frame.yPitch = 640, frame.yHeight = 368;
    // The width counts U and V pairs while the pitch counts bytes, so 320 pairs take 640 bytes.
    frame.uvWidth = 320, frame.uvHeight = 184, frame.uvPitch = 640;
    VoDov::BASEIMAGE image{};
    VoDov::CreateXRGB8BaseImage(640, 368, &image);
    for (auto _ : state) {
        VoDov::ConvertTheoraPictureToXrgb(&frame, 0, 4, kWidth, kHeight, &image);
        benchmark::DoNotOptimize(image.Pixels);
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
    VoDov::FreeImageBuffer(&image);
}

void SwscaleConvert(benchmark::State& state) {
    static Picture picture;
    // Equal source and destination sizes leave only the colour conversion to measure, with no
    // scaling.
    SwsContext* context = sws_getContext(kWidth, kHeight, AV_PIX_FMT_YUV420P, kWidth, kHeight, AV_PIX_FMT_BGRA,
                                         SWS_POINT, nullptr, nullptr, nullptr);
    std::vector<uint8_t> out(size_t(kWidth) * 4 * kHeight);
    // Skipping 4 luma rows means skipping 2 rows in each chroma plane, which gives the same crop
    // as the offset 4 in OursConvert.
    const uint8_t* source[3] = {picture.y.data() + 4 * 640, picture.u.data() + 2 * 320, picture.v.data() + 2 * 320};
    const int sourceStride[3] = {640, 320, 320};
    uint8_t* destination[1] = {out.data()};
    const int destinationStride[1] = {kWidth * 4};
    for (auto _ : state) {
        sws_scale(context, source, sourceStride, 0, kHeight, destination, destinationStride);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
    sws_freeContext(context);
}

// Wall-clock time also covers work done on other threads, which the CPU time of the calling thread
// would leave out.
BENCHMARK(OursPlay)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LibtheoraPlay)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OursConvert)->Unit(benchmark::kMicrosecond);
BENCHMARK(SwscaleConvert)->Unit(benchmark::kMicrosecond);

}  // namespace
