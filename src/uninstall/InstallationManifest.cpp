/*
 * Turns a manifest's text into entries, all or nothing: the first line must match exactly, and a
 * single line that does not parse discards the entries read before it. Each line is taken apart
 * from the front into size, digest and path, and the path is checked part by part so that its
 * spelling cannot lead out of the folder.
 */
#include "uninstall/InstallationManifest.h"

#include <algorithm>
#include <charconv>

namespace {

constexpr std::string_view firstLine = "framotix installation manifest 1";

bool IsSafeInnerPath(std::string_view path)
{
    if (path.empty() || path.front() == '/' || path.back() == '/')
        return false;
    // Without the cast, bytes from 0x80 up (UTF-8 names) would be negative where char is signed
    // and count as control characters.
    if (std::any_of(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
        return false;
    for (std::size_t start = 0; start <= path.size();) {
        // "a/b" gives the parts at 0 to 1 and 2 to 3; start then becomes 4, past the size, and the
        // loop ends.
        std::size_t end = std::min(path.find('/', start), path.size());
        std::string_view part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        start = end + 1;
    }
    return true;
}

bool IsSha256(std::string_view text)
{
    return text.size() == 64 &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<ManifestEntry> ParseEntry(std::string_view line)
{
    ManifestEntry entry;
    auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), entry.size);
    // A sign, a leading blank or a number beyond 64 bits fails here too.
    if (error != std::errc() || end == line.data() || end == line.data() + line.size() || *end != ' ')
        return std::nullopt;
    line.remove_prefix(std::size_t(end - line.data()) + 1);
    // 64 digits, a blank and at least one byte of path make 66.
    if (line.size() < 66 || !IsSha256(line.substr(0, 64)) || line[64] != ' ')
        return std::nullopt;
    entry.sha256 = line.substr(0, 64);
    entry.path = line.substr(65);
    if (!IsSafeInnerPath(entry.path))
        return std::nullopt;
    return entry;
}

}  // namespace

std::optional<std::vector<ManifestEntry>> ParseManifest(std::string_view text)
{
    if (!text.starts_with(firstLine) || !text.substr(firstLine.size()).starts_with('\n'))
        return std::nullopt;
    text.remove_prefix(firstLine.size() + 1);
    std::vector<ManifestEntry> entries;
    while (!text.empty()) {
        // The last line may lack its line break, as an editor may leave it.
        std::size_t end = std::min(text.find('\n'), text.size());
        auto entry = ParseEntry(text.substr(0, end));
        if (!entry)
            return std::nullopt;
        entries.push_back(std::move(*entry));
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return entries;
}
