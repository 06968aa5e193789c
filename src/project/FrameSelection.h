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
// The fit byte (FitByte) of frames of which some keep the aspect and some do not.
inline constexpr std::uint8_t MixedFit = 255;
// The stored hold (StoredHold) of frames held for different numbers of frames.
inline constexpr std::uint32_t MixedHold = 0xFFFFFFFF;

// Folds next into merged: a field that differs becomes its marker, and a marker stays. File
// names are compared byte for byte, as the file system tells files apart; the fit byte and the
// hold by what they mean (a value this version did not write counts as 0).
void MergeFrameRecord(FrameRecord& merged, const FrameRecord& next);

// The merged record of the frames at rows (at least one), in the order given: the first frame's
// record with every further one folded in. A record that cannot be read counts as an empty one.
FrameRecord MergeSelectedFrames(const TProjectSession& session, const std::vector<std::int32_t>& rows);

// The panel's edit, to be written into the selected frames. A field holding its marker
// (MixedFileNames, MixedStretch), or no value at all (not edited, or not to be told apart in a
// mixed selection), leaves each frame its own value. Fit is the fit byte: whether a stretched
// picture keeps its aspect.
struct FrameEdit {
    std::optional<std::string> PictureFileName;
    std::uint8_t Stretch = 0;
    std::optional<bool> Fit;
    std::optional<std::int32_t> HoldFrames;
};

// How the panel and framotix-cli word a hold out of range: the allowed range of the field.
std::string HoldRangeText();

// Writes the edit into the records at rows, in the order given, each read, changed and written
// back. A name that cannot enter a record, or a hold out of range, refuses the whole edit before
// anything is written; a record that cannot be read or written stops the edit with the reason.
ProjectResult SaveFrameEdit(TProjectSession& session, const std::vector<std::int32_t>& rows, const FrameEdit& edit);
