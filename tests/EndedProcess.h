#pragma once
// Runs part of a test in a child process that then ends without closing what it opened, the way a
// program ends in a crash, a power cut or when Qt loses its display, so that a test can look at
// what such a program leaves behind.
#include "project/ProjectSession.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

enum class Ending {
    Crash,  // at once: no destructor, no exit handler (as a crash, a kill or a power cut)
    Exit,   // through exit(), as Qt ends a program whose display went away
};

inline void InAProcessThatEnds(Ending ending, const std::function<void()>& work)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        work();
        if (ending == Ending::Exit)
            std::exit(1);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
}

// Opens the project in a child process, lets edit work on it there, and ends that process with the
// project still open.
inline void EndWithTheProjectOpen(Ending ending, const std::string& project,
                                  const std::function<void(TProjectSession&)>& edit)
{
    InAProcessThatEnds(ending, [&] {
        // Reachable to the end, so that the leak checker says nothing of it.
        static TProjectSession* const open = new TProjectSession;
        if (open->Open(project))
            edit(*open);
    });
}
