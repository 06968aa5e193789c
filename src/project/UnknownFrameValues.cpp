/*
 * Reads through the frame records of the open project and turns the number of those that
 * SanitizeFrameRecord reports into one sentence for the user.
 */
#include "project/UnknownFrameValues.h"

std::string UnknownFrameValuesNotice(const TProjectSession& session)
{
    std::int32_t unknown = 0, first = -1;
    const std::int32_t count = session.FrameCount();
    for (std::int32_t i = 0; i < count; ++i) {
        FrameRecord record;
        if (session.ReadFrame(i, record) && SanitizeFrameRecord(record)) {
            ++unknown;
            if (first < 0)
                first = i;
        }
    }
    if (unknown == 0)
        return {};
    // Frames count from 0 here but from 1 for the user: first = 0 is told as frame 1.
    return std::to_string(unknown) + (unknown == 1 ? " frame" : " frames") + " of this project (the first is frame "
           + std::to_string(first + 1) + ") hold placement or hold values this version did not write; they are read as 0: "
           "shown for one frame, and stretched or not as the stretch flag says.";
}
