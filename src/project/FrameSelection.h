#pragma once
#include "project/ProjectFile.h"
#include "project/ProjectSession.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Several selected frames shown and edited as one record. Two marker values, which exist only in
// memory and are never written to a project file, stand for "the frames differ here".

// The picture file name of frames whose names differ: two blanks.
inline constexpr char MixedFileNames[] = "  ";
// The stretch value of frames whose flags differ.
inline constexpr std::uint8_t MixedStretch = 255;

// Folds next into merged: a field that differs becomes its marker, and a marker stays. File
// names are compared byte for byte, as the file system tells files apart.
void MergeFrameRecord(FrameRecord& merged, const FrameRecord& next);

// The merged record of the frames at rows (at least one), in the order given: the first frame's
// record with every further one folded in. A record that cannot be read counts as an empty one.
FrameRecord MergeSelectedFrames(const TProjectSession& session, const std::vector<std::int32_t>& rows);

// The panel's edit, to be written into the selected frames. A field holding its marker
// (MixedFileNames, MixedStretch), or no name at all (the name was not edited), leaves each frame
// its own value.
struct FrameEdit {
    std::optional<std::string> PictureFileName;
    std::uint8_t Stretch = 0;
};

// Writes the edit into the records at rows, in the order given, each read, changed and written
// back. A name that cannot enter a record refuses the whole edit before anything is written; a
// record that cannot be read or written stops the edit with the reason.
ProjectResult SaveFrameEdit(TProjectSession& session, const std::vector<std::int32_t>& rows, const FrameEdit& edit);
