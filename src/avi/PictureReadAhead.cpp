#include "avi/PictureReadAhead.h"

#include "pictures/LoadPicture.h"

#include <algorithm>
#include <utility>

namespace {

// Up to this many bytes of pixels read and scaled, a picture loads in less time than a hand-off
// to the loading thread and back takes (measured with 160 x 120 pictures: the hand-off, futex
// waits and the scheduler, cost more than reading the picture).
constexpr std::size_t SmallPictureBytes = 256 * 1024;

// A picture that takes this long to load keeps several loading at once. Measured: 1280 x 720 BMPs
// load in under 1 ms, and several threads for them make an uncompressed run a quarter slower;
// stretched to 1920 x 1080 they take 8 to 17 ms, and several threads make it 15% faster.
constexpr std::chrono::steady_clock::duration SlowLoad = std::chrono::milliseconds(5);

// One loading thread a core, as the caller's thread mostly waits for such pictures (6000 x 4000
// JPEG photos to 1920 x 1080 Motion JPEG on four cores: four threads 18% faster than three; BMPs
// stretched to 1920 x 1080 on two cores: two threads 10% faster than one), and no more than
// this, so that memory stays at a few pictures however many cores there are.
constexpr int MostLoaders = 4;

TBitmap& TrueColour(TBitmap& bitmap)
{
    bitmap.SetPixelFormat(pf24bit);
    return bitmap;
}

} // namespace

TPictureReadAhead::TStretcher::TStretcher() : canvas(TrueColour(target)) {}

TPictureReadAhead::TPictureReadAhead(int frameWidth, int frameHeight, int cores)
    : frameWidth_(frameWidth), frameHeight_(frameHeight), severalLoaders_(std::clamp(cores, 1, MostLoaders))
{
}

TPictureReadAhead::~TPictureReadAhead()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

bool TPictureReadAhead::Full() const
{
    std::lock_guard lock(mutex_);
    return slots_.size() >= ahead_;
}

void TPictureReadAhead::Start(const std::string& fileName, bool stretch, bool fitted)
{
    {
        std::lock_guard lock(mutex_);
        slots_.push_back(TSlot{TJob{fileName, stretch, fitted}, onCaller_, false, {}});
    }
    if (onCaller_)
        return;
    while (threads_.size() < loaders_)
        threads_.emplace_back(&TPictureReadAhead::Serve, this);
    changed_.notify_all();
}

void TPictureReadAhead::Recycle(std::unique_ptr<TBitmap> bitmap)
{
    std::lock_guard lock(mutex_);
    if (bitmap && spares_.size() < keptSpares_)
        spares_.push_back(std::move(bitmap));
}

std::unique_ptr<TBitmap> TPictureReadAhead::Spare(std::size_t frameBytes)
{
    {
        std::lock_guard lock(mutex_);
        // A bitmap's block holds at least the bytes of the picture it held last.
        const auto bytes = [](const std::unique_ptr<TBitmap>& spare) { return spare->BitsSize(); };
        const auto chosen = frameBytes == 0
            ? std::max_element(spares_.begin(), spares_.end(), [&](const auto& a, const auto& b) { return bytes(a) < bytes(b); })
            : std::min_element(spares_.begin(), spares_.end(), [&](const auto& a, const auto& b) {
                  return std::pair(bytes(a) < frameBytes, bytes(a)) < std::pair(bytes(b) < frameBytes, bytes(b));
              });
        if (chosen != spares_.end()) {
            std::unique_ptr<TBitmap> spare = std::move(*chosen);
            spares_.erase(chosen);
            return spare;
        }
    }
    return std::make_unique<TBitmap>();
}

