#include "platform/qt/TerminationSignals.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};
bool terminationRequested = false;

void NoteSignal(int)
{
    const char byte = 1;
    // Nothing else is safe in a handler; a full pipe already holds a note.
    [[maybe_unused]] ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// Each modal dialog open is asked once to go: a message box by the answer that dismissing it
// gives (its escape button: Cancel, or a lone OK; a Yes/No question has none and is left for the
// user, no answer is made up for it), any other dialog by rejecting it. The nested event loops
// they run end as control comes back to them.
void DismissModalDialogs()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        if (!dialog || !dialog->isVisible() || !dialog->isModal())
            continue;
        if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
            if (QAbstractButton* dismissal = box->escapeButton())
                dismissal->click();
        } else {
            dialog->reject();
        }
    }
}

// Closes the window from the main event loop once no modal dialog is left, so that its close
// query never runs inside a question's loop nor under a dialog that is still working.
void CloseWhenNoModalDialog(QPointer<QWidget> window)
{
    if (!window)
        return;
    if (QApplication::activeModalWidget()) {
        QTimer::singleShot(50, window, [window] { CloseWhenNoModalDialog(window); });
        return;
    }
    // A close that the user refuses (a save question answered Cancel) ends the request.
    if (!window->close())
        terminationRequested = false;
}

}  // namespace

void CloseOnTerminationSignals(QWidget& window)
{
    if (signalPipe[0] < 0) {
        if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
            struct sigaction action {};
            action.sa_handler = NoteSignal;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESTART;
            sigaction(signal, &action, nullptr);
        }
    }
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &window);
    QPointer<QWidget> target(&window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [target] {
        char bytes[16];
        while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        if (!target || terminationRequested)
            return;
        terminationRequested = true;
        DismissModalDialogs();
        QTimer::singleShot(0, target, [target] { CloseWhenNoModalDialog(target); });
    });
}

bool TerminationRequested()
{
    return terminationRequested;
}
