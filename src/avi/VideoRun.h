#pragma once
#include "avi/uAVICreating.h"
#include "platform/files/Files.h"
#include "project/ProjectSession.h"

#include <cstdint>
#include <memory>
#include <string>

// The one road from an open project to its video, taken by the windows and by framotix-cli alike,
// so that no front end can cost the user a file:
// - the settings are checked before anything is written (a size and a frame rate a video can have);
// - the destination is never the project or one of its pictures, and only ever a regular file or
//   a new name; a relative name is the project's neighbour (the current folder's, untitled);
// - the video is written beside its place under a temporary name and takes the place of an older
//   one only once it is finished, or stopped by the user with frames in it; a run that fails
//   leaves the older video, or no file, as it was.

// A name stored in or typed for the project, as the video's destination: a relative name is taken
// from the project's folder, as the name it is proposed is; without a project file, from the
// current folder.
std::string ResolvedAviFileName(const std::string& name, const TProjectSession& project);

class TVideoRun {
public:
    explicit TVideoRun(const TProjectSession& project) : project_(project) {}
    TVideoRun(const TVideoRun&) = delete;
    TVideoRun& operator=(const TVideoRun&) = delete;

    // A file whose sound plays beside the pictures; empty for a silent video.
    void SetAudioFileName(std::string audioFileName) { audioFileName_ = std::move(audioFileName); }

    // Checks the header's settings, the soundtrack and the destination and makes the empty file
    // beside it; on failure, why (worded for the user), with nothing written.
    ProjectResult Begin(const ProjectHeader& header);

    // The destination the header names, resolved; known once Begin succeeded.
    const std::string& AviFileName() const { return aviFileName_; }
    // The file being written, until Generate has ended.
    const std::string& TemporaryName() const { return video_.TemporaryName(); }

    // Runs the engine (see GenerateAvi) into the temporary file after a successful Begin, then
    // puts the video in place or removes it; after an exception the unfinished file goes with
    // this object. The header's own file name is left as it is. Fails with the reason when a video
    // that should be put in place cannot be; result is then the engine's.
    ProjectResult Generate(ProjectHeader& header, bool& headerChanged, const ProgressCallback& progress,
                           GenerateResult& result, const PictureErrorQuestion& askPictureError = {},
                           void* owner = nullptr, std::int32_t* framesWritten = nullptr);

private:
    const TProjectSession& project_;
    std::string aviFileName_;
    std::string audioFileName_;
    std::unique_ptr<TAudioSource> soundtrack_;  // opened by Begin, read by Generate
    TFileReplacement video_;
};
