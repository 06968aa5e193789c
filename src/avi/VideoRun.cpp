#include "avi/VideoRun.h"

#include "platform/vfw/AudioEncoder.h"

#include <cerrno>
#include <cstring>

std::string ResolvedAviFileName(const std::string& name, const TProjectSession& project)
{
    if (name.empty() || name.front() == '/' || project.ProjectFileName().empty())
        return name;
    return FolderPart(project.ProjectFileName()) + name;
}

namespace {

ProjectResult CannotOpen(const std::string& reason)
{
    return ProjectFailure(GenerateResultText(CannotOpenFile) + "\r\n" + reason);
}

// Why no file can take the video's place at name, once TFileReplacement::Begin failed with error.
std::string WhyNotWritable(const std::string& name, int error)
{
    if (IsFolder(name))
        return "it is a folder";
    if (error == 0)
        return "it is not a regular file";
    if (error == ENOENT)
        return "the folder does not exist";
    return std::strerror(error);
}

}  // namespace

ProjectResult TVideoRun::Begin(const ProjectHeader& header)
{
    video_.Discard();
    aviFileName_.clear();
    soundtrack_.reset();
    // Said as they are, rather than as a codec's refusal of frames without pixels.
    if (header.Width <= 0 || header.Height <= 0)
        return ProjectFailure("The video's width and height are missing (" + SizeText(header.Width, header.Height)
                              + "): give the size of its frames in pixels, both above 0.");
    if (const TFrameRate rate = HeaderFrameRate(header); !IsAllowedFrameRate(rate))
        return ProjectFailure("A video takes " + std::to_string(MinFramesPerSecond) + " to " + std::to_string(MaxFramesPerSecond)
                              + " frames per second, not " + FrameRateText(rate) + ".");
    // Beside AVI a video's frames are true colour, and the web's 4:2:0 frames have an even size:
    // refused, rather than made with a row or column the pictures do not have.
    const TContainerInfo& container = ContainerOfFileName(TextField(header.AviFileName));
    if (container.kind != TContainer::Avi && ColorDepthBits(header) != 24)
        return ProjectFailure(container.name + " videos take 24-bit frames, not " + std::to_string(ColorDepthBits(header))
                              + "-bit ones.");
    if (container.webFrames && (header.Width % 2 != 0 || header.Height % 2 != 0))
        return ProjectFailure(container.name + " videos need an even width and height, not "
                              + SizeText(header.Width, header.Height) + ".");
    const std::string name = ResolvedAviFileName(TextField(header.AviFileName), project_);
    if (name.empty())
        return CannotOpen("No file name is given.");
    if (ProjectResult checked = project_.CheckAviFileName(name); !checked)
        return checked;
    if (!audioFileName_.empty()) {
        std::string why;
        soundtrack_ = TAudioSource::Open(audioFileName_, why);
        if (!soundtrack_)
            return ProjectFailure(why);
        // A container that codes its sound needs its audio encoder, and is refused without it
        // rather than made silent.
        if (container.kind != TContainer::Avi && !OpenSoundtrackEncoder(container.kind, soundtrack_->Format(), why))
            return ProjectFailure(why);
    }
    errno = 0;
    if (!video_.Begin(name))
        return CannotOpen(name + ": " + WhyNotWritable(name, errno));
    aviFileName_ = name;
    return {};
}

ProjectResult TVideoRun::Generate(ProjectHeader& header, bool& headerChanged, const ProgressCallback& progress,
                                  GenerateResult& result, const PictureErrorQuestion& askPictureError, void* owner,
                                  std::int32_t* framesWritten)
{
    // An exception leaves the unfinished file to go with this object.
    std::int32_t written = 0;
    GenerateAviFile(video_.TemporaryName(), header, project_.WorkingCopyFileName(), headerChanged, progress, result,
                    askPictureError, owner, &written, std::move(soundtrack_));
    if (framesWritten)
        *framesWritten = written;
    // The frames of a run the user stopped are whole and play; a failed run's file is no video
    // worth an older one's place.
    if (result != Done && !(result == Cancelled && written > 0)) {
        video_.Discard();
        return {};
    }
    errno = 0;
    if (!video_.Commit())
        return ProjectFailure("Can't put the video in place of " + aviFileName_ + ": " + std::strerror(errno));
    return {};
}
