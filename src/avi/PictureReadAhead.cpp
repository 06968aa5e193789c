#include "avi/PictureReadAhead.h"

#include "pictures/LoadPicture.h"

#include <utility>

namespace {

// Enough for the picture being loaded and the one it is stretched onto; more come back only when
// the caller holds on to fewer.
constexpr std::size_t KeptSpares = 2;

// Up to this many bytes of pixels read and scaled, a picture loads in less time than a hand-off
// to the loading thread and back takes (measured with 160 x 120 pictures: the hand-off, futex
// waits and the scheduler, cost more than reading the picture).
constexpr std::size_t SmallPictureBytes = 256 * 1024;

TBitmap& TrueColour(TBitmap& bitmap)
{
    bitmap.SetPixelFormat(pf24bit);
    return bitmap;
}

} // namespace

TPictureReadAhead::TPictureReadAhead(int frameWidth, int frameHeight)
    : frameWidth_(frameWidth), frameHeight_(frameHeight), canvas_(TrueColour(stretched_)),
      thread_(&TPictureReadAhead::Serve, this)
{
}

TPictureReadAhead::~TPictureReadAhead()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void TPictureReadAhead::Start(const std::string& fileName, bool stretch)
{
    if (loadInline_) {
        inlineJob_ = TJob{fileName, stretch};
        return;
    }
    {
        std::lock_guard lock(mutex_);
        job_ = TJob{fileName, stretch};
    }
    changed_.notify_all();
}

void TPictureReadAhead::Recycle(std::unique_ptr<TBitmap> bitmap)
{
    std::lock_guard lock(mutex_);
    if (bitmap && spares_.size() < KeptSpares)
        spares_.push_back(std::move(bitmap));
}

std::unique_ptr<TBitmap> TPictureReadAhead::Spare()
{
    {
        std::lock_guard lock(mutex_);
        if (!spares_.empty()) {
            std::unique_ptr<TBitmap> spare = std::move(spares_.back());
            spares_.pop_back();
            return spare;
        }
    }
    return std::make_unique<TBitmap>();
}

TPictureReadAhead::TLoaded TPictureReadAhead::Take()
{
    std::optional<TLoaded> loaded;
    std::exception_ptr failure;
    if (inlineJob_) {
        LoadInto(*std::exchange(inlineJob_, std::nullopt), loaded, failure);
    } else {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return done_.has_value() || failure_; });
        loaded = std::exchange(done_, std::nullopt);
        failure = std::exchange(failure_, nullptr);
    }
    if (failure)
        std::rethrow_exception(failure);
    // What a failed load cost is unknown; the next picture goes on as this one went.
    if (loaded->picture)
        loadInline_ = loaded->pixelBytes <= SmallPictureBytes;
    return std::move(*loaded);
}

void TPictureReadAhead::Serve()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stopping_ || job_.has_value(); });
        if (stopping_)
            return;
        const TJob job = std::move(*job_);
        job_.reset();
        lock.unlock();
        std::optional<TLoaded> loaded;
        std::exception_ptr failure;
        LoadInto(job, loaded, failure);
        lock.lock();
        done_ = std::move(loaded);
        failure_ = failure;
        changed_.notify_all();
    }
}

void TPictureReadAhead::LoadInto(const TJob& job, std::optional<TLoaded>& loaded, std::exception_ptr& failure)
{
    try {
        loaded = Load(job);
    } catch (...) {
        failure = std::current_exception();
    }
}

TPictureReadAhead::TLoaded TPictureReadAhead::Load(const TJob& job)
{
    std::unique_ptr<TBitmap> picture = Spare();
    try {
        LoadPicture(job.fileName, *picture);
    } catch (const std::exception& e) {
        Recycle(std::move(picture));
        return {nullptr, e.what()};
    }
    // Scaled here exactly as the frame would scale it (a picture of the frame's size, or without
    // pixels, is the frame's own business); the caller then takes it as a picture of its size.
    std::size_t pixelBytes = picture->BitsSize();
    const bool sameSize = picture->Width() == frameWidth_ && picture->Height() == frameHeight_;
    if (job.stretch && !sameSize && picture->Width() > 0 && picture->Height() > 0) {
        std::unique_ptr<TBitmap> stretched = Spare();
        std::swap(stretched_, *stretched);
        stretched_.Clear();
        stretched_.SetSizeForOverwrite(frameWidth_, frameHeight_, pf24bit);
        canvas_.StretchDraw(TRect{0, 0, frameWidth_, frameHeight_}, *picture);
        std::swap(stretched_, *stretched);
        Recycle(std::exchange(picture, std::move(stretched)));
        pixelBytes += picture->BitsSize();
    }
    return {std::move(picture), {}, pixelBytes};
}
