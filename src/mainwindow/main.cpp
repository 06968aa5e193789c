#include "registry/uRegisterKonst.h"

#include <cstdio>
#include <cstring>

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
    std::fputs("framotix: the main window is not part of this build yet; it needs a display.\n", stderr);
    return 1;
}
