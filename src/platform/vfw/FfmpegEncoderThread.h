#pragma once
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/gdi/FfmpegFrame.h"
#include "platform/vfw/FfmpegDeleters.h"

extern "C" {
#include <libavcodec/avcodec.h>
}


// Feeds an opened FFmpeg encoder from a thread of its own, so that the caller converts the next
// frame, and reads and writes, while the encoder codes this one. The encoder sees the frames in the
// order they are given and nothing else; its packets come back in the order it gives them, taken by
// the caller whenever it asks. Only this thread touches the encoder once it runs.
//
// At most one frame waits for the encoder besides the one it codes, so the frames in flight (and
// the packets not yet taken) stay few however long the video is.
class TFfmpegEncoderThread {
public:
    explicit TFfmpegEncoderThread(AVCodecContext* encoder);
    // Stops once the frame being coded is done; frames and packets not taken are dropped.
    ~TFfmpegEncoderThread();
    TFfmpegEncoderThread(const TFfmpegEncoderThread&) = delete;
    TFfmpegEncoderThread& operator=(const TFfmpegEncoderThread&) = delete;

    // Hands a frame to the encoder, waiting while the frame given before still waits for it. The
    // encoder gets its own reference; the caller's frame is writable again once the encoder lets
    // it go (av_frame_is_writable). False once the encoder has failed.
    bool Send(const AVFrame& frame);

    // After the last frame: the encoder codes what it holds and gives its last packets.
    void Finish();

    enum class TTaken { Packet, None, Failed };
    // The oldest packet the encoder has given and the caller has not taken. Without waiting, None
    // when there is none yet; waiting, None only when the encoder has given its last packet after
    // Finish.
    TTaken Take(PacketPtr& packet, bool wait);

private:
    void Work();
    // Moves every packet the encoder has ready to the caller's queue; false when it fails.
    bool Collect();

    AVCodecContext* encoder_;
    FramePtr waiting_;                // the frame for the encoder next, if any
    bool finishing_ = false;          // Finish was called; waiting_ is then the end of the stream
    bool finished_ = false;           // the encoder has given its last packet
    bool failed_ = false;
    bool stopping_ = false;
    std::deque<PacketPtr> packets_;   // given by the encoder, not yet taken
    PacketPtr received_;              // the encoder's packet being moved to the queue (this thread's)
    std::mutex mutex_;
    std::condition_variable changed_;  // a frame came, the waiting place came free, a packet came, or the end
    std::thread thread_;
};
