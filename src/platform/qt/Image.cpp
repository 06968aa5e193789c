#include "platform/qt/Image.h"

#include "platform/qt/BitmapImage.h"

#include <QPaintEvent>
#include <QPainter>

TImage::TImage(QWidget* parent) : QWidget(parent)
{
    // Every pixel is painted from the bitmap, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    PictureChanged();
}

void TImage::PictureChanged()
{
    setFixedSize(sizeHint());
    update();
}

QSize TImage::sizeHint() const
{
    return {bitmap_.Width(), bitmap_.Height()};
}

void TImage::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    for (const QRect& area : event->region()) {
        QImage part = BitmapImage(bitmap_, area);
        if (!part.isNull())
            painter.drawImage(area.topLeft(), part);
    }
}
