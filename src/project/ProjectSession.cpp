/*
 * Keeps a project open as a working copy and turns failures into messages for the user. New, Open,
 * NewUntitled and Restore differ only in the fill step they hand to StartWorkingCopy, which swaps
 * the session over to the new copy once that step has succeeded. Frame edits then read and write
 * records in that copy and go through SetChanged, which also keeps the owner file up to date for
 * recovery after a crash. Save and SaveAs copy the file back and note the project file's new
 * identity, against which changes from elsewhere are detected. Open sessions are also listed for
 * the process, so that an exit handler can keep or delete their copies.
 */
#include "project/ProjectSession.h"

#include "pictures/DecodePicture.h"
#include "pictures/LoadPicture.h"
#include "platform/files/Files.h"

#include <algorithm>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <exception>
#include <utility>

namespace {

// The files layer answers with a bool and leaves the reason in errno, as the system calls do. A
// failure without one is a short read or write, for which the caller knows the words.
template <typename Call>
ProjectResult Try(Call call, const std::string& what, const char* otherwise = "the system gave no reason")
{
    // A call that succeeds or merely comes up short leaves errno as it was, so without this a
    // stale value from some earlier failure would be given as the reason.
    errno = 0;
    if (call())
        return {};
    // Taken before the message is put together, because building strings can allocate memory and
    // change errno.
    const int error = errno;
    return ProjectFailure(what + ": " + (error != 0 ? std::strerror(error) : otherwise));
}

ProjectResult MakeWorkingCopy(std::string& name)
{
    // An empty name is the sign of failure here; the caller's string is overwritten in either
    // case.
    return Try([&] { return !(name = MakeWorkingCopyName()).empty(); },
               "Can't create a working copy in " + TempFolder());
}

ProjectResult WriteWorkingCopyHeader(const std::string& workingCopy, const ProjectHeader& header)
{
    return Try([&] { return WriteProjectHeader(workingCopy, header); }, "Can't write working copy " + workingCopy);
}

ProjectResult ReadWorkingCopyFrame(const std::string& workingCopy, std::int32_t index, FrameRecord& record)
{
    return Try([&] { return ReadFrameRecord(workingCopy, index, record); },
               "Can't read frame " + std::to_string(index) + " of working copy " + workingCopy, "there is no such frame");
}

ProjectResult WriteWorkingCopyFrame(const std::string& workingCopy, std::int32_t index, const FrameRecord& record)
{
    return Try([&] { return WriteFrameRecord(workingCopy, index, record); }, "Can't write working copy " + workingCopy);
}

// The files layer refuses to put a project in place of a FIFO, a device or a folder without an
// errno.
const char* const notAFile = "it is not a regular file";

ProjectResult SaveWorkingCopyAs(const std::string& workingCopy, const std::string& projectFileName)
{
    return Try([&] { return CopyFileTo(workingCopy, projectFileName); }, "Can't save project " + projectFileName,
               notAFile);
}

ProjectResult NothingOpen()
{
    return ProjectFailure("No project is open");
}

}  // namespace

ProjectResult ProjectFailure(std::string error)
{
    return ProjectResult{false, std::move(error)};
}

ProjectResult SetRecordText(char (&field)[TextFieldSize], const std::string& text)
{
    if (SetTextField(field, text))
        return {};
    // SetTextField only says no, so the length tells the two reasons apart: 260 bytes fit and 261
    // are too long. A text that is too long and also holds a zero byte is reported as too long.
    if (text.size() > std::size_t(MaxTextLength))
        return ProjectFailure("Path longer than " + std::to_string(MaxTextLength) + " bytes: " + text);
    // The zero byte is shown as a question mark, since anything that treats the message as a C
    // string would stop at it.
    return ProjectFailure("Path holding a zero byte: " + ReplaceChar(text, '\0', '?'));
}

bool LooksLikeAnotherFormat(const std::string& fileName)
{
    TFile file(fileName, OpenMode::ReadExisting);
    char start[4];
    if (!file.IsOpen())
        return false;
    // The four bytes have no terminating zero, hence memcmp with a size. A file too short to fill
    // them goes on to the picture check instead of being ruled out.
    if (file.ReadExact(start, sizeof start) && std::memcmp(start, "RIFF", sizeof start) == 0)
        return true;
    return IsPictureFile(fileName);
}

