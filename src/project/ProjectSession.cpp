#include "project/ProjectSession.h"

#include "pictures/LoadPicture.h"
#include "platform/files/Files.h"

#include <algorithm>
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
    errno = 0;
    if (call())
        return {};
    const int error = errno;
    return ProjectFailure(what + ": " + (error != 0 ? std::strerror(error) : otherwise));
}

ProjectResult MakeWorkingCopy(std::string& name)
{
    return Try([&] { return !(name = MakeWorkingCopyName()).empty(); },
               "Can't create a working copy in " + TempFolder());
}

// Deletes a temporary file on every way out unless it was kept.
class TTemporaryFile {
public:
    explicit TTemporaryFile(std::string name) : name_(std::move(name)) {}
    ~TTemporaryFile()
    {
        if (!name_.empty())
            DeleteFileNamed(name_);
    }
    TTemporaryFile(const TTemporaryFile&) = delete;
    TTemporaryFile& operator=(const TTemporaryFile&) = delete;
    const std::string& Name() const { return name_; }
    std::string Keep() { return std::exchange(name_, {}); }

private:
    std::string name_;
};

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
    if (text.size() > std::size_t(MaxTextLength))
        return ProjectFailure("Path longer than " + std::to_string(MaxTextLength) + " bytes: " + text);
    return ProjectFailure("Path holding a zero byte: " + ReplaceChar(text, '\0', '?'));
}

ProjectResult TProjectSession::StartWorkingCopy(const std::string& projectFileName, const std::string& source,
                                                const ProjectHeader* header)
{
    std::string name;
    if (ProjectResult made = MakeWorkingCopy(name); !made)
        return made;
    TTemporaryFile workingCopy(name);
    ProjectResult filled = header
        ? WriteWorkingCopyHeader(name, *header)
        : Try([&] { return CopyFileTo(source, name); }, "Can't read project " + source, "it is not a file that can be read");
    if (filled && header && !projectFileName.empty())
        filled = Try([&] { return WriteFileAtomically(projectFileName, header, sizeof *header); },
                     "Can't write project " + projectFileName, notAFile);
    if (!filled)
        return filled;
    Close();
    projectFileName_ = projectFileName;
    workingCopyFileName_ = workingCopy.Keep();
    changed_ = false;
    return {};
}

ProjectResult TProjectSession::New(const std::string& projectFileName, const ProjectHeader& header)
{
    return StartWorkingCopy(projectFileName, {}, &header);
}

ProjectResult TProjectSession::Open(const std::string& projectFileName)
{
    return StartWorkingCopy(projectFileName, projectFileName, nullptr);
}

ProjectResult TProjectSession::NewUntitled(const ProjectHeader& header)
{
    return StartWorkingCopy({}, {}, &header);
}

ProjectResult TProjectSession::Save()
{
    if (!projectFileName_.empty()) {
        ProjectResult saved = Try([&] { return CopyFileTo(workingCopyFileName_, projectFileName_); },
                                  "Can't save project " + projectFileName_, notAFile);
        if (!saved)
            return saved;
    }
    changed_ = false;
    return {};
}

ProjectResult TProjectSession::SaveAs(const std::string& projectFileName)
{
    if (!IsOpen())
        return NothingOpen();
    ProjectResult saved = Try([&] { return CopyFileTo(workingCopyFileName_, projectFileName); },
                              "Can't save project " + projectFileName, notAFile);
    if (saved) {
        projectFileName_ = projectFileName;
        changed_ = false;
    }
    return saved;
}

void TProjectSession::Close()
{
    if (IsOpen())
        DeleteFileNamed(workingCopyFileName_);
    projectFileName_.clear();
    workingCopyFileName_.clear();
    changed_ = false;
}

std::int32_t TProjectSession::FrameCount() const
{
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
    if (index < 0 || index > FrameCount())
        return ProjectFailure("There is no frame " + std::to_string(index) + " to write");
    changed_ = true;
    return WriteWorkingCopyFrame(workingCopyFileName_, index, record);
}

