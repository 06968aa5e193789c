// framotix-record-installation FOLDER: stores FOLDER (an absolute path, given a trailing "/") as
// the installation path that Uninstall looks for. The installation runs it after copying the files.
#include "registry/uRegisterKonst.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    std::string folder = argc == 2 ? argv[1] : "";
    if (folder.empty() || folder[0] != '/') {
        std::fputs("usage: framotix-record-installation /ABSOLUTE/INSTALLATION/FOLDER\n", stderr);
        return 2;
    }
    if (folder.back() != '/')
        folder += '/';
    HKEY key = nullptr;
    bool ok = RegCreateKeyA(HKEY_LOCAL_MACHINE, ProgramKey, &key) == ERROR_SUCCESS;
    ok = ok && RegWriteString(key, "", folder);
    if (key)
        RegCloseKey(key);
    if (!ok)
        std::fprintf(stderr, "framotix-record-installation: could not store the installation path in %s\n",
                     RegistryFolder().c_str());
    return ok ? 0 : 1;
}