TPictureReadAhead::TLoaded TPictureReadAhead::Take()
{
    std::unique_lock lock(mutex_);
    TResult result;
    if (const TSlot& first = slots_.front(); first.onCaller) {
        lock.unlock();
        result = LoadTimed(first.job, callerStretcher_);
        lock.lock();
    } else {
        changed_.wait(lock, [&] { return first.result.has_value(); });
        result = std::move(*slots_.front().result);
    }
    slots_.pop_front();
    lock.unlock();
    if (result.failure)
        std::rethrow_exception(result.failure);
    FollowCost(*result.loaded, result.took);
    return std::move(*result.loaded);
}

void TPictureReadAhead::FollowCost(const TLoaded& loaded, std::chrono::steady_clock::duration took)
{
    // What a failed load cost is unknown; the next picture goes on as this one went.
    if (!loaded.picture)
        return;
    onCaller_ = loaded.pixelBytes <= SmallPictureBytes;
    loaders_ = !onCaller_ && took >= SlowLoad ? std::size_t(severalLoaders_) : 1;
    // One more than are loading, so that a thread done before the pictures ahead of it has the
    // next to go on with.
    ahead_ = loaders_ == 1 ? 1 : loaders_ + 1;
    std::lock_guard lock(mutex_);
    // Each thread may be reading one picture and stretching it onto another.
    keptSpares_ = 2 * loaders_;
}

TPictureReadAhead::TSlot* TPictureReadAhead::NextToLoad()
{
    for (TSlot& slot : slots_)
        if (!slot.onCaller && !slot.loading)
            return &slot;
    return nullptr;
}

void TPictureReadAhead::Serve()
{
    TStretcher stretcher;
    std::unique_lock lock(mutex_);
    for (;;) {
        TSlot* slot = nullptr;
        changed_.wait(lock, [&] { return stopping_ || (slot = NextToLoad()) != nullptr; });
        if (stopping_)
            return;
        slot->loading = true;
        lock.unlock();
        TResult result = LoadTimed(slot->job, stretcher);
        lock.lock();
        slot->result = std::move(result);
        changed_.notify_all();
    }
}

TPictureReadAhead::TResult TPictureReadAhead::LoadTimed(const TJob& job, TStretcher& stretcher)
{
    TResult result;
    const auto start = std::chrono::steady_clock::now();
    try {
        result.loaded = Load(job, stretcher);
    } catch (...) {
        result.failure = std::current_exception();
    }
    result.took = std::chrono::steady_clock::now() - start;
    return result;
}

TPictureReadAhead::TLoaded TPictureReadAhead::Load(const TJob& job, TStretcher& stretcher)
{
    std::unique_ptr<TBitmap> picture = Spare();
    // A picture shrunk onto the frame need not be decoded larger than the frame; one placed at
    // the top-left corner shows at its own size.
    const TPictureSizeNeed need = job.stretch || job.fitted ? TPictureSizeNeed{frameWidth_, frameHeight_} : TPictureSizeNeed{};
    try {
        LoadPicture(job.fileName, *picture, need);
    } catch (const std::exception& e) {
        Recycle(std::move(picture));
        return {nullptr, e.what(), 0, job.stretch};
    }
    // Scaled here exactly as the frame would scale it (a picture of the frame's size, or without
    // pixels, is the frame's own business); the caller then takes it as a picture of its size.
    std::size_t pixelBytes = picture->BitsSize();
    const bool sameSize = picture->Width() == frameWidth_ && picture->Height() == frameHeight_;
    if (job.stretch && !sameSize && picture->Width() > 0 && picture->Height() > 0) {
        std::unique_ptr<TBitmap> stretched = Spare(TBitmap::ImageBytes(frameWidth_, frameHeight_, 24));
        std::swap(stretcher.target, *stretched);
        stretcher.target.Clear();
        stretcher.target.SetSizeForOverwrite(frameWidth_, frameHeight_, pf24bit);
        stretcher.canvas.StretchDraw(TRect{0, 0, frameWidth_, frameHeight_}, *picture);
        std::swap(stretcher.target, *stretched);
        Recycle(std::exchange(picture, std::move(stretched)));
        pixelBytes += picture->BitsSize();
    }
    return {std::move(picture), {}, pixelBytes, job.stretch};
}
