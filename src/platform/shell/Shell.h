#pragma once
#include <string>
#include <vector>

// Starting other programs without a shell, so that no file name can ever be read as a command.

// The running program's own file (GetModuleFileNameA with no module).
std::string ModuleFileName();

// The full path of a program found in $PATH, or an empty string.
std::string FindProgram(const std::string& name);

// Starts program with the arguments and returns without waiting; false when it could not start,
// with errno telling why.
bool StartProgram(const std::string& program, const std::vector<std::string>& arguments);

// Runs program with the arguments, its output discarded, and waits for it; its exit code, or -1
// when it could not start or did not end normally.
int RunQuietly(const std::string& program, const std::vector<std::string>& arguments);
