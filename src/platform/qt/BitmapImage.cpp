#include "platform/qt/BitmapImage.h"

#include "platform/gdi/BitmapRgb.h"

QImage BitmapImage(const TBitmap& bitmap)
{
    if (bitmap.Width() <= 0 || bitmap.Height() <= 0)
        return {};
    // Blue, green, red is the bitmap's own order for true colour, so those rows copy straight over.
    QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_BGR888);
    for (int y = 0; y < bitmap.Height(); ++y)
        ResolveRowPixels(bitmap, y, 0, bitmap.Width(), image.scanLine(y), TChannelOrder::BlueGreenRed);
    return image;
}
