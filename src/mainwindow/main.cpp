#include "mainwindow/CommandLine.h"
#include "mainwindow/uMainWindow.h"
#include "mainwindow/uSdilenePrvky.h"
#include "platform/qt/TerminationSignals.h"

#include <QApplication>

int main(int argc, char** argv)
{
    StartRequest request = ReadCommandLine(argc, argv);
    if (request.exitCode)
        return *request.exitCode;
    // Qt takes its own options (such as -platform) out of argv; the window gets the rest.
    QApplication application(argc, argv);
    QApplication::setApplicationName("Framotix");
    QApplication::setDesktopFileName("framotix");
    TMainWindow mainWindow(request.arguments);
    TSdilenePrvky sharedDialog;
    CloseOnTerminationSignals(mainWindow);
    mainWindow.show();
    // A termination signal that came during a question at start-up may have closed the window
    // already, before the main loop that would end with it runs.
    if (!mainWindow.isVisible())
        return 0;
    return application.exec();
}
