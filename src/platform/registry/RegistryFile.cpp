/*
 * Translates between REGEDIT4 text and a hive in memory, and holds the name rules both sides
 * depend on. When parsing, the text is first joined into logical lines; a section line then
 * selects the current key and the value lines after it are stored there. The Take helpers consume
 * what they recognise from the front of a view, so the caller checks what is left. Formatting
 * picks for each value a form that parses back to the same type and bytes. Lookups fold names
 * first, and the map is keyed by the folded path, so entries must be added under FoldedName.
 */
#include "platform/registry/RegistryFile.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

constexpr std::uint32_t TextType = 1;   // REG_SZ
constexpr std::uint32_t NumberType = 4; // REG_DWORD

// Takes an unsigned char so that bytes from 0x80 up, as in UTF-8 letters, are not seen as negative
// and so below 0x20.
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

bool EqualFolded(std::string_view a, std::string_view b)
{
    // Folding keeps the length, so names of different size are told apart without making the two
    // copies.
    return a.size() == b.size() && FoldedName(a) == FoldedName(b);
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A hexadecimal number of 1 to maxDigits digits at the front of text, consumed.
std::optional<std::uint32_t> TakeHexNumber(std::string_view& text, std::size_t maxDigits)
{
    std::size_t n = 0;
    std::uint32_t value = 0;
    // With maxDigits 8 the value just fits 32 bits. "1f):" gives 31 and leaves "):".
    while (n < text.size() && n < maxDigits && HexDigit(text[n]) >= 0)
        value = value * 16 + std::uint32_t(HexDigit(text[n++]));
    // A further digit after the maximum means the number is too long, and it is refused rather
    // than cut off.
    if (n == 0 || (n < text.size() && HexDigit(text[n]) >= 0))
        return std::nullopt;
    text.remove_prefix(n);
    return value;
}

// A quoted text with \\ and \" escapes at the front of text, consumed.
std::optional<std::string> TakeQuoted(std::string_view& text)
{
    if (text.empty() || text[0] != '"')
        return std::nullopt;
    std::string out;
    for (std::size_t i = 1; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') {
            // The text is consumed only on success, up to and including the closing quote; on
            // failure the caller's view is unchanged.
            text.remove_prefix(i + 1);
            return out;
        }
        if (c == '\\') {
            // A backslash must be followed by another or by a quote, so an unescaped path such as
            // "C:\dir" makes the whole text unreadable.
            if (++i == text.size() || (text[i] != '\\' && text[i] != '"'))
                return std::nullopt;
            c = text[i];
        }
        out += c;
    }
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> ParseHexList(std::string_view text)
{
    std::vector<std::uint8_t> bytes;
    while (!text.empty()) {
        if (text.size() < 2 || HexDigit(text[0]) < 0 || HexDigit(text[1]) < 0)
            return std::nullopt;
        bytes.push_back(std::uint8_t(HexDigit(text[0]) * 16 + HexDigit(text[1])));
        text.remove_prefix(2);
        if (!text.empty()) {
            // A comma must have another byte after it: "01,ff" gives 1 and 255, "01," is refused.
            // An empty list is valid and gives no bytes.
            if (text[0] != ',' || text.size() == 1)
                return std::nullopt;
            text.remove_prefix(1);
        }
    }
    return bytes;
}

// The prefix chooses the form: quoted text, "dword:", "hex:" or "hex(type):". Each must use up the
// whole text, so anything trailing the data makes the value unreadable.
std::optional<RegistryValue> ParseData(std::string_view text)
{
    RegistryValue value;
    if (!text.empty() && text[0] == '"') {
        auto content = TakeQuoted(text);
        if (!content || !text.empty())
            return std::nullopt;
        value.type = TextType;
        value.data.assign(content->begin(), content->end());
        // The quoted form leaves out the terminating zero, which is part of the stored data;
        // IsPlainText and AppendData drop it again on writing.
        value.data.push_back(0);
        return value;
    }
    if (text.starts_with("dword:")) {
        text.remove_prefix(6);
        auto number = TakeHexNumber(text, 8);
        if (!number || !text.empty())
            return std::nullopt;
        value.type = NumberType;
        // The bytes are stored lowest first: dword:00000102 becomes 02 01 00 00.
        for (int shift = 0; shift < 32; shift += 8)
            value.data.push_back(std::uint8_t(*number >> shift));
        return value;
    }
    if (text.starts_with("hex:")) {
        text.remove_prefix(4);
        value.type = 3;  // REG_BINARY
    } else if (text.starts_with("hex(")) {
        text.remove_prefix(4);
        auto type = TakeHexNumber(text, 8);
        if (!type || !text.starts_with("):"))
            return std::nullopt;
        text.remove_prefix(2);
        value.type = *type;
    } else {
        return std::nullopt;
    }
    auto bytes = ParseHexList(text);
    if (!bytes)
        return std::nullopt;
    value.data = std::move(*bytes);
    return value;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view line)
{
    while (!line.empty() && IsBlank(line.front()))
        line.remove_prefix(1);
    while (!line.empty() && IsBlank(line.back()))
        line.remove_suffix(1);
    return line;
}

// The logical lines of a text, without the blanks around them: hex lists go on over lines that end
// in a backslash.
std::vector<std::string> LogicalLines(std::string_view text)
{
    std::vector<std::string> lines;
    bool continues = false;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line may lack its newline, in which case everything left is consumed.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        line = TrimBlanks(line);
        // There is a line to append to, because continues is set only after one was stored.
        // Trimming beforehand removes the indent of the continued line, so the hex list joins up
        // without gaps.
        if (continues)
            lines.back() += line;
        else
            lines.emplace_back(line);
        std::string& last = lines.back();
        // Sections and comments do not continue, so a comment ending in a backslash cannot swallow
        // the line after it.
        continues = !last.empty() && last.back() == '\\' && last[0] != '[' && last[0] != ';';
        if (continues)
            last.pop_back();
    }
    return lines;
}

