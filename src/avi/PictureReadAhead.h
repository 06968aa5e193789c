#pragma once
#include "platform/gdi/Bitmap.h"
#include "platform/gdi/Canvas.h"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Loads the next picture on a thread of its own while the caller composes, codes and writes the
// frame of the one before; one load at a time. A picture to be stretched over the frame is
// stretched there too, so the caller gets it at the frame's size. What the user sees keeps its
// order: a picture's failure is only reported when the caller takes that picture. Pictures the
// caller is done with come back through Recycle, so a run of pictures of one size allocates no
// picture memory after its first few frames (a fresh block costs page faults on every frame).
// Once a picture proves small, the next one is loaded by Take on the caller's thread instead: for
// a small picture handing it from thread to thread costs more than loading it.
class TPictureReadAhead {
public:
    struct TLoaded {
        std::unique_ptr<TBitmap> picture;  // null when the picture could not be loaded
        std::string error;                 // the reader's message then
        std::size_t pixelBytes = 0;        // read, and scaled when stretched, for the picture
    };

    // The frames' size, which stretched pictures are scaled to.
    TPictureReadAhead(int frameWidth, int frameHeight);
    ~TPictureReadAhead();  // waits for a load still running
    TPictureReadAhead(const TPictureReadAhead&) = delete;
    TPictureReadAhead& operator=(const TPictureReadAhead&) = delete;

    // Starts loading the picture; a load started before must have been taken.
    void Start(const std::string& fileName, bool stretch);
    // Waits for the picture started last. Rethrows what the loading threw besides the reader's
    // failure (a picture that cannot be scaled, memory running out).
    TLoaded Take();
    // Gives back a bitmap taken before (or any other), whose block later loads write into.
    void Recycle(std::unique_ptr<TBitmap> bitmap);

private:
    struct TJob {
        std::string fileName;
        bool stretch = false;
    };

    void Serve();
    TLoaded Load(const TJob& job);
    // Load, with what it throws kept for Take.
    void LoadInto(const TJob& job, std::optional<TLoaded>& loaded, std::exception_ptr& failure);
    std::unique_ptr<TBitmap> Spare();

    int frameWidth_, frameHeight_;
    // The canvas scales onto stretched_, which holds no block between loads: it borrows a spare's
    // for each picture and hands it on with the scaled picture.
    TBitmap stretched_;
    TCanvas canvas_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<TBitmap>> spares_;  // given back, for the next loads
    std::condition_variable changed_;
    std::optional<TJob> job_;        // started, not yet picked up
    std::optional<TJob> inlineJob_;  // started, for Take to load (touched by the caller only)
    bool loadInline_ = false;        // the last picture was small (touched by the caller only)
    std::optional<TLoaded> done_;    // loaded, not yet taken
    std::exception_ptr failure_;     // thrown by the loading instead of a result
    bool stopping_ = false;
    std::thread thread_;             // last: starts once everything it uses exists
};
