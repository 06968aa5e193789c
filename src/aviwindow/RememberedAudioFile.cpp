/*
 * Reads and writes the soundtrack name stored for each project in the registry; the writer asks
 * the reader first when it is given an empty name.
 */
#include "aviwindow/RememberedAudioFile.h"

#include "registry/uRegisterKonst.h"

std::string RememberedAudioFile(const std::string& projectFileName)
{
    HKEY key = nullptr;
    // Reading creates nothing: a project never given a soundtrack leaves the settings as they were.
    if (projectFileName.empty() || RegOpenKeyExA(HKEY_CURRENT_USER, AudioFilesKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    std::string audioFileName = RegReadString(key, projectFileName, "");
    RegCloseKey(key);
    return audioFileName;
}

void RememberAudioFile(const std::string& projectFileName, const std::string& audioFileName)
{
    // Forgetting means writing an empty value, so it is skipped when the reader already returns
    // empty; otherwise the key could be created for nothing.
    if (projectFileName.empty() || (audioFileName.empty() && RememberedAudioFile(projectFileName).empty()))
        return;
    HKEY key = nullptr;
    if (RegCreateKeyA(HKEY_CURRENT_USER, AudioFilesKey, &key) != ERROR_SUCCESS)
        return;
    RegWriteString(key, projectFileName, audioFileName);
    RegCloseKey(key);
}
