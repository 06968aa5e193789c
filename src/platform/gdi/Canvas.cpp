#include "platform/gdi/Canvas.h"

#include "platform/Exception.h"
#include "platform/gdi/BitmapRgb.h"
#include "platform/gdi/FfmpegFrame.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <memory>

namespace {

TRect Intersect(const TRect& a, const TRect& b)
{
    TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right), std::min(a.Bottom, b.Bottom)};
    if (r.Width() <= 0 || r.Height() <= 0)
        return {};
    return r;
}

TRect Bounds(const TBitmap& bitmap) { return {0, 0, bitmap.Width(), bitmap.Height()}; }

} // namespace

TCanvas::TCanvas(TBitmap& bitmap) : bitmap_(bitmap)
{
    if (bitmap.PixelFormat() != pf24bit)
        throw Exception("Canvas needs a true-colour bitmap");
}

TCanvas::~TCanvas()
{
    sws_freeContext(scaler_);
}

void TCanvas::FillRect(const TRect& rect)
{
    const TRect area = Intersect(rect, Bounds(bitmap_));
    const std::uint8_t bgr[3] = {std::uint8_t(Brush.Color >> 16), std::uint8_t(Brush.Color >> 8), std::uint8_t(Brush.Color)};
    for (int y = area.Top; y < area.Bottom; ++y) {
        std::uint8_t* p = bitmap_.ScanLine(y) + std::size_t(area.Left) * 3;
        if (bgr[0] == bgr[1] && bgr[1] == bgr[2]) {
            std::memset(p, bgr[0], std::size_t(area.Width()) * 3);
            continue;
        }
        for (int x = area.Left; x < area.Right; ++x, p += 3)
            std::memcpy(p, bgr, 3);
    }
}

void TCanvas::CopyRect(const TRect& dest, const TBitmap& source, const TRect& sourceRect)
{
    // Work in source coordinates: the part of sourceRect that is on the source and whose image
    // lands inside dest and on the target.
    const int dx = dest.Left - sourceRect.Left, dy = dest.Top - sourceRect.Top;
    TRect targetInSource{dest.Left - dx, dest.Top - dy, dest.Right - dx, dest.Bottom - dy};
    TRect boundsInSource{-dx, -dy, bitmap_.Width() - dx, bitmap_.Height() - dy};
    const TRect area = Intersect(Intersect(sourceRect, Bounds(source)), Intersect(targetInSource, boundsInSource));
    if (area.Width() <= 0)
        return;

    // The frame and a picture of its size and depth share their layout: one block copy.
    const bool whole = area.Left == 0 && area.Top == 0 && area.Width() == bitmap_.Width() && area.Height() == bitmap_.Height();
    if (whole && dx == 0 && dy == 0 && source.PixelFormat() == pf24bit && source.Width() == bitmap_.Width()
        && source.Height() == bitmap_.Height()) {
        std::memcpy(bitmap_.Bits(), source.Bits(), bitmap_.BitsSize());
        return;
    }
    for (int y = area.Top; y < area.Bottom; ++y)
        ResolveRowPixels(source, y, area.Left, area.Width(), bitmap_.ScanLine(y + dy) + std::size_t(area.Left + dx) * 3, TPixelLayout::BlueGreenRed);
}

void TCanvas::StretchDraw(const TRect& dest, const TBitmap& source)
{
    if (dest.Width() <= 0 || dest.Height() <= 0 || source.Width() <= 0 || source.Height() <= 0)
        return;
    if (Intersect(dest, Bounds(bitmap_)).Width() != dest.Width() || Intersect(dest, Bounds(bitmap_)).Height() != dest.Height())
        throw Exception("Stretch target outside the bitmap");

    // Both pictures are stored bottom row first; scaling them as they lie in memory flips neither.
    const std::uint8_t* sourceBits = source.Bits();
    int sourceStride = int(source.Stride());
    if (source.PixelFormat() != pf24bit) {
        sourceStride = int(RowStride(24, source.Width()));
        expanded_.resize(std::size_t(sourceStride) * std::size_t(source.Height()));
        for (int y = 0; y < source.Height(); ++y)
            ResolveRowPixels(source, y, 0, source.Width(), expanded_.data() + std::size_t(source.Height() - 1 - y) * std::size_t(sourceStride), TPixelLayout::BlueGreenRed);
        sourceBits = expanded_.data();
    }
    // The scaler's own slice threads do the work within this call, as a codec's threads would.
    auto in = BorrowedFrame(sourceBits, sourceStride, source.Width(), source.Height(), AV_PIX_FMT_BGR24);
    auto out = BorrowedFrame(bitmap_.ScanLine(dest.Bottom - 1) + std::size_t(dest.Left) * 3, int(bitmap_.Stride()), dest.Width(), dest.Height(), AV_PIX_FMT_BGR24);
    if (sws_scale_frame(Scaler(source.Width(), source.Height(), dest.Width(), dest.Height()), out.get(), in.get()) < 0)
        throw Exception("Can't scale picture");
}

SwsContext* TCanvas::Scaler(int sourceWidth, int sourceHeight, int destWidth, int destHeight)
{
    const int sizes[4] = {sourceWidth, sourceHeight, destWidth, destHeight};
    if (scaler_ && std::equal(sizes, sizes + 4, scalerSizes_))
        return scaler_;
    sws_freeContext(scaler_);
    scaler_ = sws_alloc_context();
    if (!scaler_)
        throw Exception("Can't scale picture");
    av_opt_set_int(scaler_, "srcw", sourceWidth, 0);
    av_opt_set_int(scaler_, "srch", sourceHeight, 0);
    av_opt_set_int(scaler_, "src_format", AV_PIX_FMT_BGR24, 0);
    av_opt_set_int(scaler_, "dstw", destWidth, 0);
    av_opt_set_int(scaler_, "dsth", destHeight, 0);
    av_opt_set_int(scaler_, "dst_format", AV_PIX_FMT_BGR24, 0);
    // Shrinking averages the covered source pixels (area), which keeps fine detail from aliasing
    // and costs about half of bicubic; growing interpolates smoothly (bicubic).
    const bool shrinking = destWidth <= sourceWidth && destHeight <= sourceHeight;
    // Every colour at full width, in and out: with its colours at half width this swscale gave
    // the last column of a picture of odd width a colour of its own (a flat 641-pixel-wide
    // picture shrunk to 320 came out with a tinted right edge).
    av_opt_set_int(scaler_, "sws_flags", (shrinking ? SWS_AREA : SWS_BICUBIC) | SWS_FULL_CHR_H_INP | SWS_FULL_CHR_H_INT, 0);
    // As many as the cores this process may use. Counted here: this swscale's own count (0)
    // leaks two frames of every context on a machine of one core.
    av_opt_set_int(scaler_, "threads", av_cpu_count(), 0);
    if (sws_init_context(scaler_, nullptr, nullptr) < 0) {
        sws_freeContext(scaler_);
        scaler_ = nullptr;
        throw Exception("Can't scale picture");
    }
    std::copy(sizes, sizes + 4, scalerSizes_);
    return scaler_;
}
