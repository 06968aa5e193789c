// The soundtrack of a video: read from sound files of every kind, stored beside the frames of an
// AVI as it is and coded beside those of MP4, MOV, MKV and WebM, and played back by FFmpeg and
// GStreamer as the file it came from.

#include "EngineTestSupport.h"
#include "FolderState.h"
#include "TempHome.h"
#include "platform/vfw/AudioEncoder.h"
#include "platform/vfw/AudioSource.h"
#include "platform/vfw/AviWriter.h"
#include "platform/vfw/VfwRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

#include <sys/stat.h>

namespace {

using Samples = std::vector<std::int16_t>;

ProcessResult Cli(const std::vector<std::string>& args)
{
    return RunProgram(FRAMOTIX_CLI, args);
}

// A sound made by ffmpeg from a lavfi source (sine, aevalsrc), in the format its name's extension
// says.
std::string MakeSound(const TempDir& dir, const std::string& name, const std::string& source,
                      const std::vector<std::string>& options = {})
{
    const std::string path = dir / name;
    std::vector<std::string> args{"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", source};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(path);
    const ProcessResult made = RunProgram("/usr/bin/ffmpeg", args);
    EXPECT_EQ(made.exitCode, 0) << made.err;
    return path;
}

// The file's first audio stream as ffmpeg decodes it, 16-bit, at the rate and channels given.
Samples DecodeSound(const std::string& file, int rate, int channels)
{
    const ProcessResult run = RunProgram("/usr/bin/ffmpeg", {"-nostdin", "-v", "error", "-i", file, "-map", "0:a:0", "-ar",
                                                             std::to_string(rate), "-ac", std::to_string(channels), "-f",
                                                             "s16le", "-"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(FfmpegWarnings(run.err), "") << file;
    Samples samples(run.out.size() / 2);
    std::memcpy(samples.data(), run.out.data(), samples.size() * 2);
    return samples;
}

// Everything a source hands out, read in blocks of an odd size.
Samples ReadAll(TAudioSource& source)
{
    Samples all;
    while (source.Read(1000, all) > 0) {
    }
    return all;
}

// The signal-to-noise ratio of got against expected, in decibels, over the samples both have.
double Snr(const Samples& expected, const Samples& got)
{
    double signal = 0, noise = 0;
    for (std::size_t i = 0; i < std::min(expected.size(), got.size()); ++i) {
        signal += double(expected[i]) * expected[i];
        noise += (double(expected[i]) - got[i]) * (double(expected[i]) - got[i]);
    }
    return noise == 0 ? INFINITY : 10 * std::log10(signal / noise);
}

Samples Head(const Samples& samples, std::size_t count)
{
    return Samples(samples.begin(), samples.begin() + std::ptrdiff_t(std::min(count, samples.size())));
}

struct TStreams {
    std::string video, audio;  // "codec rate channels" of the audio; "codec frames" of the video
    double videoSeconds = 0, audioSeconds = 0;
    std::string audioStart;  // the audio stream's start_time
    std::string warnings;
};

// A stream's duration as ffprobe gives it, or as Matroska's tag says it (HH:MM:SS.fraction).
double StreamSeconds(std::map<std::string, std::string>& entry)
{
    if (entry["duration"] != "N/A" && !entry["duration"].empty())
        return std::atof(entry["duration"].c_str());
    const std::string& tag = entry["tag:DURATION"];
    if (tag.size() < 8)
        return 0;
    return std::atof(tag.substr(0, 2).c_str()) * 3600 + std::atof(tag.substr(3, 2).c_str()) * 60 + std::atof(tag.substr(6).c_str());
}

// ffprobe's view of the file's two streams.
TStreams ProbeStreams(const std::string& file)
{
    const ProcessResult run = RunProgram("/usr/bin/ffprobe", {"-v", "warning", "-count_frames", "-show_entries",
                                                              "stream=codec_type,codec_name,sample_rate,channels,nb_read_frames,duration,start_time:stream_tags=DURATION",
                                                              "-of", "csv=p=0:nk=0", file});
    TStreams streams;
    streams.warnings = FfmpegWarnings(run.err) + (run.exitCode == 0 ? "" : "ffprobe failed");
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        std::map<std::string, std::string> entry;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, ',');)
            if (const auto eq = field.find('='); eq != std::string::npos)
                entry[field.substr(0, eq)] = field.substr(eq + 1);
        if (entry["codec_type"] == "video") {
            streams.video = entry["codec_name"] + " " + entry["nb_read_frames"];
            streams.videoSeconds = StreamSeconds(entry);
        } else if (entry["codec_type"] == "audio") {
            streams.audio = entry["codec_name"] + " " + entry["sample_rate"] + " " + entry["channels"];
            streams.audioSeconds = StreamSeconds(entry);
            streams.audioStart = entry["start_time"];
        }
    }
    return streams;
}

