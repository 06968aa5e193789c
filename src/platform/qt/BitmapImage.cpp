#include "platform/qt/BitmapImage.h"

#include "platform/gdi/BitmapRgb.h"

QImage BitmapImage(const TBitmap& bitmap, QRect area)
{
    const QRect whole(0, 0, bitmap.Width(), bitmap.Height());
    area = area.isEmpty() ? whole : area.intersected(whole);
    if (area.isEmpty())
        return {};
    // Qt's own 32-bit format (0xffRRGGBB words) is drawn without a further conversion; on a
    // little-endian machine its bytes are blue, green, red, 255.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    const auto [format, layout] = std::pair{QImage::Format_RGB32, TPixelLayout::BlueGreenRedReserved};
#else
    const auto [format, layout] = std::pair{QImage::Format_BGR888, TPixelLayout::BlueGreenRed};
#endif
    QImage image(area.size(), format);
    if (image.isNull())  // more than the machine can hold
        return image;
    for (int y = 0; y < area.height(); ++y)
        ResolveRowPixels(bitmap, area.top() + y, area.left(), area.width(), image.scanLine(y), layout);
    return image;
}