ProjectResult TProjectSession::AddPictures(const std::vector<std::string>& paths)
{
    if (!IsOpen())
        return NothingOpen();
    std::vector<FrameRecord> records(paths.size(), NewFrameRecord());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (ProjectResult set = SetRecordText(records[i].PictureFileName, paths[i]); !set)
            return set;
    }
    const std::int32_t first = FrameCount();
    for (std::size_t i = 0; i < records.size(); ++i) {
        changed_ = true;
        if (ProjectResult written = WriteWorkingCopyFrame(workingCopyFileName_, first + std::int32_t(i), records[i]); !written)
            return written;
    }
    return {};
}

ProjectResult TProjectSession::RemoveFrames(const std::vector<std::int32_t>& indices)
{
    if (!IsOpen())
        return NothingOpen();
    changed_ = true;
    const std::int32_t count = FrameCount();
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
        if (ProjectResult written = WriteWorkingCopyFrame(name, next++, record); !written)
            return written;
    }
    return Try([&] { return CopyFileTo(name, workingCopyFileName_); }, "Can't write working copy " + workingCopyFileName_);
}

bool TProjectSession::CanMoveFrame(std::int32_t index, MoveDirection direction) const
{
    const std::int32_t count = FrameCount();
    return direction == MoveDirection::Up ? index >= 1 && index < count : index >= 0 && index + 1 < count;
}

ProjectResult TProjectSession::SwapFrames(std::int32_t first)
{
    FrameRecord upper, lower;
    ProjectResult result = ReadWorkingCopyFrame(workingCopyFileName_, first, upper);
    if (result)
        result = ReadWorkingCopyFrame(workingCopyFileName_, first + 1, lower);
    if (!result)
        return result;
    changed_ = true;
    result = WriteWorkingCopyFrame(workingCopyFileName_, first, lower);
    if (result)
        result = WriteWorkingCopyFrame(workingCopyFileName_, first + 1, upper);
    return result;
}

ProjectResult TProjectSession::MoveFrame(std::int32_t index, MoveDirection direction)
{
    if (!CanMoveFrame(index, direction))
        return {};
    return SwapFrames(direction == MoveDirection::Up ? index - 1 : index);
}

ProjectResult TProjectSession::SetStretchOfAll(bool stretch)
{
    if (!IsOpen())
        return NothingOpen();
    FrameRecord record;
    for (std::int32_t i = 0; ReadFrameRecord(workingCopyFileName_, i, record); ++i) {
        if ((record.Stretch != 0) == stretch)
            continue;
        record.Stretch = stretch ? 1 : 0;
        changed_ = true;
        if (ProjectResult written = WriteWorkingCopyFrame(workingCopyFileName_, i, record); !written)
            return written;
    }
    return {};
}

ProjectResult TProjectSession::FirstPictureSize(PictureSize& size, bool skipUnreadable) const
{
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
        if (!skipUnreadable)
            break;
    }
    return result;
}

ProjectResult TProjectSession::CheckAviFileName(const std::string& aviFileName) const
{
    const std::string refusal = "Can't write the video to " + aviFileName + ": that file is ";
    if (!projectFileName_.empty() && IsSameFile(aviFileName, projectFileName_))
        return ProjectFailure(refusal + "the project " + projectFileName_);
    FrameRecord record;
    for (std::int32_t i = 0; IsOpen() && ReadFrameRecord(workingCopyFileName_, i, record); ++i) {
        const std::string picture = TextField(record.PictureFileName);
        if (IsSameFile(aviFileName, picture))
            return ProjectFailure(refusal + "the picture " + picture);
    }
    return {};
}

std::string TProjectSession::DefaultAviFileName() const
{
    if (projectFileName_.empty())
        return {};
    const std::string folder = projectFileName_.substr(0, projectFileName_.rfind('/') + 1);
    return folder + FileBaseName(projectFileName_) + ".avi";
}
