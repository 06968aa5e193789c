/*
 * Hands frames from the caller to one worker thread and packets back, through a single frame slot
 * and a packet queue under one mutex. Send fills the slot, Work empties it and codes outside the
 * lock, and Collect drains the encoder into the queue Take reads. Failure is permanent and ends
 * the worker.
 */
#include "platform/vfw/FfmpegEncoderThread.h"

// thread_ is declared last, so the mutex, flags and queue exist before Work uses them.
TFfmpegEncoderThread::TFfmpegEncoderThread(AVCodecContext* encoder)
    : encoder_(encoder), received_(av_packet_alloc()), thread_(&TFfmpegEncoderThread::Work, this)
{
}

TFfmpegEncoderThread::~TFfmpegEncoderThread()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

bool TFfmpegEncoderThread::Send(const AVFrame& frame)
{
    FramePtr reference(av_frame_clone(&frame));
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !waiting_ || failed_; });
    if (failed_ || finishing_ || !reference)
        return false;
    waiting_ = std::move(reference);
    lock.unlock();
    changed_.notify_all();
    return true;
}

void TFfmpegEncoderThread::Finish()
{
    {
        std::lock_guard lock(mutex_);
        finishing_ = true;
    }
    changed_.notify_all();
}

TFfmpegEncoderThread::TTaken TFfmpegEncoderThread::Take(PacketPtr& packet, bool wait)
{
    std::unique_lock lock(mutex_);
    if (wait)
        changed_.wait(lock, [this] { return !packets_.empty() || failed_ || finished_; });
    // Failure comes before queued packets: once it is set, those still in the queue are not handed
    // out.
    if (failed_)
        return TTaken::Failed;
    if (packets_.empty())
        return TTaken::None;
    packet = std::move(packets_.front());
    packets_.pop_front();
    return TTaken::Packet;
}

void TFfmpegEncoderThread::Work()
{
    bool endSent = false;
    for (;;) {
        FramePtr frame;
        {
            std::unique_lock lock(mutex_);
            // With one frame waiting when Finish is called, that frame goes first and the next
            // pass finds the slot empty and sends null. endSent then keeps finishing_ from waking
            // the loop again, so it sleeps until the destructor.
            changed_.wait(lock, [&] { return stopping_ || waiting_ || (finishing_ && !endSent); });
            if (stopping_)
                return;
            frame = std::move(waiting_);
        }
        changed_.notify_all();  // the waiting place is free
        endSent = !frame;
        // A null frame tells the encoder the stream ends; it then gives everything it holds.
        const bool sent = avcodec_send_frame(encoder_, frame.get()) >= 0;
        // Dropped before collecting, so this reference does not keep the caller's buffer shared
        // longer than the encoder does.
        frame.reset();
        if (!sent || !received_ || !Collect()) {
            {
                std::lock_guard lock(mutex_);
                failed_ = true;
            }
            changed_.notify_all();
            return;
        }
    }
}

bool TFfmpegEncoderThread::Collect()
{
    for (;;) {
        const int taken = avcodec_receive_packet(encoder_, received_.get());
        if (taken == AVERROR(EAGAIN))
            return true;
        if (taken == AVERROR_EOF) {
            {
                std::lock_guard lock(mutex_);
                finished_ = true;
            }
            changed_.notify_all();
            return true;
        }
        if (taken < 0)
            return false;
        PacketPtr packet(av_packet_alloc());
        if (!packet)
            return false;
        // The queued packet takes over the data without a copy, leaving received_ blank for the
        // next call.
        av_packet_move_ref(packet.get(), received_.get());
        {
            std::lock_guard lock(mutex_);
            packets_.push_back(std::move(packet));
        }
        changed_.notify_all();
    }
}
