#pragma once
#include "platform/files/Files.h"
#include "project/ProjectFile.h"
#include "project/WorkingCopyOwner.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The open project as both front ends see it: the project file, its working copy in the temporary
// folder and whether the working copy holds unsaved changes. Every edit goes to the working copy,
// one record read or written per access; the project file is only ever copied whole, to the
// working copy on opening and back on saving. The windows add the dialogs, the questions and the
// list; framotix-cli adds its options.

// The answer of an operation that can fail: success, or why not, worded for the user (what was
// being done, the file, and the system's own reason).
struct ProjectResult {
    bool ok = true;
    std::string error;
    explicit operator bool() const { return ok; }
};

ProjectResult ProjectFailure(std::string error);

// Copies text into a record's text field, or refuses it (the field untouched) with the reason:
// longer than 260 bytes, or holding a zero byte. Nothing is ever cut to fit.
ProjectResult SetRecordText(char (&field)[TextFieldSize], const std::string& text);

// The file is something else than a project by its looks: a picture reader's detection claims it,
// or it is a RIFF file (an AVI video, a WAVE sound). Any file opens as a project, so the question
// is the front end's; a file that cannot be read claims nothing.
bool LooksLikeAnotherFormat(const std::string& fileName);

struct PictureSize {
    int width = 0;
    int height = 0;
};

enum class MoveDirection { Up, Down };

class TProjectSession {
public:
    TProjectSession() = default;
    ~TProjectSession() { Close(); }
    TProjectSession(const TProjectSession&) = delete;
    TProjectSession& operator=(const TProjectSession&) = delete;

    // A working copy exists (a project, or an untitled one, is open).
    bool IsOpen() const { return !workingCopyFileName_.empty(); }
    // Empty when no project is open, and for an untitled working copy.
    const std::string& ProjectFileName() const { return projectFileName_; }
    const std::string& WorkingCopyFileName() const { return workingCopyFileName_; }

    // The working copy holds changes that are not in the project file. Adding, removing, moving
    // and rewriting frames set it; opening and saving clear it. Header writes leave it alone: the
    // AVI window says itself whether the user changed the settings, through MarkChanged.
    bool Changed() const { return changed_; }
    void MarkChanged() { SetChanged(true); }

    // The three ways to a working copy. Each closes the project open before only once the new
    // working copy is in place: on failure the previous project stays open and unchanged.
    // New writes a project file holding the header only (replacing any file of that name whole);
    // Open copies an existing project file, whatever its bytes; NewUntitled makes a working copy
    // holding the header with no project file behind it (Save then does nothing).
    ProjectResult New(const std::string& projectFileName, const ProjectHeader& header = NewProjectHeader());
    ProjectResult Open(const std::string& projectFileName);
    ProjectResult NewUntitled(const ProjectHeader& header = NewProjectHeader());
    // Opens the changes a program left behind (see WorkingCopyOwner.h) as its project, Changed
    // set, and deletes what was left once they are in a working copy of this session's.
    ProjectResult Restore(TLeftWorkingCopy& left);

    // Copies the working copy over the project file in one step (a failed save leaves the old file
    // whole) and clears Changed; on failure Changed stays set.
    ProjectResult Save();
    // Saves to another file, which becomes the open project; on failure the open project and its
    // name stay as they were.
    ProjectResult SaveAs(const std::string& projectFileName);
    // The project file is no longer the one opened or last saved here (another file in its
    // place, or another size or modification time): another program, or another window on the
    // same project, wrote it, and a Save would throw that away. False when it is gone.
    bool ProjectFileChangedElsewhere() const;
    // Deletes the working copy, unsaved changes included; nothing is open afterwards.
    void Close();

    // Frame records of the working copy; 0 when nothing is open.
    std::int32_t FrameCount() const;
    // What the frame list shows for a record: the file-name part of its picture's path (empty
    // when the record cannot be read).
    std::string FrameDisplayName(std::int32_t index) const;
    // The display names of every record in order, for filling the frame list.
    std::vector<std::string> FrameDisplayNames() const;

