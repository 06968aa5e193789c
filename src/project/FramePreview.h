#pragma once
#include "platform/gdi/Bitmap.h"

#include <string>

// What the frame panel's preview shows for the text of its file-name edit.
struct FramePreview {
    bool Visible = false;  // the image is shown at all: the text is not empty
    bool Decoded = false;  // the bitmap holds the named picture, so its size is worth showing
    std::string Error;     // the message of a detection or reader that failed, for the error box
};

// Fills bitmap for the text: nothing (an empty bitmap) for an empty text; the built-in picture
// "MultySelect" for the mixed file names of several frames, "FileNotFound" when no such file
// exists, "BadFormat" when no reader recognises the file or its reader fails; else the picture
// itself, by the first reader whose detection claims it (see DecodePicture).
FramePreview PreviewFramePicture(const std::string& pictureFileName, TBitmap& bitmap);

// The error box's text for a failed detection or reader.
std::string PreviewErrorText(const std::string& message);
