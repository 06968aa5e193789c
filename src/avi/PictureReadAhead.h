#pragma once
#include "platform/gdi/Bitmap.h"
#include "platform/gdi/Canvas.h"
#include "platform/vfw/EncodePool.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Loads the next pictures on threads of their own while the caller composes, codes and writes the
// frame of the one before. A picture to be stretched over the frame is decoded no larger than the
// frame needs and stretched there too, so the caller gets it at the frame's size. What the user
// sees keeps its order: pictures are taken in the order they were started, and a picture's failure
// is only reported when the caller takes that picture. Pictures the caller is done with come back
// through Recycle, so a run of pictures of one size allocates no picture memory after its first
// few frames (a fresh block costs page faults on every frame).
//
// How far ahead it loads follows what the last picture cost: a small picture loads the next one by
// Take on the caller's thread (for a small picture handing it from thread to thread costs more than
// loading it); a cheaper one loads one picture ahead on one thread; one that takes long to decode
// keeps several loading at once, on several threads, a few pictures ahead at most.
//
//   while (!ahead.Full() && more pictures) ahead.Start(next picture);
//   loaded = ahead.Take();  ...  ahead.Recycle(loaded.picture);
class TPictureReadAhead {
public:
    struct TLoaded {
        std::unique_ptr<TBitmap> picture;  // null when the picture could not be loaded
        std::string error;                 // the reader's message then
        std::size_t pixelBytes = 0;        // read, and scaled when stretched, for the picture
        bool stretch = false;              // as it was started
    };

    // The frames' size, which stretched pictures are scaled to; the cores the loads may take.
    TPictureReadAhead(int frameWidth, int frameHeight, int cores = UsableCores());
    // Waits for the loads running; pictures started and not yet loading are never read.
    ~TPictureReadAhead();
    TPictureReadAhead(const TPictureReadAhead&) = delete;
    TPictureReadAhead& operator=(const TPictureReadAhead&) = delete;

    // Whether as many pictures are started and not taken as it keeps ahead: the next Start waits
    // for a Take.
    bool Full() const;
    // Starts loading the picture after those started before; not while Full. A stretched picture
    // comes at the frame's size; one that is fitted into the frame is decoded no larger than the
    // frame needs and left at that size for the caller to place.
    void Start(const std::string& fileName, bool stretch, bool fitted = false);
    // Waits for the first picture started and not taken yet. Rethrows what the loading threw
    // besides the reader's failure (a picture that cannot be scaled, memory running out).
    TLoaded Take();
    // Gives back a bitmap taken before (or any other), whose block later loads write into.
    void Recycle(std::unique_ptr<TBitmap> bitmap);

private:
    struct TJob {
        std::string fileName;
        bool stretch = false;
        bool fitted = false;
    };
    // The canvas scales onto target, which holds no block between loads: it borrows a spare's for
    // each picture and hands it on with the scaled picture. One for each thread that loads.
    struct TStretcher {
        TStretcher();
        TBitmap target;
        TCanvas canvas;
    };
    struct TResult {
        std::optional<TLoaded> loaded;
        std::exception_ptr failure;  // thrown by the loading instead of a result
        std::chrono::steady_clock::duration took{};
    };
    struct TSlot {
        TJob job;
        bool onCaller = false;  // loaded by Take, not by a loading thread
        bool loading = false;
        std::optional<TResult> result;
    };

    void Serve();
    TSlot* NextToLoad();  // with the lock held
    // Load, with what it throws and how long it took.
    TResult LoadTimed(const TJob& job, TStretcher& stretcher);
    TLoaded Load(const TJob& job, TStretcher& stretcher);
    // A bitmap given back, to read a picture into: the largest, as the picture's size is known
    // only once it is read; or with frameBytes, to stretch one onto: the smallest that holds a
    // frame, so that the large blocks are kept for the large pictures.
    std::unique_ptr<TBitmap> Spare(std::size_t frameBytes = 0);
    // How far ahead to load after the picture just taken.
    void FollowCost(const TLoaded& loaded, std::chrono::steady_clock::duration took);

    int frameWidth_, frameHeight_;
    int severalLoaders_;    // the threads for pictures that take long to decode
    // Touched by the caller only:
    TStretcher callerStretcher_;
    bool onCaller_ = false;  // the last picture was small
    std::size_t ahead_ = 1;  // pictures started and not taken, at most
    std::size_t loaders_ = 1;
    std::vector<std::thread> threads_;
    // Shared with the loading threads:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<TSlot> slots_;  // started, not taken yet, in order (references stay valid)
    std::vector<std::unique_ptr<TBitmap>> spares_;  // given back, for the next loads
    std::size_t keptSpares_ = 2;
    bool stopping_ = false;
};