    ProjectResult ReadHeader(ProjectHeader& header) const;
    ProjectResult WriteHeader(const ProjectHeader& header);
    ProjectResult ReadFrame(std::int32_t index, FrameRecord& record) const;
    // Rewrites (or, at FrameCount, appends) one record and sets Changed.
    ProjectResult WriteFrame(std::int32_t index, const FrameRecord& record);

    // Appends one new record (placed as given: stretched unless told otherwise) per path, in the
    // order given (see PictureOrder.h for the order Add pictures asks for). A path that cannot
    // enter a record refuses the whole batch before anything is written. Sets Changed when a
    // record was written.
    ProjectResult AddPictures(const std::vector<std::string>& paths, Placement placement = Placement::Stretch);
    // Removes the records at the given indices (any order; duplicates and indices outside the list
    // are ignored) by writing the others to a second temporary file and copying that over the
    // working copy. On failure the working copy is as it was. Sets Changed in either case.
    ProjectResult RemoveFrames(const std::vector<std::int32_t>& indices);
    // Whether MoveFrame(index, direction) would move a record: index is in the list and not at
    // the end it moves towards.
    bool CanMoveFrame(std::int32_t index, MoveDirection direction) const;
    // Swaps the record with its neighbour and sets Changed; does nothing (successfully, Changed
    // as it was) when CanMoveFrame is false.
    ProjectResult MoveFrame(std::int32_t index, MoveDirection direction);
    // Lets change alter every record (it answers whether it did) and writes back those it
    // altered; sets Changed when a record was rewritten.
    ProjectResult ChangeEveryFrame(const std::function<bool(FrameRecord& record)>& change);

    // The size of the first record's picture, or the reader's message when it cannot be loaded.
    // With skipUnreadable, pictures that cannot be loaded are passed over and the first one that
    // loads gives the size; the last reader's message is the error when none does.
    ProjectResult FirstPictureSize(PictureSize& size, bool skipUnreadable = false) const;
    // Refuses a video file name that leads to the project file or to a record's picture (links
    // count), so that writing the video never destroys what it is made of; succeeds otherwise.
    ProjectResult CheckAviFileName(const std::string& aviFileName) const;
    // The AVI file proposed for the project: beside it, its base name with ".avi" (empty when no
    // project file is open).
    std::string DefaultAviFileName() const;
    // Fills in what a header lacks for making a video: the size of the first picture when a side
    // is 0, the DefaultAviFileName when none is named, New's frame rate when it has none. Returns
    // whether anything was filled in; a picture that cannot be read or a name too long for the
    // header leaves that setting to the user.
    bool FillMissingAviSettings(ProjectHeader& header) const;

private:
    // Makes a new working copy, has fill write it, and makes it the open one of projectFileName
    // (the project open before is closed only then). read: the project file as it was when fill
    // copied it; without it, the project file as fill left it.
    ProjectResult StartWorkingCopy(const std::string& projectFileName, bool changed,
                                   const std::function<ProjectResult(const std::string& workingCopy)>& fill,
                                   const TFileIdentity* read = nullptr);
    ProjectResult SwapFrames(std::int32_t first);
    void SetChanged(bool changed);
    void NoteProjectFile(const TFileIdentity* read);
    // The end of a process that never closed this session (Qt ends the program with exit() when
    // its display goes away): the working copy stays for the next start when it holds changes,
    // and is deleted otherwise.
    void Abandon();
    static std::vector<TProjectSession*>& OpenSessions();

    std::string projectFileName_;
    std::string workingCopyFileName_;
    bool changed_ = false;
    TWorkingCopyOwner owner_;
    bool projectKnown_ = false;
    TFileIdentity project_;  // the project file as opened or last saved, when projectKnown_
};
