#pragma once
// Owners of FFmpeg's objects for std::unique_ptr, each freed the way its library frees it.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswresample/swresample.h>
}

struct CodecCloser {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct ResamplerCloser {
    void operator()(SwrContext* context) const { swr_free(&context); }
};
struct PacketCloser {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameCloser {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
