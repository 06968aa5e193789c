#pragma once
#include <string>

// A text file of settings that the user owns (the store's files, the desktop's mimeapps.list): read
// whole, or replaced whole.
//
// Only a missing file reads as empty. Anything else that keeps the text from being read (the file's
// permissions, a folder, a FIFO or a device, a read error, a size no settings file has) is told
// apart, so that the caller never replaces a file it could not read with what it knows alone.
// Opening never blocks, whatever the name leads to.
//
// A file that is a symbolic link is replaced at the place the link leads to, so the link stays.

enum class SettingsReadStatus { Read, Missing, Unreadable };

struct SettingsText {
    SettingsReadStatus status = SettingsReadStatus::Missing;
    std::string text;  // empty unless Read
};

SettingsText ReadSettingsFile(const std::string& name);

// Writes text in place of the file name leads to, through a temporary file and a rename; false
// when it could not (the file is then as it was).
bool ReplaceSettingsFile(const std::string& name, const std::string& text);

// Keeps text in a new file beside the one name leads to: NAME.damaged, or NAME.damaged-2 and so on
// when that is taken. False when no such file could be made.
bool KeepBesideSettingsFile(const std::string& name, const std::string& text);