std::vector<TProjectSession*>& TProjectSession::OpenSessions()
{
    // The list holds plain pointers and owns nothing. A session enters it at the end of
    // StartWorkingCopy and leaves it in Close or Abandon; as the destructor calls Close, no
    // destroyed session stays listed.
    static std::vector<TProjectSession*> sessions;
    // Registered after the list exists, so the list is still there when it runs.
    static const int abandonAtExit = std::atexit([] {
        // The loop runs over a copy because Abandon erases the session from the real list, which
        // would invalidate the iterators.
        for (TProjectSession* session : std::vector<TProjectSession*>(OpenSessions()))
            session->Abandon();
    });
    (void)abandonAtExit;
    return sessions;
}

// Everything that can fail comes before Close, so an early return leaves the previous project, its
// owner and its working copy as they were. From Close on, no step reports failure.
ProjectResult TProjectSession::StartWorkingCopy(const std::string& projectFileName, bool changed,
                                                const std::function<ProjectResult(const std::string&)>& fill,
                                                const TFileIdentity* read)
{
    std::string name;
    if (ProjectResult made = MakeWorkingCopy(name); !made)
        return made;
    // Guards the new file during the steps that can still fail; Keep below hands its name over to
    // the session.
    TTemporaryFile workingCopy(name);
    if (ProjectResult filled = fill(name); !filled)
        return filled;
    // An untitled working copy has no project to give its changes back to after a crash.
    TWorkingCopyOwner owner;
    if (!projectFileName.empty()) {
        if (ProjectResult owned = Try([&] { return owner.Take(name, projectFileName, changed); },
                                      "Can't create a working copy in " + TempFolder());
            !owned)
            return owned;
    }
    // Has to come before the assignments, because it empties the same members. It also takes this
    // session off the list, so the push_back below can't enter it twice.
    Close();
    projectFileName_ = projectFileName;
    workingCopyFileName_ = workingCopy.Keep();
    owner_ = std::move(owner);
    changed_ = changed;
    // Needs projectFileName_ already set: without a given identity it looks the file up by that
    // name.
    NoteProjectFile(read);
    OpenSessions().push_back(this);
    return {};
}

ProjectResult TProjectSession::New(const std::string& projectFileName, const ProjectHeader& header)
{
    return StartWorkingCopy(projectFileName, false, [&](const std::string& workingCopy) {
        // The working copy is written first, so that a failure there leaves an existing project
        // file of this name untouched.
        ProjectResult written = WriteWorkingCopyHeader(workingCopy, header);
        if (written && !projectFileName.empty())
            written = Try([&] { return WriteFileAtomically(projectFileName, &header, sizeof header); },
                          "Can't write project " + projectFileName, notAFile);
        return written;
    });
}

ProjectResult TProjectSession::Open(const std::string& projectFileName)
{
    // Noted before the copy: a Save asks about a change made while it was read.
    TFileIdentity read;
    // When the identity can't be read, no pointer is passed on, and NoteProjectFile looks the file
    // up itself after the copy.
    const bool known = FileIdentityOf(projectFileName, read);
    return StartWorkingCopy(projectFileName, false, [&](const std::string& workingCopy) {
        return Try([&] { return CopyFileTo(projectFileName, workingCopy); }, "Can't read project " + projectFileName,
                   "it is not a file that can be read");
    }, known ? &read : nullptr);
}

ProjectResult TProjectSession::NewUntitled(const ProjectHeader& header)
{
    return StartWorkingCopy({}, false,
                            [&](const std::string& workingCopy) { return WriteWorkingCopyHeader(workingCopy, header); });
}

ProjectResult TProjectSession::Restore(TLeftWorkingCopy& left)
{
    // No identity is passed, so ProjectFileChangedElsewhere later compares with the project file
    // as found now, not as it was when the changes were left behind.
    ProjectResult restored = StartWorkingCopy(left.projectFileName, true, [&](const std::string& workingCopy) {
        return Try([&] { return CopyFileTo(left.workingCopy, workingCopy); }, "Can't read working copy " + left.workingCopy,
                   "it is not a file that can be read");
    });
    // Deleted only after success, so the changes left behind survive a failed attempt and can be
    // restored later.
    if (restored)
        DeleteLeftWorkingCopy(left);
    return restored;
}

void TProjectSession::SetChanged(bool changed)
{
    // The owner is told only when the state flips. The edit methods call this for each record they
    // write, so a batch of 500 pictures updates it once at most.
    if (changed != changed_)
        owner_.SetChanged(changed);
    changed_ = changed;
}

