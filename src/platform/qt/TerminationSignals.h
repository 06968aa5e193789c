#pragma once
class QWidget;

// A window that closes, through its own close query, when the program is asked to end by a
// signal (SIGTERM from a logout or `kill`, SIGHUP from a closed terminal, SIGINT from Ctrl+C), so
// that what closing cleans up (a project's working copy) is cleaned up then too. The signal is
// only noted in its handler; the rest happens in the event loop, also when the signal came before
// the main loop started (during a question at start-up). Questions open then are dismissed where
// they have a way out (Cancel, OK), other dialogs are rejected, and the window closes once no
// modal window is left: a question that must be answered (Yes or No) waits for its answer.
void CloseOnTerminationSignals(QWidget& window);

// A termination signal came and the window it closes has not yet refused to close. A dialog that
// cannot close while it works (a video being made) stops its work instead and closes when done.
bool TerminationRequested();