void SkipBlanks(std::string_view& text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
}

bool IsHeader(std::string_view line)
{
    return line == "REGEDIT4" || line == "Windows Registry Editor Version 5.00";
}

// The key a "[ROOT\\path]" line opens in hive, or null when the line names no key of rootName.
RegistryKeyData* OpenSection(RegistryHive& hive, std::string_view rootName, std::string_view line)
{
    if (line.size() < 2 || line.back() != ']')
        return nullptr;
    std::string_view rest = line.substr(1, line.size() - 2);
    std::string_view root = rest.substr(0, rest.find('\\'));
    if (!EqualFolded(root, rootName))
        return nullptr;
    rest.remove_prefix(root.size());
    // A line with the root's name alone opens the entry under "", which holds the root's own
    // values.
    if (rest.empty())
        return &hive.keys.try_emplace("").first->second;
    rest.remove_prefix(1);
    // Nothing after the backslash, as in "[ROOT\]", is refused here because IsValidKeyPath accepts
    // an empty path.
    if (rest.empty() || !IsValidKeyPath(rest))
        return nullptr;
    // Also adds missing parents, so a file that lists only "A\B" still yields the key "A". A
    // section that appears twice continues the same key.
    hive.AddKey(rest);
    return hive.FindKey(rest);
}

// Stores the value that a '"name"=data' or '@=data' line sets; false when the line is no such line.
bool SetValueFromLine(RegistryKeyData& key, std::string_view line)
{
    std::string name;
    // Reading the first character relies on the caller having skipped empty lines. With "@" the
    // name stays empty, which stands for the default value.
    if (line[0] == '@') {
        line.remove_prefix(1);
    } else {
        auto quoted = TakeQuoted(line);
        // An empty quoted name is refused; the default value is written as "@".
        if (!quoted || quoted->empty() || !IsValidValueName(*quoted))
            return false;
        name = std::move(*quoted);
    }
    SkipBlanks(line);
    if (line.empty() || line[0] != '=')
        return false;
    line.remove_prefix(1);
    SkipBlanks(line);
    auto value = ParseData(line);
    if (!value)
        return false;
    // When a name occurs twice, the later line wins but the value keeps its first place in the
    // order.
    if (RegistryValue* existing = key.FindValue(name))
        *existing = std::move(*value);
    else
        key.values.emplace_back(std::move(name), std::move(*value));
    return true;
}

void AppendQuoted(std::string& out, std::string_view text)
{
    out += '"';
    for (char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    out += '"';
}

// Whether the quoted form can carry the value without loss: it needs exactly one zero, at the end,
// and no control characters, since a line break would split the line. Other text goes out as hex,
// for example "a", newline, "b" as hex(1):61,0a,62,00. The test for empty data must come before
// end() - 1.
bool IsPlainText(const RegistryValue& value)
{
    const auto& d = value.data;
    return value.type == TextType && !d.empty() && d.back() == 0 &&
           std::none_of(d.begin(), d.end() - 1, [](std::uint8_t c) { return c == 0 || IsControl(c); });
}

void AppendData(std::string& out, const RegistryValue& value)
{
    char number[32];
    if (IsPlainText(value)) {
        AppendQuoted(out, std::string_view(reinterpret_cast<const char*>(value.data.data()),
                                           value.data.size() - 1));
        return;
    }
    // A number whose size is not 4 bytes does not fit the dword form and is written as hex(4) with
    // the bytes it has.
    if (value.type == NumberType && value.data.size() == 4) {
        // The top byte is made unsigned before the shift, as it would otherwise move into the sign
        // bit of an int.
        std::uint32_t n = value.data[0] | value.data[1] << 8 | value.data[2] << 16 | std::uint32_t(value.data[3]) << 24;
        std::snprintf(number, sizeof number, "dword:%08x", n);
        out += number;
        return;
    }
    if (value.type == 3) {
        out += "hex:";
    } else {
        std::snprintf(number, sizeof number, "hex(%x):", value.type);
        out += number;
    }
    for (std::size_t i = 0; i < value.data.size(); ++i) {
        std::snprintf(number, sizeof number, "%02x", value.data[i]);
        out += number;
        // The line breaks after every 24th byte, but not after the last one, so 24 bytes stay on
        // one line and 25 take two. The backslash and indent are what LogicalLines removes again.
        if (i + 1 < value.data.size())
            out += (i % 24 == 23) ? ",\\\n  " : ",";
    }
}

}  // namespace

