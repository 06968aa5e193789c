#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Asks the processor to bring bytes into its cache ahead of their use, where its own fetching falls
// behind: rows read a block or a band at a time, from memory another core wrote.
void Prefetch(const std::uint8_t* bytes, std::size_t count);

// A frame in the colour space a JPEG frame is coded in: full-range YCbCr (JFIF), the chroma planes
// at half the width and half the height. It is made from the caller's frame in one SIMD pass
// (libyuv), half the bytes of the frame, so that the frame itself need not be kept or copied
// while a worker codes it. Every row of a plane is padded to whole 16-pixel luma blocks (8 chroma)
// by repeating its last sample, as a JPEG encoder pads the picture's right edge.
class TYccLayout {
public:
    TYccLayout(int width, int height);

    int Width() const { return width_; }
    int Height() const { return height_; }
    int ChromaHeight() const { return (height_ + 1) / 2; }
    std::size_t LumaStride() const { return lumaStride_; }
    std::size_t ChromaStride() const { return chromaStride_; }
    // Bytes of the three planes, luma first, then blue and red difference.
    std::size_t Bytes() const;

    // Row y of a plane (0 luma, 1 blue, 2 red difference) within planes, top row 0.
    const std::uint8_t* Row(const std::vector<std::uint8_t>& planes, int plane, int y) const;

    // Fills planes (resized to Bytes()) from a frame of blue, green, red pixels whose rows lie
    // stride bytes apart, bottom row first (a 24-bit DIB).
    void FromDib(const std::uint8_t* bits, std::size_t stride, std::vector<std::uint8_t>& planes) const;

private:
    std::size_t PlaneOffset(int plane) const;

    int width_, height_;
    std::size_t lumaStride_, chromaStride_;
};
