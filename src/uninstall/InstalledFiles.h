#pragma once
#include "platform/registry/FileDescriptor.h"
#include "uninstall/InstallationManifest.h"

#include <optional>
#include <string>
#include <vector>

// The installation's folder and what the installation wrote into it. Nothing here follows a
// symbolic link: a link on the way to a file or folder makes it no part of the installation.

struct Installation {
    std::string folder;  // absolute, ending in "/"
    FileDescriptor folderFd;
    std::vector<ManifestEntry> entries;
};

// The installation that folder (a recorded path cut after its last "/") names: only an absolute
// path without "." or ".." parts, control characters or symbolic links, to a folder that holds a
// manifest that reads. Nothing otherwise.
std::optional<Installation> OpenInstallation(const std::string& folder);

// True while folder (ending in "/") holds something under the manifest's name: an installation
// is still there, even one whose manifest does not read.
bool HoldsManifest(const std::string& folder);

// Deletes every file of the manifest that is still what the installation wrote (a regular file of
// the size and SHA-256 recorded), then the folders left empty, and the manifest once none of its
// files stays. A file that is missing, or is no longer the installation's, stays without a word.
// Answers the files that were the installation's but could not be deleted.
std::vector<std::string> RemoveInstalledFiles(const Installation& installation);
