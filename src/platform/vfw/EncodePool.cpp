#include "platform/vfw/EncodePool.h"

#include <algorithm>
#include <exception>
#include <sched.h>

int UsableCores()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

TEncodePool::TEncodePool(int workers, const std::function<Coder()>& makeCoder)
{
    workers = std::max(workers, 1);
    // One frame waiting per worker besides the one it codes keeps every worker busy while the
    // caller takes a coded frame and reads the next picture.
    slots_.resize(std::size_t(workers) * 2);
    threads_.reserve(std::size_t(workers));
    for (int i = 0; i < workers; ++i)
        threads_.emplace_back(&TEncodePool::Work, this, makeCoder());
}

TEncodePool::~TEncodePool()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

bool TEncodePool::Full() const
{
    std::lock_guard lock(mutex_);
    return pending_ == slots_.size();
}

std::size_t TEncodePool::Pending() const
{
    std::lock_guard lock(mutex_);
    return pending_;
}

bool TEncodePool::Ready() const
{
    std::lock_guard lock(mutex_);
    return pending_ > 0 && slots_[oldest_].coded;
}

void TEncodePool::Submit(const std::uint8_t* data, std::size_t size)
{
    Submit([=](std::vector<std::uint8_t>& in) { in.assign(data, data + size); });
}

void TEncodePool::Submit(const std::function<void(std::vector<std::uint8_t>& in)>& fill)
{
    std::unique_lock lock(mutex_);
    Slot& slot = slots_[(oldest_ + pending_) % slots_.size()];
    slot.coded = false;
    // Filling needs no lock: no worker looks at a slot before it is queued.
    lock.unlock();
    fill(slot.in);
    lock.lock();
    ++pending_;
    ++queued_;
    lock.unlock();
    work_.notify_one();
}

bool TEncodePool::Next(std::vector<std::uint8_t>& out)
{
    std::unique_lock lock(mutex_);
    Slot& slot = slots_[oldest_];
    done_.wait(lock, [&] { return slot.coded; });
    out.swap(slot.out);
    oldest_ = (oldest_ + 1) % slots_.size();
    --pending_;
    return slot.ok;
}

void TEncodePool::Work(Coder coder)
{
    std::unique_lock lock(mutex_);
    for (;;) {
        work_.wait(lock, [&] { return stopping_ || queued_ > 0; });
        if (stopping_)
            return;
        // Frames are picked up in the order they were queued.
        Slot& slot = slots_[(oldest_ + pending_ - queued_) % slots_.size()];
        --queued_;
        lock.unlock();
        bool ok = false;
        try {
            ok = coder(slot.in, slot.out);
        } catch (const std::exception&) {
            // Out of memory for one frame fails that frame, not the program.
        }
        lock.lock();
        slot.ok = ok;
        slot.coded = true;
        done_.notify_all();
    }
}
