#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Run-length coding of 8-bit and 4-bit DIB frames (BI_RLE8, BI_RLE4). Rows are coded in the
// order a DIB stores them, bottom row first, each ended by end-of-line and the last by
// end-of-bitmap. Every coded frame stands on its own.

// Codes the frame's rows (stride bytes apart, bottom row first) into out, replacing its content.
// The result is never exactly frameBytes long: decoders take a frame of the uncompressed size as
// uncompressed.
void EncodeRle(const std::uint8_t* rows, int width, int height, std::size_t stride, int bitsPerPixel,
               std::vector<std::uint8_t>& out);
