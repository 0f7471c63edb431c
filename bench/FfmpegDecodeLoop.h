// The movie benchmarks' peer: FFmpeg's own decode-and-convert loop over one
// file's first video stream, every frame converted to BGRA.
#pragma once

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <string>
#include <vector>

// Opens the file, picks its best video stream and decodes it on one thread, scaling each frame
// into one reused buffer. The drain lambda empties the decoder after each packet of that stream,
// because one packet can yield no frame or several. The caller's width and height size the buffer
// and its stride, so they must cover the stream's frames.
inline void DecodeAndConvertWithFfmpeg(const std::string& path, int width, int height) {
    AVFormatContext* format = nullptr;
    avformat_open_input(&format, path.c_str(), nullptr, nullptr);
    avformat_find_stream_info(format, nullptr);
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec* codec = avcodec_find_decoder(format->streams[index]->codecpar->codec_id);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(context, format->streams[index]->codecpar);
    // Must come before avcodec_open2, where the decoder sets up its threads.
    context->thread_count = 1;
    avcodec_open2(context, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<uint8_t> out(size_t(width) * height * 4);
    SwsContext* sws = nullptr;
    auto drain = [&] {
        while (avcodec_receive_frame(context, frame) >= 0) {
            // Made from the first decoded frame, when the size and pixel format are known, then
            // kept for the later ones.
            if (sws == nullptr)
                sws = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                     frame->width, frame->height, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr,
                                     nullptr);
            uint8_t* dst[1] = {out.data()};
            int stride[1] = {width * 4};
            sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride);
            benchmark::DoNotOptimize(out[0]);
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == index) {
            avcodec_send_packet(context, packet);
            drain();
        }
        av_packet_unref(packet);
    }
    // A null packet starts the flush, so the last drain also gets frames the decoder held back for
    // reordering.
    avcodec_send_packet(context, nullptr);
    drain();
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&format);
}