std::vector<std::string> SolidPictures(const TempDir& dir, int count)
{
    std::vector<std::string> pictures;
    for (int i = 0; i < count; ++i) {
        pictures.push_back(dir / ("p" + std::to_string(i) + ".bmp"));
        WriteBmpFile(pictures.back(), SolidBitmap(32, 24, std::uint8_t(i * 20), 90, 200));
    }
    return pictures;
}

ProcessResult MakeVideo(const TempDir& dir, const std::string& video, const std::string& fps, int pictures,
                        const std::string& sound, const std::vector<std::string>& options = {})
{
    std::vector<std::string> args{"make", "-o", video, "--fps", fps, "--audio", sound};
    args.insert(args.end(), options.begin(), options.end());
    for (const std::string& picture : SolidPictures(dir, pictures))
        args.push_back(picture);
    return Cli(args);
}

struct TSoundCase {
    const char* name;
    const char* file;               // its extension picks the format
    const char* source;             // lavfi
    std::vector<std::string> options;
    int rate, channels;             // of the PCM stored
    double minSnr;                  // INFINITY: sample for sample
};

const std::vector<TSoundCase>& SoundCases()
{
    static const std::vector<TSoundCase> cases{
        {"wav stereo", "s.wav", "aevalsrc=0.5*sin(440*2*PI*t)|0.3*sin(660*2*PI*t):s=44100:d=3", {"-c:a", "pcm_s16le"}, 44100, 2, INFINITY},
        {"wav mono 48000", "m.wav", "sine=frequency=1000:sample_rate=48000:duration=1", {}, 48000, 1, INFINITY},
        {"flac", "f.flac", "aevalsrc=0.4*sin(300*2*PI*t)|0.4*cos(310*2*PI*t):s=22050:d=2", {}, 22050, 2, INFINITY},
        // An unusual rate becomes 48000, as ffmpeg's own resampler makes it.
        {"wav at 37000", "r.wav", "sine=frequency=500:sample_rate=37000:duration=2", {}, 48000, 1, 60},
        // Six channels are mixed to two, as ffmpeg's own down mix does it.
        {"wav 5.1", "six.wav", "aevalsrc=0.2*sin(200*2*PI*t)|0.2*sin(300*2*PI*t)|0.2*sin(400*2*PI*t)|0.1*sin(50*2*PI*t)|0.2*sin(500*2*PI*t)|0.2*sin(600*2*PI*t):s=48000:d=2:c=5.1",
         {}, 48000, 2, 60},
        // Lossy sources: our decode against ffmpeg's own decode of the same file.
        {"mp3", "l.mp3", "sine=frequency=440:sample_rate=44100:duration=3", {"-c:a", "libmp3lame", "-b:a", "128k"}, 44100, 1, 40},
        {"ogg vorbis", "v.ogg", "sine=frequency=440:sample_rate=48000:duration=3", {"-c:a", "libvorbis"}, 48000, 1, 40},
        {"m4a aac", "a.m4a", "sine=frequency=440:sample_rate=44100:duration=3", {"-c:a", "aac"}, 44100, 1, 40},
    };
    return cases;
}

} // namespace

