#pragma once
#include <QSpinBox>

#include <optional>

// The spin box of the frames a picture is held for. Any text may be typed into it, so that a
// count out of range or a word is refused with a message at Save changes rather than swallowed
// key by key; where the spin box puts its last value back for such a text, the text is kept as
// the refused one until the user edits the box again.
class TFrameCountBox : public QSpinBox {
    Q_OBJECT
public:
    explicit TFrameCountBox(QWidget* parent = nullptr);

    // The text the box cannot take: the one it shows, or else the one it last put its value
    // back for; none when there is none.
    std::optional<QString> RefusedText() const;
    void ForgetRefusedText() { refused_.reset(); }

signals:
    // The user changed the text, whether the box can take it or not (textChanged comes only for
    // a text it takes).
    void Edited();

protected:
    QValidator::State validate(QString& text, int& position) const override;
    void fixup(QString& text) const override;

private:
    mutable std::optional<QString> refused_;
};
