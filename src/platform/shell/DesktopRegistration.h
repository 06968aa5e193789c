#pragma once
#include <string>
#include <vector>

// The freedesktop.org side of the project file type: a shared-mime-info package that names
// *.AVIprj files application/x-framotix-project, a desktop entry that opens them with the program,
// and the icons of both in the hicolor theme. The registration puts them into the user's own data
// folder and makes the entry their default handler in mimeapps.list; the installation puts the
// same files into its prefix's share folder. The desktop's caches are refreshed where their tools
// are installed. Nothing is ever shown to the user.

inline constexpr const char* ProjectMimeType = "application/x-framotix-project";
inline constexpr const char* DesktopEntryName = "framotix.desktop";

// One of those files: its path below a data folder, and its text for the program it opens with.
struct DesktopFile {
    std::string path;
    std::string text;
};

// The files for program (a full path), which a desktop entry can carry only when it is UTF-8
// without control characters: nothing otherwise.
std::vector<DesktopFile> DesktopFiles(const std::string& program);

// Writes the files for program into dataFolder (a share folder), then refreshes its caches when
// refresh says so; false when the program's path cannot be carried or a file could not be written.
bool WriteDesktopFiles(const std::string& dataFolder, const std::string& program, bool refresh);

// Deletes from dataFolder each of the files that is still exactly what WriteDesktopFiles wrote for
// program (a regular file of those bytes, not a link), leaving anything else there alone, and
// refreshes the caches when something went. Answers the files that were ours but could not go.
std::vector<std::string> DeleteDesktopFiles(const std::string& dataFolder, const std::string& program);

// Installs these pieces for program in the user's data folder. A path that a desktop entry cannot
// carry installs nothing; false then, or when a file could not be written, or when mimeapps.list is
// there but cannot be read (it is then left as it is).
bool RegisterDesktopProjectType(const std::string& program);

// Removes what RegisterDesktopProjectType installed, and nothing else; the desktop entry and the
// MIME package under our names whatever program they name, the icons only while they are ours.
// False when some of it stays (a file that could not be deleted, a mimeapps.list that could not be
// read or written).
bool UnregisterDesktopProjectType();
