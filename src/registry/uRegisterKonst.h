#pragma once
#include "platform/registry/Registry.h"

#include <cstdint>
#include <string>

// Settings values under a key that the caller has opened, and the shell registration of the
// project file type. None of these ever reports a failure by an exception: reads fall back on the
// caller's default, writes answer true when the value was stored.

// The program's settings key under HKEY_CURRENT_USER.
inline constexpr const char* ProgramKey = "Software\\Dravelin\\Framotix";

// Opens the program's key for a window's remembered place: reading creates it when it is missing (a
// first start, or a build run where it was built), writing only opens it while it is still there,
// so that a window closing after Uninstall removed the settings does not bring them back. False
// when it cannot be opened; the caller closes the key.
bool OpenWindowSettings(bool write, HKEY* key);

std::int32_t RegReadInteger(HKEY key, const std::string& name, std::int32_t defaultValue);
bool RegWriteInteger(HKEY key, const std::string& name, std::int32_t value);

// A text of up to 998 bytes (999 with its terminating zero); anything longer reads as the default.
std::string RegReadString(HKEY key, const std::string& name, const std::string& defaultValue);
bool RegWriteString(HKEY key, const std::string& name, const std::string& text);

// Registers .AVIprj for the running program, in the registry and with the Linux desktop; false when
// some part could not be stored (a settings file that cannot be read is left as it is).
bool RegisterProjectExtension();
// Removes both registrations; false when some part of them stays.
bool UnregisterProjectExtension();
