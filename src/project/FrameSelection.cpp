#include "project/FrameSelection.h"

#include <cctype>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <optional>

namespace {

// The text as characters of the locale's encoding, or nothing when its bytes are not such text.
std::optional<std::wstring> Characters(const std::string& text)
{
    std::wstring out;
    std::mbstate_t state{};
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        wchar_t c = 0;
        std::size_t used = std::mbrtowc(&c, p, left, &state);
        if (used == 0)  // a zero byte inside the text
            used = 1;
        else if (used == std::size_t(-1) || used == std::size_t(-2))
            return std::nullopt;
        out += c;
        p += used;
        left -= used;
    }
    return out;
}

bool SameBytesIgnoringAsciiCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

bool SameFileNameIgnoringCase(const std::string& a, const std::string& b)
{
    std::optional<std::wstring> wa = Characters(a), wb = Characters(b);
    if (!wa || !wb)
        return SameBytesIgnoringAsciiCase(a, b);
    if (wa->size() != wb->size())
        return false;
    for (std::size_t i = 0; i < wa->size(); ++i)
        if (std::towlower(std::wint_t((*wa)[i])) != std::towlower(std::wint_t((*wb)[i])))
            return false;
    return true;
}

void MergeFrameRecord(FrameRecord& merged, const FrameRecord& next)
{
    const std::string name = TextField(merged.PictureFileName);
    if (name != MixedFileNames && !SameFileNameIgnoringCase(name, TextField(next.PictureFileName)))
        SetTextField(merged.PictureFileName, MixedFileNames);
    if (merged.Stretch != MixedStretch && merged.Stretch != next.Stretch)
        merged.Stretch = MixedStretch;
}

FrameRecord MergeSelectedFrames(const TProjectSession& session, const std::vector<std::int32_t>& rows)
{
    FrameRecord merged;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        FrameRecord record;
        if (!session.ReadFrame(rows[i], record))
            record = FrameRecord();
        if (i == 0)
            merged = record;
        else
            MergeFrameRecord(merged, record);
    }
    return merged;
}

ProjectResult SaveFrameEdit(TProjectSession& session, const std::vector<std::int32_t>& rows, const FrameEdit& edit)
{
    const bool keepNames = edit.PictureFileName == MixedFileNames;
    FrameRecord probe;
    if (ProjectResult fits = SetRecordText(probe.PictureFileName, edit.PictureFileName); !keepNames && !fits)
        return fits;
    for (std::int32_t row : rows) {
        FrameRecord record;
        if (ProjectResult read = session.ReadFrame(row, record); !read)
            return read;
        if (!keepNames)
            SetRecordText(record.PictureFileName, edit.PictureFileName);
        if (edit.Stretch != MixedStretch)
            record.Stretch = edit.Stretch;
        if (ProjectResult written = session.WriteFrame(row, record); !written)
            return written;
    }
    return {};
}
