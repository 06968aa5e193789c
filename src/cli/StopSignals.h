#pragma once
#include <string>

// Ctrl-C (SIGINT) and SIGTERM during a run: the first one only asks the run to stop, so that the
// video is finished up to its last whole frame and the working copy is removed on the usual way
// out; a second one ends the program at once, removing the working copy and the unfinished video
// first. A signal that was
// ignored when the program started (a background job, nohup) stays ignored. Signal handlers are
// process-wide: one object at a time.
class TStopSignals {
public:
    TStopSignals();
    ~TStopSignals();
    TStopSignals(const TStopSignals&) = delete;
    TStopSignals& operator=(const TStopSignals&) = delete;

    // The signal that asked to stop, or 0 while none has.
    int Requested() const;

    // The files a second signal deletes before the program ends; the strings must outlive this
    // object or be replaced first. Empty names stand for none.
    void DeleteOnAbort(const std::string& first, const std::string& second = {});
};

// "SIGINT" or "SIGTERM".
std::string StopSignalName(int signal);
