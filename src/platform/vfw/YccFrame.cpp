#include "platform/vfw/YccFrame.h"

#include <algorithm>
#include <cstring>

#include <libyuv/convert.h>

namespace {

std::size_t Whole16(int width)
{
    return (std::size_t(std::max(width, 0)) + 15) / 16 * 16;
}

// Repeats the last sample of each row into the row's padding.
void PadRows(std::uint8_t* plane, std::size_t stride, int width, int height)
{
    if (width <= 0 || std::size_t(width) == stride)
        return;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = plane + std::size_t(y) * stride;
        std::memset(row + width, row[width - 1], stride - std::size_t(width));
    }
}

} // namespace

void Prefetch(const std::uint8_t* bytes, std::size_t count)
{
    for (std::size_t at = 0; at < count; at += 64)
        __builtin_prefetch(bytes + at);
}

TYccLayout::TYccLayout(int width, int height)
    : width_(std::max(width, 0)), height_(std::max(height, 0)), lumaStride_(Whole16(width)), chromaStride_(Whole16(width) / 2)
{
}

std::size_t TYccLayout::PlaneOffset(int plane) const
{
    const std::size_t luma = lumaStride_ * std::size_t(height_);
    const std::size_t chroma = chromaStride_ * std::size_t(ChromaHeight());
    return plane == 0 ? 0 : luma + chroma * std::size_t(plane - 1);
}

std::size_t TYccLayout::Bytes() const
{
    return PlaneOffset(3);
}

const std::uint8_t* TYccLayout::Row(const std::vector<std::uint8_t>& planes, int plane, int y) const
{
    return planes.data() + PlaneOffset(plane) + std::size_t(y) * (plane == 0 ? lumaStride_ : chromaStride_);
}

void TYccLayout::FromDib(const std::uint8_t* bits, std::size_t stride, std::vector<std::uint8_t>& planes) const
{
    planes.resize(Bytes());
    if (width_ == 0 || height_ == 0)
        return;
    std::uint8_t* luma = planes.data();
    std::uint8_t* blue = planes.data() + PlaneOffset(1);
    std::uint8_t* red = planes.data() + PlaneOffset(2);
    // A band of rows at a time, top row first, the rows of the next band fetched meanwhile: the
    // frame was just read into memory on another core, and read upward row by row it comes from
    // there slower than the conversion goes (half of the conversion's time without). A band of
    // whole row pairs converts as the whole frame would. The DIB's bottom-up rows, from the last
    // in memory with a negative stride, read top row first.
    constexpr int Band = 16;
    const auto dibRow = [&](int y) { return bits + (std::size_t(height_) - 1 - std::size_t(y)) * stride; };
    for (int top = 0; top < height_; top += Band) {
        for (int y = top + Band; y < std::min(top + 2 * Band, height_); ++y)
            Prefetch(dibRow(y), std::size_t(width_) * 3);
        libyuv::RGB24ToJ420(dibRow(top), -int(stride), luma + std::size_t(top) * lumaStride_, int(lumaStride_),
                            blue + std::size_t(top / 2) * chromaStride_, int(chromaStride_),
                            red + std::size_t(top / 2) * chromaStride_, int(chromaStride_), width_, std::min(Band, height_ - top));
    }
    const int chromaWidth = (width_ + 1) / 2;
    PadRows(luma, lumaStride_, width_, height_);
    PadRows(blue, chromaStride_, chromaWidth, ChromaHeight());
    PadRows(red, chromaStride_, chromaWidth, ChromaHeight());
}
