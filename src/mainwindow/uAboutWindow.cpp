/*
 * Builds the whole About box in its constructor: a framed title, a notice and a read-only memo
 * above a Close button. The memo's text comes from MemoLines, which is used twice, once to fill
 * the memo and once to measure it, so the width follows any change to the text. The parents and
 * layouts own all the widgets.
 */
#include "mainwindow/uAboutWindow.h"

#include "mainwindow/BuildSettings.h"

#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QStringList MemoLines()
{
    // Each entry is one line on the screen. The memo does not wrap, so long sentences are broken
    // here by hand, and the longest entry sets the width of the dialog.
    return {
        FRAMOTIX_TERMS_TEXT,
        FRAMOTIX_AUTHOR_TEXT,
        "",
        "  This program generates AVI file(Video for Windows) from",
        "sequences of pictures. Supported formats are:",
        "  BMP - 1,4,8,16,24,32 bits, 4 bits with RLE4 and 8 bits with RLE8",
        "  PCX - 8 bits and 24bits",
        "  TGA - 8 bits, 16 bits, 24 bits and 32 bits",
        "  GIF - ver.87a, 89a, tested: 8bits,4bits,1bit",
        "  JPEG - baseline and progressive, turned upright by EXIF",
        "  PNG - 1 to 16 bits, palette, grey and colour",
        "  WebP - lossy and lossless, first frame",
        "  TIFF - first page",
        "  HEIC, HEIF - primary image",
        "  Transparent parts are shown black.",
        " ",
        "  AVI video can be compressed by selected compress ",
        "codec, but if you can play video on other computer, you ",
        "should have instaled this codec.",
        "",
        "  If you have some suggestion, ideas or you find some",
        "errors, please send me mail with description.",
        "",
        QStringLiteral("EMAIL: ") + FRAMOTIX_EMAIL_ADDRESS,
        QStringLiteral("WWW: ") + FRAMOTIX_WEB_ADDRESS,
    };
}

}  // namespace

TAboutWindow::TAboutWindow(QWidget* owner) : QDialog(owner)
{
    setObjectName("AboutWindow");
    setWindowTitle("About Framotix v.1.0");
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // Only a starting size: the layout enforces the memo's minimum, so the dialog opens larger
    // when the font needs it.
    resize(325, 249);

    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::StyledPanel);
    auto* title = new QLabel("Framotix v. 1.0", frame);
    QFont titleFont("Arial");
    titleFont.setPixelSize(27);
    title->setFont(titleFont);
    title->setStyleSheet("color: navy;");
    title->setAlignment(Qt::AlignCenter);
    auto* notice = new QLabel(FRAMOTIX_AUTHORSHIP_NOTICE, frame);
    notice->setAlignment(Qt::AlignCenter);

    Memo = new QPlainTextEdit(frame);
    Memo->setObjectName("Memo1");
    Memo->setReadOnly(true);
    Memo->setFrameShape(QFrame::NoFrame);
    // The text is painted on the viewport, so the button colour is set there as well as on the
    // memo itself.
    Memo->setBackgroundRole(QPalette::Button);
    Memo->viewport()->setBackgroundRole(QPalette::Button);
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo->setPlainText(MemoLines().join('\n'));
    // Wide enough for its longest line in the font at hand, so that no line needs scrolling.
    int widest = 0;
    for (const QString& line : MemoLines())
        widest = std::max(widest, Memo->fontMetrics().horizontalAdvance(line));
    // Adds to the text all that takes width beside it: the scroll bar, the document's margin and
    // the frame on both sides, and 4 spare pixels. With a line of 300, a bar of 14, a margin of 4
    // and no frame that is 300 + 14 + 8 + 0 + 4 = 326.
    Memo->setMinimumWidth(widest + Memo->verticalScrollBar()->sizeHint().width() +
                          2 * int(Memo->document()->documentMargin()) + 2 * Memo->frameWidth() + 4);
    // Room for about twelve lines; the vertical scroll bar reaches the rest.
    Memo->setMinimumHeight(12 * Memo->fontMetrics().lineSpacing());
    Memo->setAccessibleName("About Framotix");

    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->addWidget(title);
    frameLayout->addWidget(notice);
    frameLayout->addWidget(Memo, 1);

    Button1 = new QPushButton("&Close", this);
    Button1->setObjectName("Button1");
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(frame, 1);
    layout->addWidget(Button1, 0, Qt::AlignHCenter);
}