void TProjectSession::NoteProjectFile(const TFileIdentity* read)
{
    // The identity counts as known when the caller passes one or the lookup succeeds. An untitled
    // session has no file to look up and stays unknown, which makes ProjectFileChangedElsewhere
    // answer false.
    projectKnown_ = read ? true : !projectFileName_.empty() && FileIdentityOf(projectFileName_, project_);
    if (read)
        project_ = *read;
}

bool TProjectSession::ProjectFileChangedElsewhere() const
{
    TFileIdentity now;
    return projectKnown_ && FileIdentityOf(projectFileName_, now) && now != project_;
}

ProjectResult TProjectSession::Save()
{
    if (!projectFileName_.empty()) {
        ProjectResult saved = SaveWorkingCopyAs(workingCopyFileName_, projectFileName_);
        if (!saved)
            return saved;
        // Saving has itself altered the project file, so its identity is taken afresh; with the
        // old one, the session's own save would look like a change made elsewhere.
        NoteProjectFile(nullptr);
    }
    // Reached for an untitled session too, where nothing was copied and only the flag is cleared.
    SetChanged(false);
    return {};
}

ProjectResult TProjectSession::SaveAs(const std::string& projectFileName)
{
    if (!IsOpen())
        return NothingOpen();
    // The copy is made before any member changes, so a failure leaves name, identity and Changed
    // alone. An untitled session gets its first owner in the steps that follow.
    ProjectResult saved = SaveWorkingCopyAs(workingCopyFileName_, projectFileName);
    if (saved) {
        projectFileName_ = projectFileName;
        NoteProjectFile(nullptr);
        SetChanged(false);
        // Should the owner file not take the new name, it keeps the old one: after a crash the
        // changes made from now on are offered for the project saved before.
        owner_.Take(workingCopyFileName_, projectFileName_, false);
    }
    return saved;
}

void TProjectSession::Close()
{
    // With nothing open there is no file to delete and no list entry to erase, so calling this
    // again, as the destructor may, does no harm.
    if (IsOpen()) {
        DeleteFileNamed(workingCopyFileName_);
        std::erase(OpenSessions(), this);
    }
    owner_.Release();
    projectFileName_.clear();
    // IsOpen looks at this name alone, so clearing it is what makes the session closed. It must
    // come after the deletion, which needs the name.
    workingCopyFileName_.clear();
    changed_ = false;
    projectKnown_ = false;
}

void TProjectSession::Abandon()
{
    // Both are required: changes without a held owner, as in an untitled session, can't be offered
    // for a project later, so that copy is deleted by Close.
    if (changed_ && owner_.IsHeld()) {
        owner_.Abandon();
        std::erase(OpenSessions(), this);
        // With the name emptied, Close finds nothing open and leaves the file on disk; it still
        // resets the other members.
        workingCopyFileName_.clear();
    }
    Close();
}

std::int32_t TProjectSession::FrameCount() const
{
    // A count below zero is turned into 0, so callers can use the result as a size or as the index
    // to append at.
    return IsOpen() ? std::max(FrameRecordCount(workingCopyFileName_), 0) : 0;
}

std::string TProjectSession::FrameDisplayName(std::int32_t index) const
{
    FrameRecord record;
    return ReadFrameRecord(workingCopyFileName_, index, record) ? FileNamePart(TextField(record.PictureFileName)) : std::string();
}

std::vector<std::string> TProjectSession::FrameDisplayNames() const
{
    std::vector<std::string> names;
    FrameRecord record;
    // The first record that can't be read ends the list, so no count has to be taken beforehand.
    for (std::int32_t i = 0; IsOpen() && ReadFrameRecord(workingCopyFileName_, i, record); ++i)
        names.push_back(FileNamePart(TextField(record.PictureFileName)));
    return names;
}

ProjectResult TProjectSession::ReadHeader(ProjectHeader& header) const
{
    if (!IsOpen())
        return NothingOpen();
    // The user knows the project by its own name, not by its working copy's.
    const std::string what = projectFileName_.empty() ? "working copy " + workingCopyFileName_ : "project " + projectFileName_;
    return Try([&] { return ReadProjectHeader(workingCopyFileName_, header); }, "Can't read " + what,
               "the file is too short for a project");
}

ProjectResult TProjectSession::WriteHeader(const ProjectHeader& header)
{
    return IsOpen() ? WriteWorkingCopyHeader(workingCopyFileName_, header) : NothingOpen();
}

ProjectResult TProjectSession::ReadFrame(std::int32_t index, FrameRecord& record) const
{
    return IsOpen() ? ReadWorkingCopyFrame(workingCopyFileName_, index, record) : NothingOpen();
}

