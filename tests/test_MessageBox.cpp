#include "platform/qt/MessageBox.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>

namespace {

// Waits for the modal box on Qt's offscreen platform, looks at it and answers it.
void WhenTheBoxShows(std::function<void(QMessageBox&)> answer)
{
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            answer(*box);
        }
    });
    timer->start(10);
}

struct Application {
    int argc = 1;
    char name[16] = "test";
    char* argv[2] = {name, nullptr};
    QApplication app{argc, argv};
};

}  // namespace

TEST(MessageBox, AQtBoxShowsThePlainTextAndAnswersWithTheButtonPressed)
{
    Application application;
    QString text, caption;
    Qt::TextFormat format{};
    QMessageBox::Icon icon{};
    int buttons = 0;
    WhenTheBoxShows([&](QMessageBox& box) {
        text = box.text();
        caption = box.windowTitle();
        format = box.textFormat();
        icon = box.icon();
        buttons = int(box.buttons().size());
        box.button(QMessageBox::No)->click();
    });
    int answer = MessageBoxA(nullptr, "Save <b>film</b>.AVIprj?\r\nNow\ror later", "Project changed",
                             MB_YESNOCANCEL | MB_ICONQUESTION);
    EXPECT_EQ(answer, IDNO);
    EXPECT_EQ(text, "Save <b>film</b>.AVIprj?\nNow\nor later");
    EXPECT_EQ(caption, "Project changed");
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(icon, QMessageBox::Question);
    EXPECT_EQ(buttons, 3);
}

TEST(MessageBox, ClosingABoxWithEscapeGivesItsCancellingAnswer)
{
    Application application;
    struct Case {
        unsigned flags;
        int answer;
    };
    for (Case c : {Case{MB_YESNOCANCEL, IDCANCEL}, Case{MB_YESNO, IDNO}, Case{MB_OK | MB_ICONERROR, IDOK},
                   Case{MB_OKCANCEL, IDCANCEL}}) {
        WhenTheBoxShows([](QMessageBox& box) { box.reject(); });
        EXPECT_EQ(MessageBoxA(nullptr, "text", "Confirm", c.flags), c.answer) << c.flags;
    }
}

TEST(MessageBox, AHookAnswersInsteadOfAWindow)
{
    std::vector<MessageBoxCall> calls;
    SetMessageBoxHook([&](const MessageBoxCall& call) {
        calls.push_back(call);
        return IDYES;
    });
    EXPECT_EQ(MessageBoxA(nullptr, "Realy?", "Confirm", MB_YESNOCANCEL | MB_ICONQUESTION), IDYES);
    SetMessageBoxHook({});
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, "Realy?");
    EXPECT_EQ(calls[0].caption, "Confirm");
    EXPECT_EQ(calls[0].flags, MB_YESNOCANCEL | MB_ICONQUESTION);
}

// Enter answers a question with its default button: the first one, or the second with
// MB_DEFBUTTON2 (No, where a Yes could write over something).
TEST(MessageBox, TheDefaultButtonIsTheFirstOrTheSecond)
{
    Application application;
    struct Case {
        unsigned flags;
        QMessageBox::StandardButton expected;
    };
    for (Case c : {Case{MB_YESNO, QMessageBox::Yes}, Case{MB_YESNO | MB_DEFBUTTON2, QMessageBox::No},
                   Case{MB_YESNOCANCEL | MB_ICONWARNING | MB_DEFBUTTON2, QMessageBox::No}}) {
        QMessageBox::StandardButton byDefault = QMessageBox::NoButton;
        WhenTheBoxShows([&byDefault](QMessageBox& box) {
            if (QPushButton* button = box.defaultButton()) {
                byDefault = box.standardButton(button);
                button->click();
            } else {
                box.reject();
            }
        });
        const int answer = MessageBoxA(nullptr, "Open it anyway?", "Question", c.flags);
        EXPECT_EQ(byDefault, c.expected) << c.flags;
        EXPECT_EQ(answer, c.expected == QMessageBox::Yes ? IDYES : IDNO) << c.flags;
    }
}