std::string FoldedName(std::string_view name)
{
    // Only ASCII letters change; other bytes are kept, so names that differ in the case of an
    // accented letter remain different keys.
    std::string folded(name);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return folded;
}

bool IsValidKeyPath(std::string_view path)
{
    if (path.empty())
        return true;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = std::min(path.find('\\', start), path.size());
        std::string_view part = path.substr(start, end - start);
        // An empty part comes from a leading, trailing or doubled backslash, so "A\\B" with two
        // backslashes is refused.
        if (part.empty() || part.size() > 255 || std::any_of(part.begin(), part.end(), [](char c) { return IsControl(c); }))
            return false;
        if (end == path.size())
            return true;
        start = end + 1;
    }
}

bool IsValidValueName(std::string_view name)
{
    return name.size() <= 16383 && std::none_of(name.begin(), name.end(), [](char c) { return IsControl(c); });
}

RegistryValue* RegistryKeyData::FindValue(std::string_view valueName)
{
    // Searches in order, as values are kept in a list. The pointer returned is valid until values
    // are added to or removed from the key.
    for (auto& [name, value] : values)
        if (EqualFolded(name, valueName))
            return &value;
    return nullptr;
}

RegistryKeyData* RegistryHive::FindKey(std::string_view path)
{
    auto it = keys.find(FoldedName(path));
    return it == keys.end() ? nullptr : &it->second;
}

bool RegistryHive::AddKey(std::string_view path)
{
    if (path.empty())
        return false;
    bool added = false;
    // Walks the prefixes from the top: "A\B\C" tries "A", "A\B" and "A\B\C". An existing key is
    // left as it is, with its values and spelling.
    for (std::size_t from = 0;;) {
        std::size_t end = path.find('\\', from);
        std::string_view prefix = path.substr(0, end);
        added |= keys.try_emplace(FoldedName(prefix), RegistryKeyData{std::string(prefix), {}}).second;
        if (end == std::string_view::npos)
            return added;
        from = end + 1;
    }
}

bool RegistryHive::RemoveKey(std::string_view path)
{
    std::string folded = FoldedName(path);
    auto first = keys.find(folded);
    if (first == keys.end())
        return false;
    // The added backslash limits the match to real subkeys: removing "Soft" takes "Soft\A" but
    // leaves "Software".
    std::string below = folded + '\\';
    std::erase_if(keys, [&](const auto& entry) { return entry.first == folded || entry.first.starts_with(below); });
    return true;
}

ParsedRegistry ParseRegistryText(std::string_view rootName, std::string_view text)
{
    ParsedRegistry parsed;
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    RegistryKeyData* current = nullptr;
    bool first = true;
    for (const std::string& line : LogicalLines(text)) {
        if (line.empty() || line[0] == ';')
            continue;
        // A header is accepted only as the first line that is neither blank nor a comment; further
        // down it counts as a line that could not be read.
        bool header = first && IsHeader(line);
        first = false;
        if (header)
            continue;
        if (line[0] == '[') {
            // After an unreadable section current is null, so its values are passed over until the
            // next section instead of landing in the key before it.
            current = OpenSection(parsed.hive, rootName, line);
            parsed.everyLineRead &= current != nullptr;
        } else {
            // A value of a section that could not be read has no key to go to.
            parsed.everyLineRead &= current && SetValueFromLine(*current, line);
        }
    }
    return parsed;
}

std::string FormatRegistryText(std::string_view rootName, const RegistryHive& hive)
{
    std::string out = "REGEDIT4\n";
    // The map's order puts a key ahead of its subkeys and makes the output independent of the
    // order in which keys were created.
    for (const auto& [folded, key] : hive.keys) {
        // The root needs a section only for its values, but any other key is written even when
        // empty, since its section line is all that records it.
        if (key.name.empty() && key.values.empty())
            continue;
        out += "\n[";
        out += rootName;
        if (!key.name.empty())
            out += '\\' + key.name;
        out += "]\n";
        for (const auto& [name, value] : key.values) {
            if (name.empty())
                out += '@';
            else
                AppendQuoted(out, name);
            out += '=';
            AppendData(out, value);
            out += '\n';
        }
    }
    return out;
}
