#pragma once
#include "project/ProjectFile.h"

#include <cstdint>
#include <string>

// Several selected frames shown and edited as one record. Two marker values, which exist only in
// memory and are never written to a project file, stand for "the frames differ here".

// The picture file name of frames whose names differ: two blanks.
inline constexpr char MixedFileNames[] = "  ";
// The stretch value of frames whose flags differ.
inline constexpr std::uint8_t MixedStretch = 255;

// Folds next into merged: a field that differs becomes its marker, and a marker stays. File
// names are compared without regard to letter case, in the user's locale.
void MergeFrameRecord(FrameRecord& merged, const FrameRecord& next);

// Two file names that differ at most in letter case, as the user's locale sees letters (the C
// library's locale, which the windows set from the environment). Names that are not text in the
// locale's encoding compare by bytes, ASCII letters without case.
bool SameFileNameIgnoringCase(const std::string& a, const std::string& b);
