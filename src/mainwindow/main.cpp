#include "mainwindow/uMainWindow.h"
#include "mainwindow/uSdilenePrvky.h"
#include "platform/qt/TerminationSignals.h"
#include "registry/uRegisterKonst.h"

#include <QApplication>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "/register") == 0) {
        if (RegisterProjectExtension())
            return 0;
        std::fputs("framotix: .AVIprj could not be registered: a settings file could not be read or written\n", stderr);
        return 1;
    }
    if (argc > 1 && std::strcmp(argv[1], "/unregister") == 0) {
        if (UnregisterProjectExtension())
            return 0;
        std::fputs("framotix: .AVIprj could not be unregistered: a settings file could not be read or written\n", stderr);
        return 1;
    }
    // Qt takes its own options (such as -platform) out of the command line; the rest is ours.
    QApplication application(argc, argv);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    QApplication::setApplicationName("Framotix");
    QApplication::setDesktopFileName("framotix");
    TMainWindow mainWindow(arguments);
    TSdilenePrvky sharedDialog;
    CloseOnTerminationSignals(mainWindow);
    mainWindow.show();
    // A termination signal that came during a question at start-up may have closed the window
    // already, before the main loop that would end with it runs.
    if (!mainWindow.isVisible())
        return 0;
    return application.exec();
}
