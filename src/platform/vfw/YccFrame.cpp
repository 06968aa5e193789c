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
    // A negative stride from the last row in memory reads the bottom-up frame top row first.
    libyuv::RGB24ToJ420(bits + (std::size_t(height_) - 1) * stride, -int(stride), luma, int(lumaStride_), blue,
                        int(chromaStride_), red, int(chromaStride_), width_, height_);
    const int chromaWidth = (width_ + 1) / 2;
    PadRows(luma, lumaStride_, width_, height_);
    PadRows(blue, chromaStride_, chromaWidth, ChromaHeight());
    PadRows(red, chromaStride_, chromaWidth, ChromaHeight());
}
