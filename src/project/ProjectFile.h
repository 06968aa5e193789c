#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "project/FrameRate.h"

// The .AVIprj project file: a 360-byte header followed by 292-byte frame records, one per picture,
// in playing order. There is no magic, no version and no count: the record count follows from the
// file size. Every operation opens the file by name, does one positioned read or write and closes it.

constexpr int TextFieldSize = 261;      // 260 characters and a terminating zero
constexpr int MaxTextLength = TextFieldSize - 1;
constexpr int CompressorStateSize = 64; // COMPVARS, 32-bit layout

#pragma pack(push, 1)
struct ProjectHeader {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    char AviFileName[TextFieldSize] = {};
    std::uint8_t ColorDepth = 0;        // 0 = 1 bit, 1 = 4 bits, 2 = 8 bits, 3 = 24 bits
    std::int32_t FramesPerSecond = 0;
    std::uint8_t CompressorState[CompressorStateSize] = {};
    std::uint8_t PlayAfterGeneration = 0;
    std::uint8_t Reserved[21] = {};     // bytes 0-3: the frame rate's denominator (HeaderFrameRate)
};

struct FrameRecord {
    std::uint8_t Reserved0 = 0;
    char PictureFileName[TextFieldSize] = {};
    std::uint8_t Reserved1[4] = {};
    std::uint8_t Stretch = 0;
    std::uint8_t Reserved2[25] = {};
};
#pragma pack(pop)

static_assert(sizeof(ProjectHeader) == 360);
static_assert(offsetof(ProjectHeader, AviFileName) == 8);
static_assert(offsetof(ProjectHeader, ColorDepth) == 269);
static_assert(offsetof(ProjectHeader, FramesPerSecond) == 270);
static_assert(offsetof(ProjectHeader, CompressorState) == 274);
static_assert(offsetof(ProjectHeader, PlayAfterGeneration) == 338);
static_assert(offsetof(ProjectHeader, Reserved) == 339);
static_assert(sizeof(FrameRecord) == 292);
static_assert(offsetof(FrameRecord, PictureFileName) == 1);
static_assert(offsetof(FrameRecord, Reserved1) == 262);
static_assert(offsetof(FrameRecord, Stretch) == 266);
static_assert(offsetof(FrameRecord, Reserved2) == 267);

// What this version keeps in FrameRecord.Reserved2, at offsets within that field. Older readers
// carry these bytes through unchanged and see the record as it would be without them: a fitted
// picture keeps Stretch set, so a reader that does not know fit stretches it, and a hold of 0
// (what older writers leave) means one frame.
constexpr int FitByteOffset = 0;   // 1: the stretched picture keeps its aspect (fitted on black)
constexpr int HoldOffset = 1;      // uint32, little-endian: frames the picture is shown for
constexpr std::int32_t MaxHoldFrames = 100000;

// Where a picture of another size than the video goes on its frame.
enum class Placement : std::uint8_t {
    TopLeft,  // unscaled at the top-left corner, on black
    Stretch,  // scaled over the whole frame, aspect not kept
    Fit,      // scaled keeping its aspect until it touches the frame's edges, centred on black
};

// Stretch clear is top-left whatever the fit byte says (a reader that does not know fit may have
// cleared it); a fit byte other than 0 or 1 was not written by this version and counts as 0.
Placement PlacementOf(const FrameRecord& record);
bool IsFitPlacement(const FrameRecord& record);
void SetPlacement(FrameRecord& record, Placement placement);
// The frames the picture is shown for: 1 to MaxHoldFrames; a stored 0, or a value out of range
// that this version did not write, is 1.
std::int32_t HoldFrames(const FrameRecord& record);
// Refuses (false, record untouched) a hold outside 1 to MaxHoldFrames.
bool SetHoldFrames(FrameRecord& record, std::int32_t frames);
// The raw bytes behind the accessors, for the panel's markers of a mixed selection.
std::uint8_t FitByte(const FrameRecord& record);
void SetFitByte(FrameRecord& record, std::uint8_t value);
std::uint32_t StoredHold(const FrameRecord& record);
void SetStoredHold(FrameRecord& record, std::uint32_t value);
// Puts 0 where the fit byte or the hold holds a value this version does not write; true when
// something changed.
bool SanitizeFrameRecord(FrameRecord& record);
// The frames a video of the file's records has: the sum of their holds (0 when none can be read).
std::int64_t TotalFrameCount(const std::string& fileName);

// The frames of that video, and how many of them are coded when a codec repeats a held picture by
// empty frames: each picture once, and the video's last frame, which ends the video in players.
struct TVideoFrameCount {
    std::int64_t frames = 0;
    std::int64_t coded = 0;
};
TVideoFrameCount VideoFrameCount(const std::string& fileName);

// The header New writes: depth 24 bits, 8 frames per second, play after generation.
ProjectHeader NewProjectHeader();
// The record of a newly added picture: the path, stretch set.
FrameRecord NewFrameRecord();

std::int64_t RecordOffset(std::int32_t index);
std::int32_t FrameRecordCount(const std::string& fileName);
bool ReadProjectHeader(const std::string& fileName, ProjectHeader& header);
bool WriteProjectHeader(const std::string& fileName, const ProjectHeader& header);
bool ReadFrameRecord(const std::string& fileName, std::int32_t index, FrameRecord& record);
bool WriteFrameRecord(const std::string& fileName, std::int32_t index, const FrameRecord& record);

// Text fields: the bytes up to the first zero, or all 261 when there is none.
std::string TextField(const char (&field)[TextFieldSize]);
// Copies text and its terminator into the field, keeping the bytes after it. Refuses (returns
// false, field untouched) a text that does not fit: more than 260 bytes, or a zero byte inside.
bool SetTextField(char (&field)[TextFieldSize], const std::string& text);

std::string MakeWorkingCopyName();
// What follows the last "/": the file's name with its extension.
std::string FileNamePart(const std::string& path);
// Everything up to and with the last "/": empty for a bare name.
std::string FolderPart(const std::string& path);
std::string FileBaseName(const std::string& path);
// A name ending in ".AVIprj", exactly so: the extension the program gives its projects.
bool IsProjectFileName(const std::string& path);
// The path as a project's absolute name: its folder resolved as the system sees it, its file name
// kept. A folder that does not exist stays in the name, so nothing lands somewhere else.
std::string AbsoluteProjectPath(const std::string& path);
std::string ReplaceChar(const std::string& text, char find, char replacement);
int ColorDepthBits(const ProjectHeader& header);

// The video's frame rate: FramesPerSecond is its numerator and the first four bytes of Reserved
// its denominator (little-endian, 0 meaning 1), so that a reader that knows only whole rates
// carries the denominator through and sees the numerator as the rate. A denominator that makes
// no allowed rate with the numerator was not written by this program (other bytes of an older
// project) and reads as 1.
TFrameRate HeaderFrameRate(const ProjectHeader& header);
// Stores the rate in lowest terms; a whole rate leaves the denominator 0, as older projects have it.
void SetHeaderFrameRate(ProjectHeader& header, const TFrameRate& rate);
// The header holds a denominator that HeaderFrameRate reads as 1; the user is told so once, when
// the project opens: the text to tell, or empty.
std::string ForeignFrameRateNote(const ProjectHeader& header);
// The ColorDepth index of 1, 4, 8 or 24 bits; any other count is taken as 24.
std::uint8_t ColorDepthIndex(int bits);
std::string SizeText(int width, int height);