// The source hands out what ffmpeg decodes from the file, in the format it promises.
TEST(AudioSource, DecodesEveryKindOfSoundFile)
{
    TempDir dir;
    for (const TSoundCase& c : SoundCases()) {
        SCOPED_TRACE(c.name);
        const std::string file = MakeSound(dir, c.file, c.source, c.options);
        std::string error;
        auto source = TAudioSource::Open(file, error);
        ASSERT_TRUE(source) << error;
        EXPECT_EQ(source->Format().sampleRate, c.rate);
        EXPECT_EQ(source->Format().channels, c.channels);
        const Samples got = ReadAll(*source);
        const Samples expected = DecodeSound(file, c.rate, c.channels);
        EXPECT_EQ(source->FramesRead() * c.channels, std::int64_t(got.size()));
        if (std::isinf(c.minSnr)) {
            EXPECT_TRUE(got == expected) << got.size() << " samples against " << expected.size();
        } else {
            // A resampler's tail may differ by a few frames; the sound itself must not.
            EXPECT_NEAR(double(got.size()), double(expected.size()), 64.0 * c.channels);
            EXPECT_GE(Snr(expected, got), c.minSnr);
        }
        Samples more;
        EXPECT_EQ(source->Read(1000, more), 0);
    }
}

// The audio file's name is a file's: not one of FFmpeg's protocols ("cache:" would read another
// file), and never a pipe or a device, which could keep the run waiting for ever.
TEST(AudioSource, OpensTheNamedRegularFileOnly)
{
    TempDir dir;
    const std::string sound = MakeSound(dir, "cache:sound.wav", "sine=frequency=440:duration=1");
    const std::string pipe = dir / "pipe.wav";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    std::string error;
    const std::unique_ptr<TAudioSource> opened = TAudioSource::Open("cache:sound.wav", error);
    std::filesystem::current_path(before);
    EXPECT_TRUE(opened) << error;
    for (const auto& [file, reason] : {std::pair{pipe, "it is not a regular file"}, std::pair{dir.Path(), "it is a folder"},
                                       std::pair{std::string("/dev/zero"), "it is not a regular file"}}) {
        EXPECT_FALSE(TAudioSource::Open(file, error)) << file;
        EXPECT_EQ(error, "Can't read the audio file " + file + ": " + reason + ".");
    }
}

// An AVI with a soundtrack holds the sound sample for sample, cut where the video ends, or ending
// where the sound ends; both streams play as long as each other within one frame.
TEST(Soundtrack, AviHoldsTheSoundCutToTheVideo)
{
    struct TCase {
        const char* name;
        std::string fps;
        int pictures;
        const char* source;   // 16-bit WAV
        double soundSeconds;
    };
    const std::vector<TCase> cases{
        {"longer sound is cut", "4", 8, "aevalsrc=0.5*sin(440*2*PI*t)|0.25*sin(880*2*PI*t):s=44100:d=3", 3},
        {"shorter sound ends early", "4", 8, "sine=frequency=700:sample_rate=48000:duration=1", 1},
        {"NTSC rate", "30000/1001", 20, "sine=frequency=300:sample_rate=44100:duration=2", 2},
        {"one picture a second", "1", 3, "aevalsrc=0.3*sin(100*2*PI*t)|0.3*sin(150*2*PI*t):s=22050:d=5", 5},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string sound = MakeSound(dir, "sound.wav", c.source);
        std::string error;
        const TAudioFormat format = TAudioSource::Open(sound, error)->Format();
        const std::string video = dir / "out.avi";
        const ProcessResult made = MakeVideo(dir, video, c.fps, c.pictures, sound);
        ASSERT_EQ(made.exitCode, 0) << made.err;

        const TStreams streams = ProbeStreams(video);
        EXPECT_EQ(streams.warnings, "");
        EXPECT_EQ(streams.video, "rawvideo " + std::to_string(c.pictures));
        EXPECT_EQ(streams.audio, "pcm_s16le " + std::to_string(format.sampleRate) + " " + std::to_string(format.channels));

        const Samples stored = DecodeSound(video, format.sampleRate, format.channels);
        const Samples original = DecodeSound(sound, format.sampleRate, format.channels);
        const double soundSeconds = double(stored.size()) / format.channels / format.sampleRate;
        const double frame = streams.videoSeconds / c.pictures;
        EXPECT_NEAR(soundSeconds, std::min(c.soundSeconds, streams.videoSeconds), frame);
        if (c.soundSeconds >= streams.videoSeconds) {
            EXPECT_NEAR(soundSeconds, streams.videoSeconds, 1.0 / format.sampleRate);
        }
        EXPECT_TRUE(stored == Head(original, stored.size())) << stored.size() << " of " << original.size();
    }
}

