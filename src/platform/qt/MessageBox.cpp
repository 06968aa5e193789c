#include "platform/qt/MessageBox.h"

#include <QApplication>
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

// The buttons of the flags; the last one is the answer when the box is closed without a choice.
std::vector<Button> ButtonsOf(unsigned flags)
{
    switch (flags & 0xF) {
    case MB_OKCANCEL: return {ok, cancel};
    case MB_YESNOCANCEL: return {yes, no, cancel};
    case MB_YESNO: return {yes, no};
    default: return {ok};
    }
}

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
    box.setEscapeButton(buttons.back().qt);
    int pressed = box.exec();
    for (const Button& button : buttons)
        if (pressed == button.qt)
            return button.id;
    return buttons.back().id;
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
