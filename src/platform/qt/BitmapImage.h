#pragma once
#include <QImage>
#include <QRect>

class TBitmap;

// The bitmap as Qt shows it, with the palette resolved so that pictures of 8 bits and fewer appear
// in their own colours: the part of it within area (the whole picture when area is empty), in
// Qt's 32-bit screen format. Nothing of the bitmap within area gives a null image.
QImage BitmapImage(const TBitmap& bitmap, QRect area = {});
