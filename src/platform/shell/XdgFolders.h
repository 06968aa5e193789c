#pragma once
#include <string>

// The per-user base folders of the XDG Base Directory rules: the variable when it holds an absolute
// path, else the usual place under the home folder. No trailing "/".
std::string XdgConfigHome();  // $XDG_CONFIG_HOME or ~/.config
std::string XdgDataHome();    // $XDG_DATA_HOME or ~/.local/share
