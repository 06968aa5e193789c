#pragma once
#include <string>

// The soundtrack chosen for a project, kept in the settings because the project file has no room
// for it: one text value per project, named by the project file's path, under the key
// AudioFilesKey of HKEY_CURRENT_USER. An untitled project (no path) has nothing remembered.

inline constexpr const char* AudioFilesKey = "Software\\Dravelin\\Framotix\\AudioFiles";

// Empty when nothing is remembered for the project.
std::string RememberedAudioFile(const std::string& projectFileName);
// An empty audio file name forgets the one remembered.
void RememberAudioFile(const std::string& projectFileName, const std::string& audioFileName);
