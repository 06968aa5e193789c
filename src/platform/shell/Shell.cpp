#include "platform/shell/Shell.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

// Spawns program; with quiet set its standard output and error go to /dev/null.
pid_t Spawn(const std::string& program, const std::vector<std::string>& arguments, bool quiet)
{
    std::vector<std::string> strings{program};
    strings.insert(strings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& s : strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = 0;
    int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed)
        errno = failed;
    return failed ? -1 : pid;
}

// The exit code of a started program, once it has ended (which also reaps it), or -1 when it did
// not end normally.
int WaitForExit(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::string ModuleFileName()
{
    char path[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
    return n > 0 && std::size_t(n) < sizeof path ? std::string(path, std::size_t(n)) : std::string();
}

std::string FindProgram(const std::string& name)
{
    const char* searchPath = std::getenv("PATH");
    std::string rest = searchPath ? searchPath : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= rest.size();) {
        std::size_t end = rest.find(':', start);
        if (end == std::string::npos)
            end = rest.size();
        std::string folder = rest.substr(start, end - start);
        // An empty entry would mean the current folder; a program is never looked up there.
        if (!folder.empty() && folder[0] == '/') {
            std::string candidate = folder + "/" + name;
            struct stat st {};
            if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        start = end + 1;
    }
    return {};
}

bool StartProgram(const std::string& program, const std::vector<std::string>& arguments)
{
    return Spawn(program, arguments, false) > 0;
}

bool StartProgramWatched(const std::string& program, const std::vector<std::string>& arguments,
                         std::function<void(int exitCode)> ended)
{
    pid_t pid = Spawn(program, arguments, false);
    if (pid <= 0)
        return false;
    // The program may run as long as it likes (an opener can wait for the browser it starts):
    // the thread is not joined, and the process's end ends it.
    std::thread([pid, ended = std::move(ended)] { ended(WaitForExit(pid)); }).detach();
    return true;
}

int RunQuietly(const std::string& program, const std::vector<std::string>& arguments)
{
    pid_t pid = Spawn(program, arguments, true);
    return pid > 0 ? WaitForExit(pid) : -1;
}
