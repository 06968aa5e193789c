#include "platform/shell/DesktopRegistration.h"

#include "platform/files/Files.h"
#include "platform/registry/SettingsFile.h"
#include "platform/shell/DesktopIcons.h"
#include "platform/shell/Shell.h"
#include "platform/shell/XdgFolders.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <optional>
#include <sstream>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace {

const std::string defaultLine = std::string(ProjectMimeType) + "=" + DesktopEntryName;

// The files' places below a data folder.
const std::string mimePackagePath = "mime/packages/framotix.xml";
const std::string desktopEntryPath = std::string("applications/") + DesktopEntryName;
const std::string programIconPath = "icons/hicolor/scalable/apps/framotix.svg";
const std::string projectIconPath = "icons/hicolor/scalable/mimetypes/application-x-framotix-project.svg";

std::string MimeAppsList() { return XdgConfigHome() + "/mimeapps.list"; }

bool WriteText(const std::string& name, const std::string& text)
{
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(name).parent_path(), ignored);
    return ReplaceSettingsFile(name, text);
}

// The lines of a file of the user's; nothing when it is there but cannot be read, so that it is
// never replaced by a list without the user's other lines. A missing file has no lines.
std::optional<std::vector<std::string>> ReadLines(const std::string& name)
{
    SettingsText file = ReadSettingsFile(name);
    if (file.status == SettingsReadStatus::Unreadable)
        return std::nullopt;
    std::vector<std::string> lines;
    std::istringstream in(file.text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string JoinLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

bool IsOurDefault(const std::string& line)
{
    return line == defaultLine || line == defaultLine + ";";
}

bool IsSectionHeader(const std::string& line) { return !line.empty() && line[0] == '['; }

// The lines of the [Default Applications] group: [begin, end) of lines; nothing when the group is
// missing (an empty group at the end of the file is there: begin == end == size()).
std::optional<std::pair<std::size_t, std::size_t>> DefaultsGroup(const std::vector<std::string>& lines)
{
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] != "[Default Applications]")
            continue;
        std::size_t end = i + 1;
        while (end < lines.size() && !IsSectionHeader(lines[end]))
            ++end;
        return std::pair{i + 1, end};
    }
    return std::nullopt;
}

// Puts our line in its place in the [Default Applications] group of lines.
void PlaceDefault(std::vector<std::string>& lines)
{
    auto group = DefaultsGroup(lines);
    if (!group) {
        lines.push_back("[Default Applications]");
        lines.push_back(defaultLine);
        return;
    }
    auto [begin, end] = *group;
    std::string key = std::string(ProjectMimeType) + "=";
    for (std::size_t i = begin; i < end; ++i) {
        if (lines[i].starts_with(key)) {
            lines[i] = defaultLine;
            return;
        }
    }
    while (end > begin && lines[end - 1].empty())
        --end;
    lines.insert(lines.begin() + std::ptrdiff_t(end), defaultLine);
}

// Takes our line out of mimeapps.list; a default the user chose since stays. A file left with
// nothing but the empty group goes, unless it is a link of the user's, which keeps leading to an
// emptied list. False when the list could not be read or written.
bool RemoveDefaultHandler()
{
    std::optional<std::vector<std::string>> lines = ReadLines(MimeAppsList());
    if (!lines)
        return false;
    auto group = DefaultsGroup(*lines);
    if (!group)
        return true;
    auto [begin, end] = *group;
    auto groupEnd = lines->begin() + std::ptrdiff_t(end);
    auto ours = std::find_if(lines->begin() + std::ptrdiff_t(begin), groupEnd, IsOurDefault);
    if (ours == groupEnd)
        return true;
    lines->erase(ours);
    bool onlyEmptyGroup = std::all_of(lines->begin(), lines->end(), [](const std::string& line) {
        return line.empty() || line == "[Default Applications]";
    });
    if (onlyEmptyGroup && FollowLinks(MimeAppsList()) == MimeAppsList())
        return DeleteFileNamed(MimeAppsList());
    return WriteText(MimeAppsList(), JoinLines(*lines));
}

bool IsUtf8WithoutControls(const std::string& text)
{
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (length == 0 || c < 0x20 || c == 0x7F || (length == 2 && c < 0xC2) || i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 2)
                return false;
        i += length;
    }
    return true;
}

void RefreshDesktopCaches(const std::string& dataFolder)
{
    if (std::string tool = FindProgram("update-mime-database"); !tool.empty())
        RunQuietly(tool, {dataFolder + "/mime"});
    if (std::string tool = FindProgram("update-desktop-database"); !tool.empty())
        RunQuietly(tool, {dataFolder + "/applications"});
}

