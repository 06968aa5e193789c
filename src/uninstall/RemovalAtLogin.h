#pragma once
#include <string>

// A file that cannot be deleted now is left to systemd-tmpfiles, which removes it when the user
// next logs in: one "r" line in $XDG_CONFIG_HOME/user-tmpfiles.d/framotix-uninstall.conf (that
// file removes itself the same way). False when the line could not be written.
bool ScheduleRemovalAtLogin(const std::string& file);
