#pragma once
#include <QImage>

class TBitmap;

// The bitmap as Qt shows it: a 24-bit image of the same size with the palette resolved, so that
// pictures of 8 bits and fewer appear in their own colours. An empty bitmap gives a null image.
QImage BitmapImage(const TBitmap& bitmap);
