#include "project/FramePreview.h"

#include "pictures/BuiltInPictures.h"
#include "pictures/DecodePicture.h"
#include "platform/files/Files.h"
#include "project/FrameSelection.h"

#include <exception>

namespace {

// The built-in pictures pass through the temporary folder once; should that fail, the preview
// shows nothing rather than ending the program.
void ShowBuiltInPicture(const char* name, TBitmap& bitmap)
{
    try {
        LoadBuiltInPicture(name, bitmap);
    } catch (const std::exception&) {
        bitmap = TBitmap();
    }
}

} // namespace

FramePreview PreviewFramePicture(const std::string& pictureFileName, TBitmap& bitmap)
{
    FramePreview preview;
    if (pictureFileName.empty()) {
        bitmap = TBitmap();
        return preview;
    }
    preview.Visible = true;
    if (pictureFileName == MixedFileNames) {
        ShowBuiltInPicture("MultySelect", bitmap);
        return preview;
    }
    if (!FileExists(pictureFileName)) {
        ShowBuiltInPicture("FileNotFound", bitmap);
        return preview;
    }
    try {
        preview.Decoded = DecodePicture(pictureFileName, bitmap);
    } catch (const std::exception& e) {
        // A reader leaves a failed bitmap in no defined state; the built-in picture replaces it.
        preview.Error = e.what();
    }
    if (!preview.Decoded)
        ShowBuiltInPicture("BadFormat", bitmap);
    return preview;
}

std::string PreviewErrorText(const std::string& message)
{
    return "Error reading:: \r\n" + message + "\r\nPlease, correct error or remove picture from project!";
}
