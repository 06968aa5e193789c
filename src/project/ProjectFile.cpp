/*
 * Reads and writes a project file, one ProjectHeader followed by FrameRecords of fixed size, and
 * gives meaning to some of their reserved bytes. ReadAt and WriteAt open the file anew for each
 * call, so no handle or position carries over between calls. The fit byte, the hold and the rate's
 * denominator lie in reserved bytes, where 0 stands for the plain case and a value out of range is
 * read as that case. The remaining functions split paths and translate colour depths.
 */
#include "project/ProjectFile.h"

#include "platform/files/Files.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

ProjectHeader NewProjectHeader()
{
    ProjectHeader header;
    // Index 3 is 24 bits a pixel, see ColorDepthBits.
    header.ColorDepth = 3;
    header.FramesPerSecond = 8;
    header.PlayAfterGeneration = 1;
    return header;
}

FrameRecord NewFrameRecord()
{
    FrameRecord record;
    record.Stretch = 1;
    return record;
}

namespace {

bool KnownFitByte(std::uint8_t value)
{
    return value <= 1;
}

// 0 is known as well: it is how a hold of one frame is stored.
bool KnownHold(std::uint32_t value)
{
    return value <= std::uint32_t(MaxHoldFrames);
}

}  // namespace

std::uint8_t FitByte(const FrameRecord& record)
{
    return record.Reserved2[FitByteOffset];
}

void SetFitByte(FrameRecord& record, std::uint8_t value)
{
    record.Reserved2[FitByteOffset] = value;
}

// The lowest byte lies first, put together by hand so that neither the machine's byte order nor
// alignment matters: 300 is stored as 2C 01 00 00. SetStoredHold is the exact inverse and checks
// no range, which lets markers through.
std::uint32_t StoredHold(const FrameRecord& record)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | record.Reserved2[HoldOffset + i];
    return value;
}

void SetStoredHold(FrameRecord& record, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        record.Reserved2[HoldOffset + i] = std::uint8_t(value >> (8 * i));
}

// With Stretch 0 the fit byte has no say. With any other Stretch, a fit byte that is not 1 counts
// as a plain stretch.
Placement PlacementOf(const FrameRecord& record)
{
    if (record.Stretch == 0)
        return Placement::TopLeft;
    return FitByte(record) == 1 ? Placement::Fit : Placement::Stretch;
}

bool IsFitPlacement(const FrameRecord& record)
{
    return PlacementOf(record) == Placement::Fit;
}

void SetPlacement(FrameRecord& record, Placement placement)
{
    record.Stretch = placement == Placement::TopLeft ? 0 : 1;
    // The fit byte is cleared for TopLeft too, so that a later change of Stretch alone does not
    // bring back an old fit.
    SetFitByte(record, placement == Placement::Fit ? 1 : 0);
}

// The result is always from 1 to MaxHoldFrames, whatever the bytes hold, so callers can add it up
// without a check.
std::int32_t HoldFrames(const FrameRecord& record)
{
    const std::uint32_t stored = StoredHold(record);
    return stored == 0 || !KnownHold(stored) ? 1 : std::int32_t(stored);
}

bool SetHoldFrames(FrameRecord& record, std::int32_t frames)
{
    // A refused value leaves the record as it was.
    if (frames < 1 || frames > MaxHoldFrames)
        return false;
    // One frame is stored as older writers leave it.
    SetStoredHold(record, frames == 1 ? 0 : std::uint32_t(frames));
    return true;
}

// Resets only the bytes that hold an unknown value and tells whether it changed any, so that a
// caller can see if the record differs from what was read.
bool SanitizeFrameRecord(FrameRecord& record)
{
    bool changed = false;
    if (!KnownFitByte(FitByte(record))) {
        SetFitByte(record, 0);
        changed = true;
    }
    if (!KnownHold(StoredHold(record))) {
        SetStoredHold(record, 0);
        changed = true;
    }
    return changed;
}

std::int64_t TotalFrameCount(const std::string& fileName)
{
    return VideoFrameCount(fileName).frames;
}

