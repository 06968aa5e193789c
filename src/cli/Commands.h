#pragma once
#include <string>
#include <vector>

// Each command takes the arguments after its name and returns the process exit code:
// 0 success, 1 failure, 2 bad usage.
constexpr int ExitSuccess = 0;
constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;

struct Command {
    const char* name;
    const char* synopsis;
    int (*run)(const std::vector<std::string>& args);
};

int RunDecode(const std::vector<std::string>& args);
int RunMake(const std::vector<std::string>& args);
int RunCodecs(const std::vector<std::string>& args);

// True when args asks for help (--help or -h anywhere).
bool WantsHelp(const std::vector<std::string>& args);
