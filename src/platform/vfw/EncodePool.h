#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Codes several frames at once, one per worker thread, and hands the coded frames back in the
// order the frames came in; one thread submits and takes. Each worker has its own coder (its own state, never shared). The pool
// holds a fixed number of frames, so memory stays the same however long the video is.
//
//   while (pool.Full()) take pool.Next(...);
//   pool.Submit(frame);
//   while (pool.Ready()) take pool.Next(...);
//   ...at the end: while (pool.Pending() > 0) take pool.Next(...);

// The cores this process may run on (taskset and cgroup limits included), at least 1.
int UsableCores();

class TEncodePool {
public:
    // Codes the frame in into out (replacing its content); false when coding failed.
    using Coder = std::function<bool(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out)>;

    // workers threads, each with the coder makeCoder returns (called here, once per worker).
    TEncodePool(int workers, const std::function<Coder()>& makeCoder);
    ~TEncodePool();  // frames not taken yet are dropped
    TEncodePool(const TEncodePool&) = delete;
    TEncodePool& operator=(const TEncodePool&) = delete;

    // Whether every frame place is taken, so that the oldest must be taken before a Submit.
    bool Full() const;
    // Frames submitted and not yet taken.
    std::size_t Pending() const;
    // Whether the oldest pending frame is coded.
    bool Ready() const;

    // Copies size bytes of the frame and queues it. Not to be called while Full.
    void Submit(const std::uint8_t* data, std::size_t size);
    // Queues the frame that fill writes into the frame place it is given (on the calling thread,
    // so that fill may read what lasts only for the call). Not to be called while Full.
    void Submit(const std::function<void(std::vector<std::uint8_t>& in)>& fill);

    // Waits for the oldest pending frame and swaps its coded bytes into out; returns what the
    // coder answered. Not to be called with nothing pending.
    bool Next(std::vector<std::uint8_t>& out);

private:
    struct Slot {
        std::vector<std::uint8_t> in;
        std::vector<std::uint8_t> out;
        bool coded = false;
        bool ok = false;
    };

    void Work(Coder coder);

    std::vector<Slot> slots_;        // a ring: oldest_ is the next to take
    std::size_t oldest_ = 0;
    std::size_t pending_ = 0;        // submitted, not taken
    std::size_t queued_ = 0;         // submitted, not yet picked up by a worker
    bool stopping_ = false;
    mutable std::mutex mutex_;
    std::condition_variable work_;   // a frame was queued, or the pool stops
    std::condition_variable done_;   // a frame was coded
    std::vector<std::thread> threads_;
};
