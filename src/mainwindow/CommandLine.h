#pragma once
#include <optional>
#include <string>
#include <vector>

// The command line of framotix, read before any window or Qt application exists: the switches
// that end the program at once, and the arguments that are left for the main window.

struct StartRequest {
    std::optional<int> exitCode;        // the program ends with this, having done what was asked
    std::vector<std::string> arguments;  // otherwise: what the main window takes (Qt's options left out)
};

// "/register" or "/unregister" as the first argument registers or unregisters .AVIprj; --help (or
// -h) prints the usage, --version the version. Qt's own options (-platform NAME, -style=NAME...)
// stay in argv for QApplication; any other argument that begins with "-" is refused with a usage
// line, since a window would take it for the name of a project to create.
StartRequest ReadCommandLine(int argc, char** argv);