TVideoFrameCount VideoFrameCount(const std::string& fileName)
{
    TVideoFrameCount count;
    FrameRecord record;
    std::int64_t lastHold = 1;
    // Ends at the first record that cannot be read in full, normally the one past the end. Holds
    // of 1 and 3 give 4 frames from 2 records.
    for (std::int32_t i = 0; ReadFrameRecord(fileName, i, record); ++i) {
        lastHold = HoldFrames(record);
        count.frames += lastHold;
        ++count.coded;
    }
    // A last picture held for more than one frame adds one coded frame: holds of 1 and 3 make 3
    // coded, holds of 3 and 1 make 2. Starting lastHold at 1 keeps a project without records from
    // adding one.
    if (lastHold > 1)
        ++count.coded;
    return count;
}

// Widened to 64 bits before the multiplication, so that a large index does not overflow.
std::int64_t RecordOffset(std::int32_t index)
{
    return std::int64_t(sizeof(ProjectHeader)) + std::int64_t(sizeof(FrameRecord)) * index;
}

std::int32_t FrameRecordCount(const std::string& fileName)
{
    TFile file(fileName, OpenMode::ReadExisting);
    // The size is a 32-bit quantity to the format; a failure counts as size -1 and so gives -1.
    std::int64_t size = file.Size();
    // The division drops a last record that was cut short.
    std::int64_t count = (size - std::int64_t(sizeof(ProjectHeader))) / std::int64_t(sizeof(FrameRecord));
    return std::int32_t(std::clamp<std::int64_t>(count, INT32_MIN, INT32_MAX));
}

namespace {

bool ReadAt(const std::string& fileName, std::int64_t offset, void* buffer, std::size_t size)
{
    TFile file(fileName, OpenMode::ReadExisting);
    file.Seek(offset);
    // A partial read is a failure, which is how the loop in VideoFrameCount finds the end.
    return file.IsOpen() && file.Read(buffer, size) == size;
}

bool WriteAt(const std::string& fileName, OpenMode mode, std::int64_t offset, const void* buffer,
             std::size_t size)
{
    TFile file(fileName, mode);
    file.Seek(offset);
    return file.IsOpen() && file.Write(buffer, size) == size;
}

}  // namespace

bool ReadProjectHeader(const std::string& fileName, ProjectHeader& header)
{
    return ReadAt(fileName, 0, &header, sizeof header);
}

bool WriteProjectHeader(const std::string& fileName, const ProjectHeader& header)
{
    return WriteAt(fileName, OpenMode::WriteAlways, 0, &header, sizeof header);
}

bool ReadFrameRecord(const std::string& fileName, std::int32_t index, FrameRecord& record)
{
    // A negative index would give an offset inside the header or before the start of the file.
    return index >= 0 && ReadAt(fileName, RecordOffset(index), &record, sizeof record);
}

bool WriteFrameRecord(const std::string& fileName, std::int32_t index, const FrameRecord& record)
{
    return index >= 0 && WriteAt(fileName, OpenMode::WriteExisting, RecordOffset(index), &record, sizeof record);
}

// A field filled to its last byte without a zero is taken whole instead of being read past its
// end.
std::string TextField(const char (&field)[TextFieldSize])
{
    const char* end = static_cast<const char*>(std::memchr(field, 0, TextFieldSize));
    return std::string(field, end ? end : field + TextFieldSize);
}

bool SetTextField(char (&field)[TextFieldSize], const std::string& text)
{
    // A zero inside the text is refused because TextField would stop there and return less than
    // was set.
    if (text.size() > std::size_t(MaxTextLength) || text.find('\0') != std::string::npos)
        return false;
    // Copies the closing zero as well; bytes of the field behind it keep their old content.
    std::memcpy(field, text.c_str(), text.size() + 1);
    return true;
}

std::string MakeWorkingCopyName()
{
    return MakeTempFileName(TempFolder(), "AVI");
}

std::string FileNamePart(const std::string& path)
{
    // Without a slash rfind gives npos, and adding 1 wraps to 0, so the whole path is the name.
    // FolderPart relies on the same wrap to return an empty folder; otherwise it keeps the slash,
    // so that folder and name joined give the path again.
    return path.substr(path.rfind('/') + 1);
}

std::string FolderPart(const std::string& path)
{
    return path.substr(0, path.rfind('/') + 1);
}

