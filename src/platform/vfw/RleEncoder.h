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

// The most bytes EncodeRle makes of any frame of this size and depth (4 or 8 bits). Every run the
// coder emits costs two bytes for two pixels or more; the costliest stretches are one or two
// pixels coded alone (8-bit: a literal of three) before a run of three, so that an 8-bit row takes
// at most 4/3 bytes a pixel and a 4-bit row 6/5, with two bytes more for a stretch at its end.
std::size_t RleFrameBound(int width, int height, int bitsPerPixel);
