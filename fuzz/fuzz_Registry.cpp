// Any bytes as a settings file: the reader never fails on them, and whatever it takes from them is
// written out in a form that reads back whole and the same.
#include "platform/registry/RegistryFile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    ParsedRegistry parsed = ParseRegistryText("HKEY_CURRENT_USER", text);
    std::string written = FormatRegistryText("HKEY_CURRENT_USER", parsed.hive);
    ParsedRegistry again = ParseRegistryText("HKEY_CURRENT_USER", written);
    if (!again.everyLineRead || FormatRegistryText("HKEY_CURRENT_USER", again.hive) != written)
        std::abort();
    return 0;
}
