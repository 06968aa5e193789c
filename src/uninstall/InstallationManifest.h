#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The list of files that the installation wrote into its folder, which the installation keeps in
// the folder itself: a first line "framotix installation manifest 1", then one line per file with
// its size in bytes, its SHA-256 in hexadecimal and its path inside the folder, blank-separated.
// Uninstall deletes nothing else, and only while a file is still what the installation wrote.

inline constexpr const char* ManifestName = "installation-manifest.txt";

struct ManifestEntry {
    std::string path;  // inside the folder, "/"-separated, never leaving it
    std::uint64_t size = 0;
    std::string sha256;  // 64 lower-case hexadecimal digits
};

// The entries of a manifest's text; nothing when any line is not what the installation writes
// (a path that is absolute, holds "." or ".." or an empty part or a control character).
std::optional<std::vector<ManifestEntry>> ParseManifest(std::string_view text);
