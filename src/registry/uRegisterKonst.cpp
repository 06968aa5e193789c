/*
 * Stores settings as registry values and ties the project extension to the running program. The
 * reading and writing functions work on a key that the caller has opened; the registration
 * functions open their own keys under HKEY_CLASSES_ROOT, then pass on to the desktop's
 * registration. Integers are kept as four bytes, lowest first, and texts with their terminating
 * zero.
 */
#include "registry/uRegisterKonst.h"

#include "platform/shell/DesktopRegistration.h"
#include "platform/shell/Shell.h"

#include <cstring>

namespace {

constexpr DWORD StringBufferSize = 999;

const char* const extensionKey = ".AVIprj";
const char* const fileClassKey = "Framotix.project_files";
const char* const commandKey = "Framotix.project_files\\Shell\\Open\\Command";
const char* const iconKey = "Framotix.project_files\\DefaultIcon";

bool SetDefaultValue(const char* keyName, const std::string& text)
{
    HKEY key = nullptr;
    if (RegCreateKeyA(HKEY_CLASSES_ROOT, keyName, &key) != ERROR_SUCCESS)
        return false;
    bool ok = RegWriteString(key, "", text);
    RegCloseKey(key);
    return ok;
}

}  // namespace

bool OpenWindowSettings(bool write, HKEY* key)
{
    LONG status = write ? RegOpenKeyExA(HKEY_CURRENT_USER, ProgramKey, 0, KEY_READ | KEY_WRITE, key)
                        : RegCreateKeyA(HKEY_CURRENT_USER, ProgramKey, key);
    return status == ERROR_SUCCESS;
}

std::int32_t RegReadInteger(HKEY key, const std::string& name, std::int32_t defaultValue)
{
    // Starts as zeros, so that a stored value shorter than four bytes reads with its missing upper
    // bytes as 0.
    BYTE buffer[4] = {};
    DWORD size = sizeof buffer;
    if (RegQueryValueExA(key, name.c_str(), nullptr, nullptr, buffer, &size) != ERROR_SUCCESS)
        return defaultValue;
    // The bytes 2C 01 00 00 give 0x2C + 0x01 * 256 = 300. The top byte is made unsigned before its
    // shift, since from 0x80 up the result would not fit a signed int.
    return std::int32_t(buffer[0] | buffer[1] << 8 | buffer[2] << 16 | std::uint32_t(buffer[3]) << 24);
}

bool RegWriteInteger(HKEY key, const std::string& name, std::int32_t value)
{
    auto bits = std::uint32_t(value);
    const BYTE data[4] = {BYTE(bits), BYTE(bits >> 8), BYTE(bits >> 16), BYTE(bits >> 24)};
    return RegSetValueExA(key, name.c_str(), 0, REG_DWORD, data, sizeof data) == ERROR_SUCCESS;
}

std::string RegReadString(HKEY key, const std::string& name, const std::string& defaultValue)
{
    char buffer[StringBufferSize];
    DWORD size = sizeof buffer;
    if (RegQueryValueExA(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS)
        return defaultValue;
    // The query has set size to the number of bytes stored. The text ends at the first zero among
    // them, or after all of them when it was stored without one.
    const void* zero = std::memchr(buffer, 0, size);
    return std::string(buffer, zero ? static_cast<const char*>(zero) - buffer : size);
}

bool RegWriteString(HKEY key, const std::string& name, const std::string& text)
{
    return RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          DWORD(text.size() + 1)) == ERROR_SUCCESS;
}

bool RegisterProjectExtension()
{
    std::string program = ModuleFileName();
    // From here on "&=" rather than "&&" joins the steps, so that a failed one does not keep the
    // later ones from running.
    bool ok = SetDefaultValue(extensionKey, fileClassKey);
    ok &= SetDefaultValue(fileClassKey, "Framotix project file");
    ok &= SetDefaultValue(commandKey, program + " \"%1\"");
    ok &= SetDefaultValue(iconKey, program + ",0");
    ok &= RegisterDesktopProjectType(program);
    return ok;
}

bool UnregisterProjectExtension()
{
    bool ok = true;
    for (const char* keyName : {extensionKey, commandKey, iconKey, fileClassKey}) {
        LONG status = RegDeleteKeyA(HKEY_CLASSES_ROOT, keyName);
        // A key that is already gone counts as removed, so running this again is no failure.
        ok &= status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
    }
    ok &= UnregisterDesktopProjectType();
    return ok;
}
