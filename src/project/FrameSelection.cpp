/*
 * Merges the records of several selected frames into one for display, and writes an edit of that
 * one back into each of them. Fields on which the frames differ carry marker values in the merged
 * record; SaveFrameEdit takes the name and stretch markers as "leave this field alone", so showing
 * a mixed selection and saving it unchanged there does not level the frames.
 */
#include "project/FrameSelection.h"

void MergeFrameRecord(FrameRecord& merged, const FrameRecord& next)
{
    // Byte for byte: names that differ only in letter case are different files here.
    const std::string name = TextField(merged.PictureFileName);
    if (name != MixedFileNames && name != TextField(next.PictureFileName))
        SetTextField(merged.PictureFileName, MixedFileNames);
    if (merged.Stretch != MixedStretch && merged.Stretch != next.Stretch)
        merged.Stretch = MixedStretch;
    // Only 1 means fit, so bytes 0 and 7 count as equal and raise no marker.
    if (FitByte(merged) != MixedFit && (FitByte(merged) == 1) != (FitByte(next) == 1))
        SetFitByte(merged, MixedFit);
    // Compared through HoldFrames because a stored 0 and a stored 1 both mean one frame.
    if (StoredHold(merged) != MixedHold && HoldFrames(merged) != HoldFrames(next))
        SetStoredHold(merged, MixedHold);
}

FrameRecord MergeSelectedFrames(const TProjectSession& session, const std::vector<std::int32_t>& rows)
{
    FrameRecord merged;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        FrameRecord record;
        // Whatever a failed read left in the record is dropped before the merge.
        if (!session.ReadFrame(rows[i], record))
            record = FrameRecord();
        if (i == 0)
            merged = record;
        else
            MergeFrameRecord(merged, record);
    }
    return merged;
}

std::string HoldRangeText()
{
    return "a whole number from 1 to " + std::to_string(MaxHoldFrames);
}

ProjectResult SaveFrameEdit(TProjectSession& session, const std::vector<std::int32_t>& rows, const FrameEdit& edit)
{
    if (edit.HoldFrames && (*edit.HoldFrames < 1 || *edit.HoldFrames > MaxHoldFrames))
        return ProjectFailure("Frames: takes " + HoldRangeText() + ", not " + std::to_string(*edit.HoldFrames));
    // The marker is never written as a name.
    const bool keepNames = !edit.PictureFileName || *edit.PictureFileName == MixedFileNames;
    // Tries the name on a scratch record first, so that a name which does not fit is refused
    // before the first row is written; the loop then ignores the result of the same call.
    if (!keepNames) {
        FrameRecord probe;
        if (ProjectResult fits = SetRecordText(probe.PictureFileName, *edit.PictureFileName); !fits)
            return fits;
    }
    for (std::int32_t row : rows) {
        FrameRecord record;
        if (ProjectResult read = session.ReadFrame(row, record); !read)
            return read;
        if (!keepNames)
            SetRecordText(record.PictureFileName, *edit.PictureFileName);
        // Stretch has no unset state: a default FrameEdit writes 0 into the rows unless the marker
        // is put in.
        if (edit.Stretch != MixedStretch)
            record.Stretch = edit.Stretch;
        if (edit.Fit)
            SetFitByte(record, *edit.Fit ? 1 : 0);
        if (edit.HoldFrames)
            SetHoldFrames(record, *edit.HoldFrames);
        if (ProjectResult written = session.WriteFrame(row, record); !written)
            return written;
    }
    return {};
}