// The characters that the Exec rules reserve: an argument holding one must be quoted.
bool IsReservedInExec(char c)
{
    return std::string_view(" \t\n\"'\\><~|&;$*?#()`").find(c) != std::string_view::npos;
}

// program as one argument of a desktop entry's Exec key, ready to stand in the file as it is.
std::string DesktopExecArgument(const std::string& program)
{
    // Quoted by the Exec rules only when it must be: a desktop that reads the key without them
    // (xdg-open outside GNOME and KDE takes its first word as the program) copes with a plain
    // path alone. Inside double quotes a backslash escapes ", `, $ and \; a literal percent sign
    // is doubled in any case; then every backslash is doubled once more because the whole key is
    // a string value whose escapes the reader undoes first.
    const bool quote = std::any_of(program.begin(), program.end(), IsReservedInExec);
    std::string quoted = quote ? "\"" : "";
    for (char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    if (quote)
        quoted += '"';
    std::string escaped;
    for (char c : quoted) {
        if (c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// Deletes file when it is a regular file (not a link) of exactly text; anything else there is left
// alone. False when it is ours but could not be deleted.
bool DeleteIfExactly(const std::string& file, const std::string& text)
{
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return true;
    SettingsText found = ReadSettingsFile(file);
    if (found.status != SettingsReadStatus::Read)
        return false;
    return found.text != text || DeleteFileNamed(file);
}

}  // namespace

std::vector<DesktopFile> DesktopFiles(const std::string& program)
{
    if (program.empty() || !IsUtf8WithoutControls(program))
        return {};
    std::string package =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
        "  <mime-type type=\"" + std::string(ProjectMimeType) + "\">\n"
        "    <comment>Framotix project file</comment>\n"
        "    <icon name=\"application-x-framotix-project\"/>\n"
        "    <glob pattern=\"*.AVIprj\"/>\n"
        "  </mime-type>\n"
        "</mime-info>\n";
    std::string entry =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Framotix\n"
        "GenericName=AVI video maker\n"
        "Comment=Turn an ordered list of pictures into an AVI video\n"
        "Exec=" + DesktopExecArgument(program) + " %f\n"
        "MimeType=" + std::string(ProjectMimeType) + ";\n"
        "Icon=framotix\n"
        "Terminal=false\n"
        "Categories=AudioVideo;Video;\n";
    return {{mimePackagePath, package},
            {desktopEntryPath, entry},
            {programIconPath, ProgramIconSvg},
            {projectIconPath, ProjectIconSvg}};
}

bool WriteDesktopFiles(const std::string& dataFolder, const std::string& program, bool refresh)
{
    std::vector<DesktopFile> files = DesktopFiles(program);
    bool ok = !files.empty();
    for (const DesktopFile& file : files)
        ok = ok && WriteText(dataFolder + "/" + file.path, file.text);
    if (refresh)
        RefreshDesktopCaches(dataFolder);
    return ok;
}

std::vector<std::string> DeleteDesktopFiles(const std::string& dataFolder, const std::string& program)
{
    std::vector<std::string> remaining;
    bool deletedAny = false;
    for (const DesktopFile& file : DesktopFiles(program)) {
        std::string name = dataFolder + "/" + file.path;
        bool there = FileExists(name);
        if (!DeleteIfExactly(name, file.text))
            remaining.push_back(name);
        deletedAny |= there && !FileExists(name);
    }
    if (deletedAny)
        RefreshDesktopCaches(dataFolder);
    return remaining;
}

bool RegisterDesktopProjectType(const std::string& program)
{
    if (DesktopFiles(program).empty())
        return false;
    // Read first: a list that cannot be read stops the registration before anything is written.
    std::optional<std::vector<std::string>> defaults = ReadLines(MimeAppsList());
    if (!defaults)
        return false;
    PlaceDefault(*defaults);
    bool ok = WriteDesktopFiles(XdgDataHome(), program, false) && WriteText(MimeAppsList(), JoinLines(*defaults));
    RefreshDesktopCaches(XdgDataHome());
    return ok;
}

bool UnregisterDesktopProjectType()
{
    const std::string data = XdgDataHome();
    bool hadPackage = DeleteFileNamed(data + "/" + mimePackagePath);
    bool hadEntry = DeleteFileNamed(data + "/" + desktopEntryPath);
    bool ok = DeleteIfExactly(data + "/" + programIconPath, ProgramIconSvg);
    ok &= DeleteIfExactly(data + "/" + projectIconPath, ProjectIconSvg);
    ok &= RemoveDefaultHandler();
    if (hadPackage || hadEntry)
        RefreshDesktopCaches(data);
    return ok && !FileExists(data + "/" + mimePackagePath) && !FileExists(data + "/" + desktopEntryPath);
}
