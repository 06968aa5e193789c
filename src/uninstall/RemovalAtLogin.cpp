#include "uninstall/RemovalAtLogin.h"

#include "platform/files/Files.h"
#include "platform/shell/XdgFolders.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

namespace {

// A path as the quoted path field of an "r" line. The field is read in three layers: quotes (a
// backslash takes the next character as it is), specifiers ("%"), and a glob pattern (where "*",
// "?", "[", "]" and the backslash are special). A line break cannot be written at all.
std::optional<std::string> TmpfilesPath(const std::string& path)
{
    if (path.find('\n') != std::string::npos)
        return std::nullopt;
    std::string field = "\"";
    for (char c : path) {
        if (c == '*' || c == '?' || c == '[' || c == ']')
            field += "\\\\";
        else if (c == '\\')
            field += "\\\\\\";
        else if (c == '"')
            field += '\\';
        else if (c == '%')
            field += '%';
        field += c;
    }
    return field + "\"";
}

std::string RemovalAtLoginFile()
{
    return XdgConfigHome() + "/user-tmpfiles.d/framotix-uninstall.conf";
}

}  // namespace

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
        std::optional<std::string> field = TmpfilesPath(path);
        if (!field)
            return false;
        std::string line = "r " + *field;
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
