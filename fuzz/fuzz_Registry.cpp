// Any bytes as a settings file: the reader never fails on them, and whatever it accepts comes back
// the same after being written out and read again.
#include "platform/registry/RegistryFile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto hive = ParseRegistryText("HKEY_CURRENT_USER", text);
    if (!hive)
        return 0;
    std::string written = FormatRegistryText("HKEY_CURRENT_USER", *hive);
    auto again = ParseRegistryText("HKEY_CURRENT_USER", written);
    if (!again || FormatRegistryText("HKEY_CURRENT_USER", *again) != written)
        std::abort();
    return 0;
}
