// framotix-install-desktop-files [--refresh] SHARE_FOLDER PROGRAM: writes the desktop entry, the MIME
// package and the icons for PROGRAM (its final absolute path) into SHARE_FOLDER, and with --refresh
// updates the desktop's caches there. The installation runs it; it is never installed itself.
#include "platform/shell/DesktopRegistration.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    const bool refresh = !args.empty() && args[0] == "--refresh";
    if (refresh)
        args.erase(args.begin());
    if (args.size() != 2 || args[0].empty() || args[1].empty() || args[1][0] != '/') {
        std::fputs("usage: framotix-install-desktop-files [--refresh] SHARE_FOLDER /ABSOLUTE/PROGRAM\n", stderr);
        return 2;
    }
    if (WriteDesktopFiles(args[0], args[1], refresh))
        return 0;
    std::fprintf(stderr, "framotix-install-desktop-files: could not write the desktop files into %s\n", args[0].c_str());
    return 1;
}
