#include "uninstall/RemovalAtLogin.h"

#include "platform/Files.h"
#include "platform/XdgFolders.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

// A path as one field of a tmpfiles.d line: every byte that could end the field or start an escape
// is written as \xNN, and "%" (a specifier there) as "%%".
std::string TmpfilesPath(const std::string& path)
{
    std::string field;
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '.' || c == '_' || c == '-' || c == '+') {
            field += char(c);
        } else if (c == '%') {
            field += "%%";
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            field += escaped;
        }
    }
    return field;
}

}  // namespace

std::string RemovalAtLoginFile()
{
    return XdgConfigHome() + "/user-tmpfiles.d/framotix-uninstall.conf";
}

bool ScheduleRemovalAtLogin(const std::string& file)
{
    std::string config = RemovalAtLoginFile();
    std::vector<std::string> lines;
    {
        std::ifstream in(config, std::ios::binary);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
    }
    for (const std::string& path : {config, file}) {
        std::string line = "r " + TmpfilesPath(path);
        if (std::find(lines.begin(), lines.end(), line) == lines.end())
            lines.push_back(line);
    }
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(config).parent_path(), ignored);
    return WriteFileAtomically(config, text.data(), text.size());
}