ProjectResult TProjectSession::WriteFrame(std::int32_t index, const FrameRecord& record)
{
    if (!IsOpen())
        return NothingOpen();
    // The index equal to the count appends. With 3 records, 0 to 3 are accepted and 4 is refused,
    // as it would leave a gap before the new record.
    if (index < 0 || index > FrameCount())
        return ProjectFailure("There is no frame " + std::to_string(index) + " to write");
    // Set before the write, because a write that fails may already have altered part of the file.
    SetChanged(true);
    return WriteWorkingCopyFrame(workingCopyFileName_, index, record);
}

ProjectResult TProjectSession::AddPictures(const std::vector<std::string>& paths, Placement placement)
{
    if (!IsOpen())
        return NothingOpen();
    FrameRecord added = NewFrameRecord();
    SetPlacement(added, placement);
    // All records are built and checked in memory first, so one unusable path stops the batch
    // before the file is touched.
    std::vector<FrameRecord> records(paths.size(), added);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (ProjectResult set = SetRecordText(records[i].PictureFileName, paths[i]); !set)
            return set;
    }
    // Counted once, before the file grows: with 5 records present, two paths go to indices 5 and
    // 6. If a write fails, the records appended before it stay.
    const std::int32_t first = FrameCount();
    for (std::size_t i = 0; i < records.size(); ++i) {
        // Inside the loop so that an empty list of paths leaves Changed as it was.
        SetChanged(true);
        if (ProjectResult written = WriteWorkingCopyFrame(workingCopyFileName_, first + std::int32_t(i), records[i]); !written)
            return written;
    }
    return {};
}

ProjectResult TProjectSession::RemoveFrames(const std::vector<std::int32_t>& indices)
{
    if (!IsOpen())
        return NothingOpen();
    SetChanged(true);
    const std::int32_t count = FrameCount();
    // One flag per record makes order and repetition irrelevant. With 4 records and indices 2, 2
    // and 9, only record 2 is marked, and records 0, 1 and 3 become 0, 1 and 2.
    std::vector<bool> removed(std::size_t(count), false);
    for (std::int32_t index : indices) {
        if (index >= 0 && index < count)
            removed[std::size_t(index)] = true;
    }

    std::string name;
    if (ProjectResult made = MakeWorkingCopy(name); !made)
        return made;
    TTemporaryFile kept(name);
    ProjectHeader header;
    if (ProjectResult read = ReadHeader(header); !read)
        return read;
    if (ProjectResult written = WriteWorkingCopyHeader(name, header); !written)
        return written;
    FrameRecord record;
    std::int32_t next = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        if (removed[std::size_t(i)])
            continue;
        if (ProjectResult read = ReadWorkingCopyFrame(workingCopyFileName_, i, record); !read)
            return read;
        // The target index advances only for records that are kept, which closes the gaps.
        if (ProjectResult written = WriteWorkingCopyFrame(name, next++, record); !written)
            return written;
    }
    // The result is copied back under the old name instead of switching names, so
    // workingCopyFileName_ and the owner's record of it stay valid.
    return Try([&] { return CopyFileTo(name, workingCopyFileName_); }, "Can't write working copy " + workingCopyFileName_);
}

bool TProjectSession::CanMoveFrame(std::int32_t index, MoveDirection direction) const
{
    const std::int32_t count = FrameCount();
    // With 3 records, 1 and 2 can move up and 0 and 1 can move down. With nothing open the count
    // is 0 and neither test can hold.
    return direction == MoveDirection::Up ? index >= 1 && index < count : index >= 0 && index + 1 < count;
}

ProjectResult TProjectSession::SwapFrames(std::int32_t first)
{
    FrameRecord upper, lower;
    // Both records are read before either is written, so a failed read changes nothing. The caller
    // must make sure that first and first + 1 exist, as MoveFrame does through CanMoveFrame.
    ProjectResult result = ReadWorkingCopyFrame(workingCopyFileName_, first, upper);
    if (result)
        result = ReadWorkingCopyFrame(workingCopyFileName_, first + 1, lower);
    if (!result)
        return result;
    SetChanged(true);
    result = WriteWorkingCopyFrame(workingCopyFileName_, first, lower);
    if (result)
        result = WriteWorkingCopyFrame(workingCopyFileName_, first + 1, upper);
    return result;
}

ProjectResult TProjectSession::MoveFrame(std::int32_t index, MoveDirection direction)
{
    if (!CanMoveFrame(index, direction))
        return {};
    // SwapFrames takes the upper of the two records: moving 3 up swaps 2 and 3, moving 3 down
    // swaps 3 and 4.
    return SwapFrames(direction == MoveDirection::Up ? index - 1 : index);
}

