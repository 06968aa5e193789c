#pragma once
#include "TestSupport.h"

#include <filesystem>
#include <functional>
#include <map>
#include <string>

// Every entry of the folder with its size and a digest of its bytes; symbolic links by their
// target. Two states are equal when no file of the folder was created, removed or changed.
inline std::map<std::string, std::string> FolderState(const std::string& folder)
{
    std::map<std::string, std::string> state;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename();
        if (entry.is_symlink()) {
            state[name] = "-> " + std::filesystem::read_symlink(entry.path()).string();
        } else if (entry.is_regular_file()) {
            const Bytes bytes = ReadBytes(entry.path());
            state[name] = std::to_string(bytes.size()) + " bytes, digest "
                + std::to_string(std::hash<std::string>{}(std::string(bytes.begin(), bytes.end())));
        } else {
            state[name] = "not a file";
        }
    }
    return state;
}
