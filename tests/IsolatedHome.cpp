// Before any test runs, HOME and the XDG folders point into the build folder, so that what Qt and
// the libraries keep in a home (Qt's file dialog state, font caches) never lands in the real home
// of whoever runs the tests. A TempHome moves them again for one test; the programs a test starts
// inherit them.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

const bool homeMoved = [] {
    const std::string home = FRAMOTIX_TEST_HOME;
    const std::pair<const char*, const char*> folders[] = {
        {"HOME", ""}, {"XDG_CONFIG_HOME", "/.config"}, {"XDG_DATA_HOME", "/.local/share"}, {"XDG_CACHE_HOME", "/.cache"}};
    for (auto [variable, below] : folders) {
        std::error_code ignored;
        std::filesystem::create_directories(home + below, ignored);
        ::setenv(variable, (home + below).c_str(), 1);
    }
    return true;
}();

}  // namespace
