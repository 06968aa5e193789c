#pragma once
#include "platform/gdi/Bitmap.h"

#include <QWidget>

// The image control of the windows: it shows the bitmap of its picture at its own size and sizes
// itself to it, so a scroll area around it scrolls a large picture. Readers fill Bitmap() in place;
// each paint converts only the part being drawn, so showing a large picture costs no more than
// decoding it.
class TImage : public QWidget {
public:
    explicit TImage(QWidget* parent = nullptr);

    TBitmap& Bitmap() { return bitmap_; }
    const TBitmap& Bitmap() const { return bitmap_; }

    // After the bitmap changed: takes the picture's size and repaints.
    void PictureChanged();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TBitmap bitmap_;
};
