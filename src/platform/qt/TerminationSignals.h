#pragma once
class QWidget;

// A window that closes, through its own close query, when the program is asked to end by a
// signal (SIGTERM from a logout or `kill`, SIGHUP from a closed terminal, SIGINT from Ctrl+C), so
// that what closing cleans up (a project's working copy) is cleaned up then too. The signal is
// only noted in its handler; the window closes from the event loop.
void CloseOnTerminationSignals(QWidget& window);
