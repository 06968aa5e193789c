/*
 * Keeps one fixed table of the container kinds and finds a row by enum value or by a file name's
 * extension, with the first row, AVI, answering when nothing matches.
 */
#include "platform/vfw/Containers.h"

#include <array>
#include <cctype>

namespace {

const std::array<TContainerInfo, 5>& Table()
{
    // Static, so the references both lookups hand out stay valid after they return; AVI must stay
    // first, as the fallback is front().
    static const std::array<TContainerInfo, 5> table{{
        {TContainer::Avi, "AVI", ".avi", "", false, "uncompressed"},
        {TContainer::Mp4, "MP4", ".mp4", "mp4", true, "h264"},
        {TContainer::Mov, "MOV", ".mov", "mov", true, "h264"},
        {TContainer::Mkv, "MKV", ".mkv", "matroska", false, "h264"},
        {TContainer::Webm, "WebM", ".webm", "webm", true, "vp9"},
    }};
    return table;
}

bool EndsWithIgnoringCase(std::string_view name, std::string_view ending)
{
    // Without this the unsigned subtraction below would wrap for a short name.
    if (name.size() < ending.size())
        return false;
    name.remove_prefix(name.size() - ending.size());
    // Only the name is lowered, so the ending must already be lower case.
    for (std::size_t i = 0; i < ending.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(name[i])) != ending[i])
            return false;
    return true;
}

} // namespace

const TContainerInfo& ContainerInfo(TContainer container)
{
    for (const TContainerInfo& info : Table())
        if (info.kind == container)
            return info;
    return Table().front();
}

const TContainerInfo& ContainerOfFileName(std::string_view name)
{
    // Only the file-name part counts: a folder called "x.mp4" names nothing.
    const std::size_t slash = name.rfind('/');
    if (slash != std::string_view::npos)
        name.remove_prefix(slash + 1);
    // A bare ".mp4" is no longer than its extension and so counts as AVI; "a.MP4" gives MP4.
    for (const TContainerInfo& info : Table())
        if (name.size() > info.extension.size() && EndsWithIgnoringCase(name, info.extension))
            return info;
    return Table().front();
}
