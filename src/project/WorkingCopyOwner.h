#pragma once
#include "platform/files/Files.h"

#include <string>
#include <vector>

// A working copy holds the user's unsaved edits, so a program that ends without closing its
// project (a crash, a lost display, a power cut) must not lose them. Beside each working copy of a
// named project lies, while a session has it open, a small owner file: which project the copy
// belongs to and whether it holds changes the project file has not got. The session keeps the
// owner file open and locked; the lock ends with the process however the process ends, so an owner
// file nobody holds locked marks a working copy left behind, and the next start can give its
// changes back. The lock is on the owner file rather than on the working copy itself because
// removing frames puts a new file in the working copy's place.
//
// The owner file is the working copy's name with ".project" added; it holds "1" or "0" (changes
// or none), a line break and the project's path, as bytes.

class TWorkingCopyOwner {
public:
    TWorkingCopyOwner() = default;
    ~TWorkingCopyOwner() { Release(); }
    TWorkingCopyOwner(TWorkingCopyOwner&&) noexcept = default;
    // Releases the owner file held before.
    TWorkingCopyOwner& operator=(TWorkingCopyOwner&& other) noexcept;

    // Writes the owner file of workingCopy and holds it locked, in place of the one held before
    // (which stays as it was when the new one cannot be written); false, errno set, on failure.
    bool Take(const std::string& workingCopy, const std::string& projectFileName, bool changed);
    bool IsHeld() const { return file_.IsOpen(); }
    // Records whether the working copy holds changes.
    void SetChanged(bool changed);
    // Deletes the owner file and lets its lock go.
    void Release();
    // Lets the lock go and leaves the owner file, for the next start to find.
    void Abandon() { file_.Close(); }

private:
    std::string name_;
    TFile file_;
};

// A working copy of this user's that no running program holds, with unsaved changes of a named
// project. Its owner file stays locked while this object lives, so that no other start offers
// the same changes meanwhile.
struct TLeftWorkingCopy {
    std::string workingCopy;
    std::string projectFileName;
    TFile owner;
};

// The working copies with changes that programs which ended without closing them left in the
// folder. Those left without changes, or with no working copy any more, have nothing to give
// back and are deleted on the way.
std::vector<TLeftWorkingCopy> FindLeftWorkingCopies(const std::string& folder);

// Deletes a left working copy and its owner file.
void DeleteLeftWorkingCopy(TLeftWorkingCopy& left);
