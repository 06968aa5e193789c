#pragma once
// Owning pointers for FFmpeg's frames, and a frame that borrows pixels the program already holds,
// so the scaler can read or write a bitmap in place.
#include <cstdint>
#include <memory>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

// A frame over width x height pixels starting at first (the top row as the frame sees it), rows
// stride bytes apart; stride may be negative for rows stored bottom first. The memory stays the
// caller's. Throws Exception when FFmpeg is out of memory.
FramePtr BorrowedFrame(const std::uint8_t* first, int stride, int width, int height, AVPixelFormat format);
