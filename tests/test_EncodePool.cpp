/*
 * Drives TEncodePool the way a single caller would: take coded frames while the pool is full,
 * submit one more, and at the end take until nothing is pending. The coders are small lambdas
 * whose timing is rigged, so that wrong ordering, late copying of the input, a shared coder or a
 * missing limit shows up in the results. The last test is separate and checks that UsableCores
 * reads the calling thread's affinity mask.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <sched.h>
#include <thread>

#include "platform/vfw/EncodePool.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// A coder that reverses the frame, taking longer for frames whose first byte is odd, so that later
// frames are often coded before earlier ones.
TEncodePool::Coder Reverser()
{
    return [](const Bytes& in, Bytes& out) {
        if (!in.empty() && in[0] % 2)
            std::this_thread::sleep_for(2ms);
        out.assign(in.rbegin(), in.rend());
        // The output is filled before failure is reported, so a failed frame can still be compared
        // byte for byte.
        return !(in.size() > 1 && in[1] == 0xEE);  // a frame marked 0xEE fails
    };
}

// Seven is odd, so the first byte has the parity of the index and every second frame is a slow
// one. Frame(13) is {91, 0xEE, 13, 0}: slow, failing, and identified by its last two bytes.
Bytes Frame(int index)
{
    return {std::uint8_t(index * 7), std::uint8_t(index % 50 == 13 ? 0xEE : 0), std::uint8_t(index), std::uint8_t(index >> 8)};
}

class EncodePoolWorkers : public testing::TestWithParam<int> {};

TEST_P(EncodePoolWorkers, HandsBackEveryFrameInTheOrderGivenWithItsOwnResult)
{
    TEncodePool pool(GetParam(), Reverser);
    std::vector<Bytes> coded;
    std::vector<bool> results;
    auto take = [&] {
        Bytes out;
        results.push_back(pool.Next(out));
        coded.push_back(out);
    };
    const int frames = 200;
    for (int i = 0; i < frames; ++i) {
        while (pool.Full())
            take();
        Bytes frame = Frame(i);
        pool.Submit(frame.data(), frame.size());
        while (pool.Ready())
            take();
    }
    // Next is called here without asking Ready, so it has to wait for the oldest frame still being
    // coded.
    while (pool.Pending() > 0)
        take();

    // Fatal, because the loop below indexes both vectors up to this size.
    ASSERT_EQ(coded.size(), std::size_t(frames));
    for (int i = 0; i < frames; ++i) {
        Bytes expected = Frame(i);
        std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(coded[std::size_t(i)], expected) << "frame " << i;
        EXPECT_EQ(results[std::size_t(i)], i % 50 != 13) << "frame " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Workers, EncodePoolWorkers, testing::Values(1, 2, 4, 7));

// A frame that lasts only for the call (a codec's input) is written into its frame place before
// Submit returns: overwriting the caller's buffer right after changes no coded frame.
TEST(EncodePool, FrameFilledByTheCallerIsTakenWithinTheCall)
{
    TEncodePool pool(3, Reverser);
    int taken = 0;
    auto takeAndCheck = [&] {
        // The count of frames taken doubles as the index of the frame expected next, which holds
        // only while frames come back in order.
        Bytes out, expected = Frame(taken);
        pool.Next(out);
        std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(out, expected) << "frame " << taken;
        ++taken;
    };
    Bytes buffer;
    for (int i = 0; i < 60; ++i) {
        while (pool.Full())
            takeAndCheck();
        buffer = Frame(i);
        // The lambda refers to the buffer itself. Run after Submit had returned, it would copy the
        // 0xAB bytes.
        pool.Submit([&](Bytes& in) { in = buffer; });
        std::fill(buffer.begin(), buffer.end(), 0xAB);
    }
    while (pool.Pending() > 0)
        takeAndCheck();
    EXPECT_EQ(taken, 60);
}

TEST(EncodePool, CodesOnSeveralThreadsAtOnceEachWithItsOwnCoder)
{
    std::atomic<int> made = 0, inside = 0, mostInside = 0;
    std::atomic<bool> sharedUse = false;
    TEncodePool pool(3, [&] {
        ++made;
        // One flag per coder. An atomic cannot be copied, so the shared pointer keeps the lambda
        // copyable while its copies share the flag.
        auto busy = std::make_shared<std::atomic<bool>>(false);
        return TEncodePool::Coder([&, busy](const Bytes& in, Bytes& out) {
            if (busy->exchange(true))
                sharedUse = true;
            int now = ++inside;
            // Raises the maximum without a lock. A failed exchange reloads seen: with now 2 and
            // another thread having just stored 3, seen becomes 3 and the loop ends.
            for (int seen = mostInside; now > seen && !mostInside.compare_exchange_weak(seen, now);) {
            }
            // Wait (a while at most) for the other workers to come in too.
            for (auto until = std::chrono::steady_clock::now() + 2s; mostInside < 3 && std::chrono::steady_clock::now() < until;)
                std::this_thread::sleep_for(1ms);
            out = in;
            --inside;
            busy->store(false);
            return true;
        });
    });
    EXPECT_EQ(made, 3);
    std::uint8_t byte = 1;
    for (int i = 0; i < 3; ++i)
        pool.Submit(&byte, 1);
    Bytes out;
    while (pool.Pending() > 0)
        pool.Next(out);
    EXPECT_EQ(mostInside, 3);
    EXPECT_FALSE(sharedUse);
}

TEST(EncodePool, HoldsAFixedNumberOfFramesAndStopsWithFramesStillPending)
{
    std::atomic<bool> release = false;
    auto pool = std::make_unique<TEncodePool>(2, [&] {
        return TEncodePool::Coder([&](const Bytes& in, Bytes& out) {
            while (!release)
                std::this_thread::sleep_for(1ms);
            out = in;
            return true;
        });
    });
    std::uint8_t byte = 0;
    std::size_t submitted = 0;
    // The cap of 1000 ends the loop even if the pool never reports itself full.
    while (!pool->Full() && submitted < 1000) {
        pool->Submit(&byte, 1);
        ++submitted;
    }
    EXPECT_EQ(submitted, 4u);  // two frames per worker, however many come
    EXPECT_FALSE(pool->Ready());
    // Must come before the reset: the coders loop until this is set, and joining them would
    // otherwise never finish.
    release = true;
    pool.reset();  // joins the workers without taking the frames
}

TEST(EncodePool, UsableCoresFollowTheAffinityOfTheCallingThread)
{
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(UsableCores(), CPU_COUNT(&all));
    int first = 0;
    // CPU 0 need not be in the allowed set, so the first permitted one is looked up.
    while (!CPU_ISSET(first, &all))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(UsableCores(), 1);
    // Puts the mask back, since later tests run on this thread and threads they start inherit its
    // affinity.
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
}

} // namespace