// GStreamer's demuxer finds both streams and plays the sound as stored, next to the frames.
TEST(Soundtrack, GStreamerPlaysBothStreams)
{
    if (!std::filesystem::exists("/usr/bin/gst-launch-1.0"))
        GTEST_SKIP() << "gst-launch-1.0 is not installed (gstreamer1.0-tools)";
    TempDir dir;
    const std::string sound = MakeSound(dir, "sound.wav", "aevalsrc=0.5*sin(440*2*PI*t)|0.2*sin(330*2*PI*t):s=48000:d=4");
    const std::string video = dir / "out.avi";
    ASSERT_EQ(MakeVideo(dir, video, "8", 16, sound).exitCode, 0);
    const std::string played = dir / "played.raw";
    const ProcessResult run = RunProgram("/usr/bin/gst-launch-1.0",
                                         {"-q", "filesrc", "location=" + video, "!", "decodebin", "name=d", "d.", "!", "queue", "!",
                                          "audioconvert", "!", "audio/x-raw,format=S16LE", "!", "filesink", "location=" + played,
                                          "d.", "!", "queue", "!", "videoconvert", "!", "fakesink"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const Bytes bytes = ReadBytes(played);
    Samples samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    EXPECT_EQ(samples.size(), std::size_t(2 * 48000 * 2));  // two seconds of video, stereo
    EXPECT_TRUE(samples == Head(DecodeSound(sound, 48000, 2), samples.size()));
}

// A sound file that cannot be used stops the run before anything is written, with its name and
// the reason.
TEST(Soundtrack, UnusableSoundFilesAreRefusedWithNothingWritten)
{
    TempDir dir;
    const std::vector<std::string> pictures = SolidPictures(dir, 2);
    const std::string text = dir / "notes.txt";
    WriteBytes(text, Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
    const std::string silent = dir / "silent.avi";
    ASSERT_EQ(RunProgram("/usr/bin/ffmpeg", {"-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc=d=1:s=32x24", silent}).exitCode, 0);
    struct TCase {
        std::string file, reason;
    };
    const std::vector<TCase> cases{
        {dir / "missing.wav", "there is no such file"},
        {text, "Invalid data found when processing input"},
        {silent, "it holds no audio stream"},
        {pictures[0], "it holds no audio stream"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.file);
        const auto before = FolderState(dir.Path());
        const ProcessResult run = Cli({"make", "-o", dir / "out.avi", "--audio", c.file, pictures[0], pictures[1]});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(LastLine(run.err), "Can't read the audio file " + c.file + ": " + c.reason + ".");
        EXPECT_EQ(FolderState(dir.Path()), before);
    }
}

// The containers that code their sound, each with a codec it takes.
struct TCodedSoundCase {
    const char* file;
    const char* codec;       // of the video
    const char* sound;       // ffprobe's codec_name
    int rate;                // the coded sound's, for a 44100 source
    const char* start;       // ffprobe's start_time of the sound: MP4's edit list hides the coder's
                             // delay, Matroska's readers start the sound that much before 0 and drop it
    double decodedBeyond;    // seconds ffmpeg decodes beyond the sound: MP4's last coded frame
                             // whole, Matroska's up to where the sound ends, within the resampler's
};

const std::vector<TCodedSoundCase>& CodedSoundCases()
{
    static const std::vector<TCodedSoundCase> cases{
        {"out.mp4", "h264", "aac", 44100, "0.000000", 1024.0 / 44100},
        {"out.MOV", "mjpeg", "aac", 44100, "0.000000", 1024.0 / 44100},
        {"out.mkv", "ffv1", "opus", 48000, "-0.007000", 0.002},
        {"out.webm", "vp9", "opus", 48000, "-0.007000", 0.002},
    };
    return cases;
}

// The least SNR of the decoded sound against the file's over the samples both have, its start at
// the video's: the coders' loss at their rates here stays above it (AAC 27, Opus 37 dB), a sound
// off by the coder's delay or more falls far below (the sources sweep their frequencies).
constexpr double CodedSoundMinSnr = 20;

// The sound beside the frames of MP4, MOV, MKV and WebM, coded as AAC or Opus: ffprobe shows both
// streams, as long as each other within one frame when the sound is the longer (cut where the video
// ends), or as long as the sound; the sound decodes to the file's, from the first frame on.
TEST(Soundtrack, OtherContainersHoldTheCodedSoundCutToTheVideo)
{
    struct TLength {
        const char* name;
        const char* source;  // 44100, stereo
        double soundSeconds;
    };
    const TLength lengths[] = {
        {"longer sound is cut", "aevalsrc=0.5*sin(2*PI*(200+50*t)*t)|0.3*sin(2*PI*(500-40*t)*t):s=44100:d=4", 4},
        {"shorter sound ends early", "aevalsrc=0.4*sin(2*PI*(300+80*t)*t)|0.4*sin(2*PI*(600-60*t)*t):s=44100:d=1.2", 1.2},
    };
    constexpr int pictures = 8;
    const std::string fps = "4";
    for (const TCodedSoundCase& c : CodedSoundCases())
        for (const TLength& length : lengths) {
            SCOPED_TRACE(std::string(c.file) + ", " + length.name);
            TempDir dir;
            const std::string sound = MakeSound(dir, "sound.wav", length.source);
            const std::string video = dir / c.file;
            const ProcessResult made = MakeVideo(dir, video, fps, pictures, sound, {"--codec", c.codec});
            ASSERT_EQ(made.exitCode, 0) << made.err;

            const TStreams streams = ProbeStreams(video);
            EXPECT_EQ(streams.warnings, "");
            EXPECT_EQ(streams.video, std::string(c.codec == std::string("mjpeg") ? "mjpeg" : c.codec) + " " + std::to_string(pictures));
            EXPECT_EQ(streams.audio, std::string(c.sound) + " " + std::to_string(c.rate) + " 2");
            EXPECT_EQ(streams.audioStart, c.start);
            const double frame = 1.0 / 4;
            EXPECT_NEAR(streams.videoSeconds, pictures * frame, 0.001);
            EXPECT_NEAR(streams.audioSeconds, std::min(length.soundSeconds, streams.videoSeconds), frame);

            const Samples stored = DecodeSound(video, c.rate, 2);
            const Samples original = DecodeSound(sound, c.rate, 2);
            const double storedSeconds = double(stored.size()) / 2 / c.rate;
            const double soundEnd = std::min(length.soundSeconds, streams.videoSeconds);
            EXPECT_GE(storedSeconds, soundEnd - 0.002);
            EXPECT_LE(storedSeconds, soundEnd + c.decodedBeyond);
            // Players end the sound where its stream does; ffmpeg decodes MP4's last coded frame whole.
            const Samples played = Head(stored, std::size_t(std::lround(streams.audioSeconds * c.rate)) * 2);
            EXPECT_GE(Snr(original, played), CodedSoundMinSnr) << stored.size() << " of " << original.size();
        }
}

// A disk that fills while a video with a soundtrack is written fails the run with AVI's message and
// leaves the folder as it was, in every container.
TEST(Soundtrack, FullDiskWithSoundLeavesTheFolderAsItWas)
{
    TempDir dir;
    std::vector<std::string> pictures;
    for (int i = 0; i < 10; ++i) {
        pictures.push_back(dir / ("big" + std::to_string(i) + ".bmp"));
        WriteBmpFile(pictures.back(), PatternBitmap(320, 240, i));
    }
    const std::string sound = MakeSound(dir, "sound.wav", "aevalsrc=0.5*sin(2*PI*(200+300*t)*t):s=48000:d=4");
    for (const auto& [file, codec] : {std::pair{"full.avi", "uncompressed"}, std::pair{"full.mp4", "mjpeg"},
                                      std::pair{"full.mkv", "uncompressed"}, std::pair{"full.webm", "vp9"}}) {
        SCOPED_TRACE(file);
        const std::string video = dir / file;
        std::vector<std::string> args{"-c", "ulimit -f 200; trap '' XFSZ; exec \"$0\" \"$@\"", FRAMOTIX_CLI, "make", "-o", video,
                                      "--codec", codec, "--quality", "100", "--audio", sound};
        args.insert(args.end(), pictures.begin(), pictures.end());
        const auto before = FolderState(dir.Path());
        const ProcessResult run = RunProgram("/bin/sh", args);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_EQ(LastLine(run.err), video + ": Can't write to drive. Please check free space. and try it again.");
        EXPECT_EQ(FolderState(dir.Path()), before);
    }
}

// Past the first RIFF segment the sound goes on in the AVIX segments, indexed by ix01 and the
// sound's super index, and plays sample for sample to the video's end.
TEST(Soundtrack, SoundContinuesInOpenDmlSegments)
{
    TempDir dir;
    const std::string sound = MakeSound(dir, "sound.wav", "aevalsrc=0.5*sin(440*2*PI*t):s=48000:d=6");
    const std::string video = dir / "long.avi";
    const int width = 64, height = 48, count = 40, fps = 8;
    const std::uint64_t oldLimit = SetAviRiffSizeLimit(60000);
    {
        auto writer = TAviWriter::Create(video);
        ASSERT_TRUE(writer);
        AVISTREAMINFOA info;
        info.fccType = streamtypeVIDEO;
        info.dwScale = 1;
        info.dwRate = fps;
        info.rcFrame = {0, 0, width, height};
        ASSERT_TRUE(writer->SetStreamInfo(info));
        std::string error;
        ASSERT_TRUE(writer->SetSoundtrack(TAudioSource::Open(sound, error))) << error;
        BITMAPINFOHEADER header;
        header.biSize = sizeof header;
        header.biWidth = width;
        header.biHeight = height;
        header.biPlanes = 1;
        header.biBitCount = 24;
        header.biSizeImage = width * height * 3;
        Bytes format(sizeof header);
        std::memcpy(format.data(), &header, sizeof header);
        ASSERT_TRUE(writer->SetFormat(MakeFourcc('D', 'I', 'B', ' '), format, false));
        for (int i = 0; i < count; ++i) {
            const Bytes frame(header.biSizeImage, std::uint8_t(i * 6));
            ASSERT_TRUE(writer->WriteFrame(i, frame.data(), frame.size(), true));
        }
        ASSERT_TRUE(writer->Finish());
    }
    SetAviRiffSizeLimit(oldLimit);

    const Bytes bytes = ReadBytes(video);
    const std::string text(bytes.begin(), bytes.end());
    int segments = 0;
    for (std::size_t at = text.find("AVIX"); at != std::string::npos; at = text.find("AVIX", at + 1))
        ++segments;
    EXPECT_GE(segments, 4);
    EXPECT_NE(text.find("ix01", text.find("AVIX")), std::string::npos);

    const TStreams streams = ProbeStreams(video);
    EXPECT_EQ(streams.warnings, "");
    EXPECT_EQ(streams.video, "rawvideo " + std::to_string(count));
    EXPECT_EQ(streams.audio, "pcm_s16le 48000 1");
    const Samples stored = DecodeSound(video, 48000, 1);
    EXPECT_EQ(stored.size(), std::size_t(48000 * count / fps));
    EXPECT_TRUE(stored == Head(DecodeSound(sound, 48000, 1), stored.size()));
    // The last frame is still found, beside the sound around it.
    const ProcessResult last = RunProgram("/usr/bin/ffmpeg", {"-nostdin", "-v", "error", "-sseof", "-0.1", "-i", video,
                                                             "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    EXPECT_EQ(FfmpegWarnings(last.err), "");
    ASSERT_EQ(last.out.size(), std::size_t(width * height * 3));
    EXPECT_EQ(std::uint8_t(last.out[0]), std::uint8_t((count - 1) * 6));
}

namespace {

// A raw AAC stream: each packet behind its ADTS header, which repeats the AudioSpecificConfig.
Bytes AdtsStream(const std::vector<std::uint8_t>& config, const std::vector<TAudioPacket>& packets)
{
    const unsigned profile = (config.at(0) >> 3) - 1u;
    const unsigned rateIndex = (config.at(0) & 7u) << 1 | config.at(1) >> 7;
    const unsigned channels = (config.at(1) >> 3) & 15u;
    Bytes stream;
    for (const TAudioPacket& packet : packets) {
        const unsigned length = unsigned(packet.data.size()) + 7;
        const std::uint8_t header[7] = {0xFF, 0xF1, std::uint8_t(profile << 6 | rateIndex << 2 | channels >> 2),
                                        std::uint8_t((channels & 3) << 6 | length >> 11), std::uint8_t(length >> 3),
                                        std::uint8_t((length & 7) << 5 | 0x1F), 0xFC};
        stream.insert(stream.end(), header, header + 7);
        stream.insert(stream.end(), packet.data.begin(), packet.data.end());
    }
    return stream;
}

std::uint32_t OggCrc(const Bytes& page)
{
    std::uint32_t crc = 0;
    for (std::uint8_t byte : page) {
        crc ^= std::uint32_t(byte) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 0x80000000u ? crc << 1 ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// An Ogg Opus file: the OpusHead and OpusTags pages, then one page for each packet, its granule
// position the samples decoded by its end, the pre-skip included.
Bytes OggOpusStream(const std::vector<std::uint8_t>& head, const std::vector<TAudioPacket>& packets, int preSkip)
{
    Bytes stream;
    std::uint32_t sequence = 0;
    const auto page = [&](const std::vector<std::uint8_t>& data, std::uint8_t flags, std::int64_t granule) {
        Bytes bytes{'O', 'g', 'g', 'S', 0, flags};
        for (int i = 0; i < 8; ++i)
            bytes.push_back(std::uint8_t(std::uint64_t(granule) >> (8 * i)));
        PutU32(bytes, 0x46524D58);  // serial number
        PutU32(bytes, sequence++);
        PutU32(bytes, 0);           // CRC, filled in below
        std::vector<std::uint8_t> lacing(data.size() / 255, 255);
        lacing.push_back(std::uint8_t(data.size() % 255));
        bytes.push_back(std::uint8_t(lacing.size()));
        bytes.insert(bytes.end(), lacing.begin(), lacing.end());
        bytes.insert(bytes.end(), data.begin(), data.end());
        const std::uint32_t crc = OggCrc(bytes);
        for (int i = 0; i < 4; ++i)
            bytes[22 + i] = std::uint8_t(crc >> (8 * i));
        stream.insert(stream.end(), bytes.begin(), bytes.end());
    };
    page(head, 0x02, 0);
    const std::string vendor = "framotix";
    Bytes tags{'O', 'p', 'u', 's', 'T', 'a', 'g', 's'};
    PutU32(tags, std::uint32_t(vendor.size()));
    tags.insert(tags.end(), vendor.begin(), vendor.end());
    PutU32(tags, 0);
    page(tags, 0, 0);
    for (std::size_t i = 0; i < packets.size(); ++i)
        page(packets[i].data, i + 1 == packets.size() ? 0x04 : 0, packets[i].pts + packets[i].duration + preSkip);
    return stream;
}

} // namespace

// The coded soundtrack, in a stream of its own, is read by ffprobe as the codec it names and
// decodes to the sound given, within the codec's loss.
TEST(AudioEncoder, CodesTheSoundForMp4AndWebm)
{
    struct TCase {
        const char* encoder;
        const char* source;
        int codedRate;
        const char* file;
        const char* codec;
        bool decoderSkipsDelay;  // Ogg says the pre-skip; ADTS leaves the encoder's delay in
        double minSnr;
    };
    const std::vector<TCase> cases{
        {"aac", "aevalsrc=0.5*sin(440*2*PI*t)|0.3*sin(550*2*PI*t):s=44100:d=2", 44100, "coded.aac", "aac", false, 20},
        {"libopus", "aevalsrc=0.5*sin(440*2*PI*t)|0.3*sin(550*2*PI*t):s=44100:d=2", 48000, "coded.opus", "opus", true, 15},
        {"libopus", "sine=frequency=300:sample_rate=48000:duration=2", 48000, "mono.opus", "opus", true, 15},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.encoder) + " " + c.source);
        TempDir dir;
        const std::string sound = MakeSound(dir, "sound.wav", c.source);
        std::string error;
        auto source = TAudioSource::Open(sound, error);
        ASSERT_TRUE(source) << error;
        auto encoder = TAudioEncoder::Open(c.encoder, source->Format(), error);
        if (!encoder)
            GTEST_SKIP() << error;
        EXPECT_EQ(encoder->SampleRate(), c.codedRate);
        EXPECT_EQ(encoder->Channels(), source->Format().channels);
        std::vector<TAudioPacket> packets;
        for (Samples block; source->Read(777, block) > 0; block.clear())
            ASSERT_TRUE(encoder->Encode(block.data(), std::int64_t(block.size()) / source->Format().channels, packets));
        ASSERT_TRUE(encoder->Finish(packets));
        ASSERT_FALSE(packets.empty());
        const std::string coded = dir / c.file;
        WriteBytes(coded, c.decoderSkipsDelay ? OggOpusStream(encoder->Extradata(), packets, encoder->Delay())
                                              : AdtsStream(encoder->Extradata(), packets));

        // A raw stream has no duration of its own, which ffprobe warns about; errors still show.
        const ProcessResult probe = RunProgram("/usr/bin/ffprobe", {"-v", "error", "-show_entries",
                                                                    "stream=codec_name,sample_rate,channels", "-of", "csv=p=0", coded});
        EXPECT_EQ(FfmpegWarnings(probe.err), "");
        EXPECT_EQ(probe.out, std::string(c.codec) + "," + std::to_string(c.codedRate) + "," +
                                 std::to_string(source->Format().channels) + "\n");
        const int channels = source->Format().channels;
        const Samples expected = DecodeSound(sound, c.codedRate, channels);
        Samples decoded = DecodeSound(coded, c.codedRate, channels);
        if (!c.decoderSkipsDelay)
            decoded.erase(decoded.begin(), decoded.begin() + std::min<std::size_t>(decoded.size(), std::size_t(encoder->Delay()) * channels));
        // No more than the last coded frame's padding beyond the sound, and nothing short of it.
        EXPECT_GE(decoded.size() + 64u * channels, expected.size());
        EXPECT_LE(decoded.size(), expected.size() + 2048u * channels);
        EXPECT_GE(Snr(expected, decoded), c.minSnr);
    }
}
