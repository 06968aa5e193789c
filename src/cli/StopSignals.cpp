#include "cli/StopSignals.h"

#include <atomic>
#include <csignal>
#include <unistd.h>

namespace {

constexpr int stopSignals[] = {SIGINT, SIGTERM};

// Only lock-free atomics are safe to touch from a signal handler.
std::atomic<int> requested{0};
std::atomic<const char*> deleteOnAbort[2]{nullptr, nullptr};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<const char*>::is_always_lock_free);

struct sigaction previous[std::size(stopSignals)];
bool installed[std::size(stopSignals)] = {};

void OnStopSignal(int signal)
{
    int none = 0;
    if (requested.compare_exchange_strong(none, signal))
        return;
    for (const std::atomic<const char*>& file : deleteOnAbort)
        if (const char* name = file.load())
            ::unlink(name);
    // Ends the way the signal itself would have ended the program: it is blocked while this
    // handler runs, and delivered with its default action as the handler returns.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

TStopSignals::TStopSignals()
{
    requested = 0;
    for (std::size_t i = 0; i < std::size(stopSignals); ++i) {
        if (::sigaction(stopSignals[i], nullptr, &previous[i]) != 0 || previous[i].sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = OnStopSignal;
        // Frame writes and picture reads carry on where the signal found them.
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        installed[i] = ::sigaction(stopSignals[i], &action, nullptr) == 0;
    }
}

TStopSignals::~TStopSignals()
{
    for (std::size_t i = 0; i < std::size(stopSignals); ++i) {
        if (installed[i])
            ::sigaction(stopSignals[i], &previous[i], nullptr);
        installed[i] = false;
    }
    DeleteOnAbort({});
}

int TStopSignals::Requested() const
{
    return requested;
}

void TStopSignals::DeleteOnAbort(const std::string& first, const std::string& second)
{
    deleteOnAbort[0] = first.empty() ? nullptr : first.c_str();
    deleteOnAbort[1] = second.empty() ? nullptr : second.c_str();
}

std::string StopSignalName(int signal)
{
    return signal == SIGINT ? "SIGINT" : "SIGTERM";
}
