#pragma once
#include <QDialog>

class QPlainTextEdit;
class QPushButton;

// The About box: the program's title, its authorship and a memo of what it does.
class TAboutWindow : public QDialog {
    Q_OBJECT
public:
    explicit TAboutWindow(QWidget* owner);

    QPlainTextEdit* Memo = nullptr;
    QPushButton* Button1 = nullptr;
};
