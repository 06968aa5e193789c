#pragma once
#include <cstdint>
#include <string>

// The Win32 registry calls the program uses, over a small store of our own: three roots, keys with
// case-insensitive names, typed values, one REGEDIT4 text file per root in the settings folder
// ($FRAMOTIX_REGISTRY_DIR, else $XDG_CONFIG_HOME/framotix/, else ~/.config/framotix/).
//
// Every call reads the file afresh, and every change is written at once under a lock and through an
// atomic replace, so several programs can share the store: the one that writes last wins. A
// missing file is an empty root. A file that is there but cannot be read (permissions, no regular
// file) makes every call on its root fail with ERROR_ACCESS_DENIED, so it is never replaced by
// what the program alone knows. Lines of a file that cannot be understood are passed over; the file
// as it was is kept beside the new one as ".damaged" when a change first replaces it. A file that
// is a symbolic link is written at the place it leads to.

struct HKEY__;
using HKEY = HKEY__*;
using LONG = std::int32_t;
using DWORD = std::uint32_t;
using REGSAM = std::uint32_t;
using BYTE = std::uint8_t;

extern const HKEY HKEY_CLASSES_ROOT;
extern const HKEY HKEY_CURRENT_USER;
extern const HKEY HKEY_LOCAL_MACHINE;

constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_WRITE_FAULT = 29;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_BAD_PATHNAME = 161;
constexpr LONG ERROR_MORE_DATA = 234;
constexpr LONG ERROR_KEY_DELETED = 1018;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// Opens subKey below key, creating it and any missing keys above it; the new handle may read and
// write. An empty or null subKey opens key itself.
LONG RegCreateKeyA(HKEY key, const char* subKey, HKEY* result);

// Opens an existing subKey below key with the access asked for; options are unused.
LONG RegOpenKeyExA(HKEY key, const char* subKey, DWORD options, REGSAM access, HKEY* result);

// Reads a value (a null or empty name is the default value). With data null only the size is
// told; a buffer that is too small gets ERROR_MORE_DATA and the size needed.
LONG RegQueryValueExA(HKEY key, const char* valueName, DWORD* reserved, DWORD* type, BYTE* data,
                      DWORD* dataSize);

// Reads the default value of subKey (or of key itself) as text with its terminating zero; a key
// without a default value reads as the empty text.
LONG RegQueryValueA(HKEY key, const char* subKey, char* data, LONG* dataSize);

LONG RegSetValueExA(HKEY key, const char* valueName, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD dataSize);

// Deletes subKey together with every key below it.
LONG RegDeleteKeyA(HKEY key, const char* subKey);

LONG RegCloseKey(HKEY key);

// The folder that holds the three files, ending in "/".
std::string RegistryFolder();

// The file that holds root (one of the three roots), in RegistryFolder().
std::string RegistryFile(HKEY root);
