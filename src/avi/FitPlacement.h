#pragma once
#include "platform/gdi/Canvas.h"

// A picture fitted into a frame: scaled keeping its aspect until it touches the frame's edges
// (two of them, or all four when the aspects are equal), centred, the rest of the frame black.

// Where a picture of pictureWidth x pictureHeight lands in a frame of frameWidth x frameHeight:
// the side that meets the frame's edges spans it exactly, the other is rounded to the nearest
// pixel (at least one) and centred, the odd pixel of the margins going to the right or bottom.
// An empty rectangle for a picture or frame without pixels.
TRect FitRectangle(int pictureWidth, int pictureHeight, int frameWidth, int frameHeight);

// Draws the picture fitted onto the canvas's bitmap, which is frameWidth x frameHeight.
void DrawFitted(TCanvas& canvas, int frameWidth, int frameHeight, const TBitmap& picture);
