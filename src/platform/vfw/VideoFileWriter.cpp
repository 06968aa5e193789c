/*
 * Picks the writer for a container: AVI goes through an adapter that forwards each call to a
 * TAviWriter it owns, any other container to the muxed writer, so callers drive both through one
 * interface.
 */
#include "platform/vfw/VideoFileWriter.h"

#include "platform/vfw/AudioSource.h"
#include "platform/vfw/AviWriter.h"

namespace {

// Our AVI writer: a sample goes to its position, an empty one as an empty chunk.
class TAviFileWriter final : public TVideoFileWriter {
public:
    // The writer must not be null: the methods dereference it without a check.
    explicit TAviFileWriter(std::unique_ptr<TAviWriter> writer) : writer_(std::move(writer)) {}

    bool SetStreamInfo(const AVISTREAMINFOA& info) override { return writer_->SetStreamInfo(info); }
    bool SetFormat(std::uint32_t handler, const std::vector<std::uint8_t>& format, bool compressed) override
    {
        return writer_->SetFormat(handler, format, compressed);
    }
    bool HasFormat() const override { return writer_->HasFormat(); }
    bool WriteSample(const TVideoSample& sample) override
    {
        // shownAt and decodedAt are dropped here, since an AVI chunk is timed by its position
        // alone.
        return writer_->WriteFrame(sample.position, sample.data, sample.size, sample.keyFrame);
    }
    bool SetSoundtrack(std::unique_ptr<TAudioSource> source) override { return writer_->SetSoundtrack(std::move(source)); }
    bool Finish() override { return writer_->Finish(); }

private:
    std::unique_ptr<TAviWriter> writer_;
};

} // namespace

std::unique_ptr<TVideoFileWriter> CreateVideoFileWriter(const std::string& path, TContainer container)
{
    if (container != TContainer::Avi)
        return CreateMuxedFileWriter(path, ContainerInfo(container));
    auto writer = TAviWriter::Create(path);
    // Passed on as nullptr, which AVIFileOpen answers with AVIERR_FILEOPEN.
    if (!writer)
        return nullptr;
    return std::make_unique<TAviFileWriter>(std::move(writer));
}
