/*
 * Checks MessageBoxA in two ways: as a real Qt message box, and with a hook that answers in place
 * of a window. The call blocks until the box is answered, so a window test arms WhenTheBoxShows
 * first; its timer then fires inside the box's own event loop, looks at the box and presses
 * something. What it sees goes into locals captured by reference, which the test checks once
 * MessageBoxA has returned. The Application must exist before WhenTheBoxShows runs, because the
 * timer is a child of qApp.
 */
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
    // The box does not exist yet when this runs, so the timer polls: a tick that finds no modal
    // QMessageBox does nothing, and the next one looks again.
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            // Stopped before the answer runs, because the answer may process events itself, and
            // another tick would then answer the same box twice. The timer is inside its own
            // signal here, so it is deleted later and not at once.
            timer->stop();
            timer->deleteLater();
            answer(*box);
        }
    });
    timer->start(10);
}

// QApplication keeps a reference to argc and uses argv for its whole life, so both are declared
// before app and are destroyed after it.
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
    // The line ends are unified: "\r\n" becomes one "\n" and the lone "\r" becomes another, while
    // the tags stay as typed.
    EXPECT_EQ(text, "Save <b>film</b>.AVIprj?\nNow\nor later");
    EXPECT_EQ(caption, "Project changed");
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(icon, QMessageBox::Question);
    EXPECT_EQ(buttons, 3);
}

TEST(MessageBox, DismissingABoxAnswersCancelAndAYesNoQuestionWaitsForItsAnswer)
{
    Application application;
    struct Way {
        const char* name;
        std::function<void(QMessageBox&)> dismiss;
    };
    const Way ways[] = {
        {"Escape",
         [](QMessageBox& box) {
             // To the focused button, as the keyboard sends it, from where it goes up to the box.
             QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(box.focusWidget() ? box.focusWidget() : &box, &press);
         }},
        {"close", [](QMessageBox& box) { box.close(); }},
    };
    struct Case {
        unsigned flags;
        int answer;
        bool staysOpen;  // until the test presses Yes
    };
    // MB_OK has no cancel, so dismissing it counts as OK. Yes/No has no answer that means
    // dismissal, so the box has to stay, and IDYES comes from the test's own press.
    const Case cases[] = {
        {MB_YESNOCANCEL | MB_ICONQUESTION, IDCANCEL, false},
        {MB_OKCANCEL, IDCANCEL, false},
        {MB_OK | MB_ICONERROR, IDOK, false},
        {MB_YESNO | MB_ICONQUESTION, IDYES, true},
    };
    for (const Way& way : ways) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(way.name) + " on flags " + std::to_string(c.flags));
            bool stayedOpen = false, closeButton = true;
            WhenTheBoxShows([&](QMessageBox& box) {
                // Without CustomizeWindowHint the window gets its default title bar, which has a
                // close button, so only a customized window lacking the hint counts as having
                // none.
                closeButton = box.windowFlags().testFlag(Qt::WindowCloseButtonHint) ||
                              !box.windowFlags().testFlag(Qt::CustomizeWindowHint);
                way.dismiss(box);
                QApplication::processEvents();
                stayedOpen = box.isVisible();
                // A box that is still open has to be answered here, or MessageBoxA would never
                // return.
                if (stayedOpen)
                    box.button(QMessageBox::Yes)->click();
            });
            EXPECT_EQ(MessageBoxA(nullptr, "Save changes to project?", "Project changed", c.flags), c.answer);
            EXPECT_EQ(stayedOpen, c.staysOpen);
            EXPECT_EQ(closeButton, !c.staysOpen);
        }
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
    // The hook refers to the local calls, so it is removed before the ASSERT below, which can
    // leave the test early.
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
                // Without a default button the box is still ended, and byDefault stays NoButton,
                // which fails the check below.
                box.reject();
            }
        });
        const int answer = MessageBoxA(nullptr, "Open it anyway?", "Question", c.flags);
        EXPECT_EQ(byDefault, c.expected) << c.flags;
        EXPECT_EQ(answer, c.expected == QMessageBox::Yes ? IDYES : IDNO) << c.flags;
    }
}