std::string FileBaseName(const std::string& path)
{
    // Only the last extension goes: "a.b.jpg" gives "a.b", and ".jpg" gives an empty name.
    std::string name = FileNamePart(path);
    auto dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

bool IsProjectFileName(const std::string& path)
{
    // The letter case counts: a name ending in ".aviprj" does not match.
    return path.ends_with(".AVIprj");
}

std::string AbsoluteProjectPath(const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code ignored;
    fs::path absolute = fs::absolute(fs::path(path), ignored);
    // Only the folder is resolved, so a project file that is itself a symbolic link keeps its own
    // name. The slash is added below only where it is lacking, as the root folder already ends in
    // one.
    fs::path folder = fs::weakly_canonical(absolute.parent_path(), ignored);
    std::string result = folder.string();
    if (result.empty() || result.back() != '/')
        result += '/';
    return result + absolute.filename().string();
}

std::string ReplaceChar(const std::string& text, char find, char replacement)
{
    std::string result = text;
    std::replace(result.begin(), result.end(), find, replacement);
    return result;
}

int ColorDepthBits(const ProjectHeader& header)
{
    switch (header.ColorDepth) {
    case 0: return 1;
    case 1: return 4;
    case 2: return 8;
    default: return 24;
    }
}

// The inverse of ColorDepthBits; both turn an unknown value into 24 bits, index 3.
std::uint8_t ColorDepthIndex(int bits)
{
    switch (bits) {
    case 1: return 0;
    case 4: return 1;
    case 8: return 2;
    default: return 3;
    }
}

std::string SizeText(int width, int height)
{
    return std::to_string(width) + " x " + std::to_string(height);
}

namespace {

constexpr std::size_t DenominatorAt = 0;  // in ProjectHeader.Reserved

std::uint32_t StoredDenominator(const ProjectHeader& header)
{
    std::uint32_t denominator = 0;
    for (std::size_t i = 0; i < 4; ++i)
        denominator |= std::uint32_t(header.Reserved[DenominatorAt + i]) << (8 * i);
    return denominator;
}

// 0 and 1 both mean a whole rate and are never foreign. 8 frames with a stored 1001 is foreign, as
// 8/1001 lies below the lowest rate.
bool IsForeignDenominator(const ProjectHeader& header)
{
    const std::uint32_t stored = StoredDenominator(header);
    return stored > 1 && !IsAllowedFrameRate({header.FramesPerSecond, stored});
}

}  // namespace

// A numerator of 30000 with a stored 1001 gives 30000/1001; a foreign denominator is dropped, so 8
// with 1001 gives 8/1.
TFrameRate HeaderFrameRate(const ProjectHeader& header)
{
    const std::uint32_t stored = StoredDenominator(header);
    return {header.FramesPerSecond, stored == 0 || IsForeignDenominator(header) ? 1 : std::int64_t(stored)};
}

void SetHeaderFrameRate(ProjectHeader& header, const TFrameRate& rate)
{
    // 50/2 is stored as 25 with denominator bytes of 0, the same as a plain 25. A denominator of 0
    // or less is taken as 1.
    const TFrameRate reduced = rate.denominator > 0 ? Reduced(rate) : TFrameRate{rate.numerator, 1};
    // Both terms are narrowed to 32 bits without a check, so the caller must pass a rate that
    // IsAllowedFrameRate accepts.
    header.FramesPerSecond = std::int32_t(reduced.numerator);
    const std::uint32_t stored = reduced.denominator == 1 ? 0 : std::uint32_t(reduced.denominator);
    for (std::size_t i = 0; i < 4; ++i)
        header.Reserved[DenominatorAt + i] = std::uint8_t(stored >> (8 * i));
}

// Empty when the denominator is usable. Otherwise the note names the stored value and the whole
// rate that HeaderFrameRate falls back to, so the two must change together.
std::string ForeignFrameRateNote(const ProjectHeader& header)
{
    if (!IsForeignDenominator(header))
        return {};
    return "The frame rate's denominator in the project's header (" + std::to_string(StoredDenominator(header))
        + ") makes no rate of " + std::to_string(MinFramesPerSecond) + " to " + std::to_string(MaxFramesPerSecond)
        + " frames per second; this program did not write it. The rate is read as "
        + std::to_string(header.FramesPerSecond) + " frames per second.";
}
