#include "platform/qt/MessageBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <vector>

namespace {

MessageBoxHook& Hook()
{
    static MessageBoxHook hook;
    return hook;
}

struct Button {
    int id;
    const char* word;  // what the terminal accepts, by its first letter too
    QMessageBox::StandardButton qt;
};

const Button ok{IDOK, "OK", QMessageBox::Ok};
const Button cancel{IDCANCEL, "Cancel", QMessageBox::Cancel};
const Button yes{IDYES, "Yes", QMessageBox::Yes};
const Button no{IDNO, "No", QMessageBox::No};

// The buttons of the flags. The last one answers a box that ends without a choice: Cancel, or a
// lone OK, is what dismissing a box (Escape, its close box, the window manager's close) means.
std::vector<Button> ButtonsOf(unsigned flags)
{
    switch (flags & 0xF) {
    case MB_OKCANCEL: return {ok, cancel};
    case MB_YESNOCANCEL: return {yes, no, cancel};
    case MB_YESNO: return {yes, no};
    default: return {ok};
    }
}

bool CanBeDismissed(const std::vector<Button>& buttons)
{
    return buttons.back().id == IDCANCEL || buttons.size() == 1;
}

// Keeps a question without a cancelling answer (Yes or No) open until one of its buttons is
// pressed: taking No for a closed "Save changes?" would throw the changes away.
class TChoiceRequired : public QObject {
public:
    explicit TChoiceRequired(QMessageBox& box) : QObject(&box), box_(box) { box.installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &box_ && event->type() == QEvent::Close && !box_.clickedButton()) {
            event->ignore();
            return true;
        }
        return watched == &box_ && event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Cancel);
    }

private:
    QMessageBox& box_;
};

std::string WithNewlines(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool HasDisplay()
{
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    return qApp || set("DISPLAY") || set("WAYLAND_DISPLAY") || (platform && std::strcmp(platform, "offscreen") == 0);
}

int AskOnTerminal(const std::string& text, const std::string& caption, const std::vector<Button>& buttons)
{
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), WithNewlines(text).c_str());
    if (buttons.size() == 1)
        return buttons[0].id;
    for (;;) {
        for (std::size_t i = 0; i < buttons.size(); ++i)
            std::fprintf(stderr, "%s%s", i ? ", " : "[", buttons[i].word);
        std::fputs("]? ", stderr);
        std::string answer;
        if (!std::getline(std::cin, answer))
            return buttons.back().id;
        for (const Button& button : buttons) {
            std::string word = button.word;
            bool matches = !answer.empty() && (answer.size() == 1 || answer.size() == word.size());
            for (std::size_t i = 0; matches && i < answer.size(); ++i)
                matches = std::tolower(static_cast<unsigned char>(answer[i])) == std::tolower(static_cast<unsigned char>(word[i]));
            if (matches)
                return button.id;
        }
    }
}

int AskInWindow(QWidget* owner, const std::string& text, const std::string& caption, unsigned flags,
                const std::vector<Button>& buttons)
{
    if (!qApp) {
        // A program without windows of its own (Uninstall) gets its application on first use.
        static int argc = 1;
        static char name[] = "framotix";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (flags & 0xF0) {
    case MB_ICONERROR: icon = QMessageBox::Critical; break;
    case MB_ICONQUESTION: icon = QMessageBox::Question; break;
    case MB_ICONWARNING: icon = QMessageBox::Warning; break;
    case MB_ICONINFORMATION: icon = QMessageBox::Information; break;
    }
    QMessageBox box(icon, QString::fromLocal8Bit(caption), QString::fromLocal8Bit(WithNewlines(text)),
                    QMessageBox::NoButton, owner);
    // File names in the texts are shown as they are, never read as markup.
    box.setTextFormat(Qt::PlainText);
    for (const Button& button : buttons)
        box.addButton(button.qt);
    // Enter presses the first button, or with MB_DEFBUTTON2 the second.
    box.setDefaultButton(buttons[(flags & MB_DEFBUTTON2) && buttons.size() > 1 ? 1 : 0].qt);
    if (CanBeDismissed(buttons)) {
        box.setEscapeButton(buttons.back().qt);
    } else {
        box.setWindowFlags((box.windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint) & ~Qt::WindowCloseButtonHint);
        new TChoiceRequired(box);
    }
    box.exec();
    for (const Button& button : buttons)
        if (box.clickedButton() == box.button(button.qt))
            return button.id;
    return buttons.back().id;  // the program's own event loop ended the box
}

}  // namespace

int MessageBoxA(QWidget* owner, const std::string& text, const std::string& caption, unsigned flags)
{
    if (Hook())
        return Hook()({text, caption, flags});
    std::vector<Button> buttons = ButtonsOf(flags);
    if (!HasDisplay())
        return AskOnTerminal(text, caption, buttons);
    return AskInWindow(owner, text, caption, flags, buttons);
}

void SetMessageBoxHook(MessageBoxHook hook)
{
    Hook() = std::move(hook);
}
