#pragma once
#include <functional>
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

// Starts program with the arguments and returns without waiting; a thread of its own waits for
// the program's end, so that no zombie is left, and hands ended its exit code (-1 when it did not
// end normally) on that thread. False when it could not start, with errno telling why; ended is
// then never called.
bool StartProgramWatched(const std::string& program, const std::vector<std::string>& arguments,
                         std::function<void(int exitCode)> ended);

// Runs program with the arguments, its output discarded, and waits for it; its exit code, or -1
// when it could not start or did not end normally.
int RunQuietly(const std::string& program, const std::vector<std::string>& arguments);
