#pragma once
// File names are bytes to the core and text to Qt's widgets: these cross between the two in the
// encoding Qt uses for the file system, so a name read from an edit opens the file it names.
#include <QString>

#include <string>

QString FromLocal(const std::string& name);
std::string ToLocal(const QString& name);
