/*
 * Picks a user's base folder from its environment variable or, failing that, from the home folder.
 */
#include "platform/shell/XdgFolders.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace {

std::string HomeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    // Reached when HOME is unset or empty; without a password entry either, the result is a bare
    // "/.config" or "/.local/share".
    const passwd* user = ::getpwuid(::getuid());
    return user && user->pw_dir ? user->pw_dir : "";
}

// Relative values are to be ignored, as the XDG rules say.
std::string Folder(const char* variable, const char* belowHome)
{
    const char* value = std::getenv(variable);
    return value && value[0] == '/' ? std::string(value) : HomeFolder() + belowHome;
}

}  // namespace

std::string XdgConfigHome() { return Folder("XDG_CONFIG_HOME", "/.config"); }
std::string XdgDataHome() { return Folder("XDG_DATA_HOME", "/.local/share"); }
