/*
 * Wraps pixels the caller owns in an AVFrame without copying them, so they must outlive the frame.
 */
#include "platform/gdi/FfmpegFrame.h"

#include "platform/Exception.h"

#include <cstdlib>

FramePtr BorrowedFrame(const std::uint8_t* first, int stride, int width, int height, AVPixelFormat format)
{
    FramePtr frame(av_frame_alloc());
    if (!frame)
        throw Exception("Out of memory");
    auto* data = const_cast<std::uint8_t*>(first);
    // The buffer only marks the frame as holding data; its free function leaves the memory alone.
    std::size_t bytes = std::size_t(std::abs(stride)) * std::size_t(height);
    // With a negative stride later rows lie at lower addresses, so the buffer has to start at the
    // last row: stride -12 and height 3 put it 24 bytes before first.
    const std::uint8_t* lowest = stride < 0 ? first + std::ptrdiff_t(stride) * (height - 1) : first;
    frame->buf[0] = av_buffer_create(const_cast<std::uint8_t*>(lowest), bytes, [](void*, uint8_t*) {}, nullptr, 0);
    if (!frame->buf[0])
        throw Exception("Out of memory");
    frame->data[0] = data;
    frame->linesize[0] = stride;
    frame->width = width;
    frame->height = height;
    frame->format = format;
    return frame;
}
