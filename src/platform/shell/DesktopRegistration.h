#pragma once
#include <string>

// The freedesktop.org side of the project file type: a shared-mime-info package that names
// *.AVIprj files application/x-framotix-project, a desktop entry that opens them with the program
// (with the program's icon in the user's hicolor theme), and the entry made their default handler
// in mimeapps.list. The desktop's caches are refreshed
// where their tools are installed. Nothing is ever shown to the user.

inline constexpr const char* ProjectMimeType = "application/x-framotix-project";
inline constexpr const char* DesktopEntryName = "framotix.desktop";

// Installs these pieces for program (a full path). A path that a desktop entry cannot carry
// (control characters, not UTF-8) installs nothing; false then, or when a file could not be
// written, or when mimeapps.list is there but cannot be read (it is then left as it is).
bool RegisterDesktopProjectType(const std::string& program);

// Removes what RegisterDesktopProjectType installed, and nothing else; false when some of it stays
// (a file that could not be deleted, a mimeapps.list that could not be read or written).
bool UnregisterDesktopProjectType();

// Deletes file when it is the program's icon as the registration or the installation writes it (a
// regular file of exactly its bytes, not a link); anything else there is left alone. False when
// the icon is there but could not be deleted.
bool DeleteProgramIcon(const std::string& file);