ProjectResult TProjectSession::ChangeEveryFrame(const std::function<bool(FrameRecord& record)>& change)
{
    if (!IsOpen())
        return NothingOpen();
    FrameRecord record;
    for (std::int32_t i = 0; ReadFrameRecord(workingCopyFileName_, i, record); ++i) {
        // The callback works on a copy in memory. When it answers false, whatever it did to that
        // copy is dropped, as the next read replaces it.
        if (!change(record))
            continue;
        SetChanged(true);
        if (ProjectResult written = WriteWorkingCopyFrame(workingCopyFileName_, i, record); !written)
            return written;
    }
    return {};
}

ProjectResult TProjectSession::FirstPictureSize(PictureSize& size, bool skipUnreadable) const
{
    // This answer stands when there is no record to try; each picture that fails replaces it, so
    // the last reason is the one returned.
    ProjectResult result = ProjectFailure("No pictures to take the video size from");
    FrameRecord record;
    for (std::int32_t i = 0; IsOpen() && ReadFrameRecord(workingCopyFileName_, i, record); ++i) {
        const std::string fileName = TextField(record.PictureFileName);
        try {
            auto picture = LoadPicture(fileName);
            if (picture->Width() > 0 && picture->Height() > 0) {
                size = {picture->Width(), picture->Height()};
                return {};
            }
            // A video of no pixels cannot be made; say so rather than let the codec refuse it.
            result = ProjectFailure("The picture " + fileName + " has no pixels to take the video size from");
        } catch (const std::exception& e) {
            result = ProjectFailure(e.what());
        }
        // Without skipUnreadable only the first record is tried. With it, a picture of no pixels
        // is passed over just like one that fails to load.
        if (!skipUnreadable)
            break;
    }
    return result;
}

ProjectResult TProjectSession::CheckAviFileName(const std::string& aviFileName) const
{
    // A video that is not there yet is none of them; one that is, is looked up once, and each
    // picture once.
    TFileIdentity video;
    if (!FileIdentityOf(aviFileName, video))
        return {};
    auto isTheVideo = [&video](const std::string& name) {
        TFileIdentity other;
        // A name that leads to no file can't be the video, so a missing picture doesn't block the
        // check.
        return FileIdentityOf(name, other) && other.SameFileAs(video);
    };
    const std::string refusal = "Can't write the video to " + aviFileName + ": that file is ";
    if (!projectFileName_.empty() && isTheVideo(projectFileName_))
        return ProjectFailure(refusal + "the project " + projectFileName_);
    FrameRecord record;
    for (std::int32_t i = 0; IsOpen() && ReadFrameRecord(workingCopyFileName_, i, record); ++i) {
        const std::string picture = TextField(record.PictureFileName);
        if (isTheVideo(picture))
            return ProjectFailure(refusal + "the picture " + picture);
    }
    return {};
}

std::string TProjectSession::DefaultAviFileName() const
{
    if (projectFileName_.empty())
        return {};
    // For example, /films/trip.AVIprj gives /films/trip.avi.
    return FolderPart(projectFileName_) + FileBaseName(projectFileName_) + ".avi";
}

// Alters only the header passed in; a caller that wants to keep the result must pass it to
// WriteHeader.
bool TProjectSession::FillMissingAviSettings(ProjectHeader& header) const
{
    bool filled = false;
    PictureSize first;
    // One side of 0 is enough to replace both, so 640 by 0 takes the picture's full size and not a
    // mix of the two. The picture is loaded only when a side is missing.
    if ((header.Width == 0 || header.Height == 0) && FirstPictureSize(first)) {
        header.Width = first.width;
        header.Height = first.height;
        filled = true;
    }
    const std::string proposed = DefaultAviFileName();
    // The last condition does the storing: a proposed name that doesn't fit leaves the field empty
    // and doesn't count as filled.
    if (TextField(header.AviFileName).empty() && !proposed.empty() && SetRecordText(header.AviFileName, proposed))
        filled = true;
    // A header of zeros (a project named on the command line) has no frame rate, and the AVI file
    // services take none.
    if (header.FramesPerSecond <= 0) {
        // Set through the accessor so that the denominator in Reserved is rewritten along with the
        // numerator; New's rate of 8 leaves it 0.
        SetHeaderFrameRate(header, HeaderFrameRate(NewProjectHeader()));
        filled = true;
    }
    return filled;
}
