#pragma once
#include "platform/gdi/Bitmap.h"
#include "platform/gdi/Canvas.h"

#include <future>
#include <memory>
#include <string>

// Loads the next picture on a thread of its own while the caller composes, codes and writes the
// frame of the one before; one load at a time. A picture to be stretched over the frame is
// stretched there too, so the caller gets it at the frame's size. What the user sees keeps its
// order: a picture's failure is only reported when the caller takes that picture.
class TPictureReadAhead {
public:
    struct TLoaded {
        std::unique_ptr<TBitmap> picture;  // null when the picture could not be loaded
        std::string error;                 // the reader's message then
    };

    // The frames' size, which stretched pictures are scaled to.
    TPictureReadAhead(int frameWidth, int frameHeight);
    ~TPictureReadAhead();  // waits for a load still running
    TPictureReadAhead(const TPictureReadAhead&) = delete;
    TPictureReadAhead& operator=(const TPictureReadAhead&) = delete;

    // Starts loading the picture; a load started before must have been taken.
    void Start(const std::string& fileName, bool stretch);
    // Waits for the picture started last.
    TLoaded Take();

private:
    TLoaded Load(const std::string& fileName, bool stretch);

    int frameWidth_, frameHeight_;
    TBitmap stretched_;   // the loading thread's frame, with the canvas that scales onto it
    TCanvas canvas_;
    std::future<TLoaded> loading_;
};
