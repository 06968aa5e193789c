#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The contents of one registry root and its REGEDIT4 text form. Key and value names compare
// without regard to ASCII letter case and keep the spelling they were created with.

struct RegistryValue {
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
    bool operator==(const RegistryValue&) const = default;
};

struct RegistryKeyData {
    std::string name;  // path below the root, components joined by "\"; empty for the root itself
    std::vector<std::pair<std::string, RegistryValue>> values;  // in the order they were set; "" = default

    RegistryValue* FindValue(std::string_view valueName);
};

struct RegistryHive {
    std::map<std::string, RegistryKeyData> keys;  // by FoldedName(path); the root under "" once it holds values

    RegistryKeyData* FindKey(std::string_view path);
    // Adds path and every key above it that is missing; true when anything was added.
    bool AddKey(std::string_view path);
    // Removes path with every key below it; false when it did not exist.
    bool RemoveKey(std::string_view path);
};

std::string FoldedName(std::string_view name);

// Names that the text form can carry: key path components non-empty, at most 255 bytes, no
// control characters; value names without control characters.
bool IsValidKeyPath(std::string_view path);
bool IsValidValueName(std::string_view name);

struct ParsedRegistry {
    RegistryHive hive;
    bool everyLineRead = true;  // false when some line was passed over
};

// Reads the text of the file for rootName ("HKEY_CURRENT_USER", ...) as leniently as people and
// other programs write it: a UTF-8 byte order mark, either regedit header or none, blanks around
// lines and around "=", comments. Every line that can be read is taken; a line that cannot (a key
// of another root, a value outside any readable key, data of no known form) is passed over alone.
ParsedRegistry ParseRegistryText(std::string_view rootName, std::string_view text);

std::string FormatRegistryText(std::string_view rootName, const RegistryHive& hive);
