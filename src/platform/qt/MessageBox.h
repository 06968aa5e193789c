#pragma once
#include <functional>
#include <string>

class QWidget;

// MessageBoxA: a modal question or notice with the Win32 flags and answers. It is a Qt message box
// when there is a display (or Qt's offscreen platform), and the same text and question on the
// terminal otherwise. Line breaks may be written "\r\n" or "\r", as the program's texts have them.
// Dismissing a box (Escape, its close box) answers IDCANCEL, or IDOK for a box with OK alone; a
// Yes/No question has no close box and waits until Yes or No is pressed.

constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_OKCANCEL = 0x1;
constexpr unsigned MB_YESNOCANCEL = 0x3;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONWARNING = 0x30;
constexpr unsigned MB_ICONINFORMATION = 0x40;
constexpr unsigned MB_DEFBUTTON2 = 0x100;  // the second button, not the first, is the default

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

int MessageBoxA(QWidget* owner, const std::string& text, const std::string& caption, unsigned flags);

// Tests answer the boxes themselves: while a hook is set, MessageBoxA hands each call to it and
// returns its answer without showing anything. An empty hook brings the real boxes back.
struct MessageBoxCall {
    std::string text;
    std::string caption;
    unsigned flags = 0;
};
using MessageBoxHook = std::function<int(const MessageBoxCall&)>;
void SetMessageBoxHook(MessageBoxHook hook);
