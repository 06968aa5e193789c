/*
 * Turns a command line into a video: the arguments become options, a project or a list of pictures
 * is opened as a working copy, the options are laid over its header, and the video is generated
 * from that. The container and the free space are checked before the run begins, so a refusal
 * there writes no video. During the run, callbacks answer for the codec choice, for pictures that
 * fail and for progress, and the last of these also carries a stop signal into the run. Failures
 * travel as exceptions, which the entry point turns into exit codes.
 */
#include "cli/Commands.h"
#include "cli/StopSignals.h"

#include "avi/VideoRun.h"
#include "avi/VideoSizeEstimate.h"
#include "project/PictureOrder.h"
#include "project/ProjectSession.h"
#include "project/UnknownFrameValues.h"
#include "platform/vfw/CodecRegistry.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

const char* const usage =
    "Usage: framotix-cli make -o OUT.avi [OPTIONS] PICTURE...\n"
    "       framotix-cli make PROJECT.AVIprj [-o OUT.avi] [OPTIONS]\n"
    "Makes an AVI video of the pictures (BMP, PCX, TGA, GIF, JPEG, PNG, WebP, TIFF, HEIC), one\n"
    "frame each unless held, or of a project's frames with the project's settings; the project\n"
    "file itself is left as it is.\n"
    "\n"
    "  -o OUT.avi             the video to write (a project's own file name when omitted); its\n"
    "                         extension picks the container: .avi, .mp4, .mov, .mkv or .webm\n"
    "  --size WxH             frame size (default: the first picture's size)\n"
    "  --depth 1|4|8|24       colour depth in bits (default 24)\n"
    "  --fps RATE             frames per second, 1 to 1000: a whole number, a decimal or a\n"
    "                         fraction: 25, 12.5, 29.97 (which is 30000/1001), 30000/1001 (default 8)\n"
    "  --codec ID             codec, see framotix-cli codecs (default uncompressed; h264 for\n"
    "                         MP4, MOV and MKV, vp9 for WebM)\n"
    "  --quality Q            codec quality 0..100 (default: the codec's own)\n"
    "  --preset NAME          speed of a codec that has presets, fastest to smallest; H.264:\n"
    "                         ultrafast ... medium (its default) ... veryslow\n"
    "  --keyframe N           a key frame every N frames (0: the codec's choice); for the codecs\n"
    "                         framotix-cli codecs lists with key frames\n"
    "  --data-rate KBPS       aim at KBPS kilobytes a second (0: no target); for the codecs\n"
    "                         framotix-cli codecs lists with data rate\n"
    "  --no-stretch           place pictures of another size unscaled at the top-left corner\n"
    "  --fit                  scale pictures of another size keeping their aspect, centred on\n"
    "                         black (not with --no-stretch)\n"
    "  --hold N               show every picture for N frames, 1..100000 (the repeats cost next\n"
    "                         to nothing where the codec allows)\n"
    "  --sort start|end|name  order pictures by the number at the start or end of their names, or\n"
    "                         by name (default: as given)\n"
    "  --skip-bad             leave out pictures that cannot be loaded instead of stopping\n"
    "  --force                make the video even when it may need more than the free space\n"
    "  --audio FILE           a soundtrack from any sound file FFmpeg reads (WAV, FLAC, MP3, Ogg,\n"
    "                         M4A), cut where the video ends\n"
    "\n"
    "The video is never written over the project or one of the pictures, nor over anything but a\n"
    "regular file. It takes the place of an older video only once it is finished, or stopped with\n"
    "frames in it: a run that fails leaves the older one, or no file, as it was. A relative name that\n"
    "a project holds is taken from the project's folder. Ctrl-C (SIGINT) or SIGTERM stops after the\n"
    "frame at hand and leaves a video that plays; a second one stops at once and leaves the older\n"
    "video, if any, as it was.\n";

// An empty optional means the option was not given, which differs from a given zero: --data-rate 0
// sets the target to 0, while without the option the codec choice keeps the rate it holds.
struct MakeOptions {
    std::vector<std::string> inputs;
    std::optional<std::string> output;
    std::optional<std::pair<int, int>> size;
    std::optional<int> depth;
    std::optional<TFrameRate> fps;
    std::optional<std::string> codec;
    std::optional<int> quality;
    std::optional<std::string> preset;
    std::optional<int> keyFrameEvery;
    std::optional<int> dataRate;
    std::optional<SortMode> sortMode;
    bool noStretch = false;
    bool fit = false;
    std::optional<int> hold;
    bool skipBad = false;
    bool force = false;
    std::optional<std::string> audio;
};

// The command line itself is wrong: RunMake answers with exit code 2, against 1 for a RunError.
// Neither type derives from std::exception, so each needs its own handler there.
struct UsageError {
    std::string message;
};

// Failures of the run itself; the message is the last line on stderr.
struct RunError {
    std::string message;
};

// Takes the whole text or nothing: strtol leaves end at the first character it can't use, so '12a'
// stops at 'a' and is refused. The empty text needs its own test, since end then already points at
// the terminator.
int ParseNumber(const std::string& text, int low, int high, const std::string& option)
{
    // strtol reports a number too large for long through errno and never clears it, so an older
    // error would make a good number look bad.
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || value < low || value > high)
        throw UsageError{option + " takes a whole number from " + std::to_string(low) + " to " + std::to_string(high) + ", not '" + text + "'"};
    return int(value);
}

// Walks the arguments once, from left to right. An option given twice keeps its last value, while
// arguments that are no options add up as inputs.
MakeOptions ParseOptions(const std::vector<std::string>& args)
{
    MakeOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Takes the next argument as the option's value, whatever it looks like, and moves i past
        // it so that the loop doesn't read it again. arg still refers to the option itself, since
        // it was bound before i moved, and so the messages name the right one.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size())
                throw UsageError{arg + " needs a value"};
            return args[++i];
        };
        if (arg == "-o") {
            options.output = value();
        } else if (arg == "--size") {
            const std::string& text = value();
            auto x = text.find('x');
            if (x == std::string::npos)
                throw UsageError{"--size takes WIDTHxHEIGHT, not '" + text + "'"};
            // For '640x480' the split gives '640' and '480'. With '640x480x2' the second part is
            // '480x2', which ParseNumber refuses at the 'x'.
            options.size = {ParseNumber(text.substr(0, x), 1, 65535, "--size"), ParseNumber(text.substr(x + 1), 1, 65535, "--size")};
        } else if (arg == "--depth") {
            int depth = ParseNumber(value(), 1, 24, arg);
            // The range alone would let through a depth such as 16.
            if (depth != 1 && depth != 4 && depth != 8 && depth != 24)
                throw UsageError{"--depth takes 1, 4, 8 or 24"};
            options.depth = depth;
        } else if (arg == "--fps") {
            const TFrameRateReading reading = ReadFrameRate(value(), arg);
            if (!reading.rate)
                throw UsageError{reading.error};
            options.fps = reading.rate;
        } else if (arg == "--codec") {
            options.codec = value();
            if (!FindCodecById(*options.codec))
                throw UsageError{"Unknown codec '" + *options.codec + "' (framotix-cli codecs lists them)"};
        } else if (arg == "--quality") {
            options.quality = ParseNumber(value(), 0, 100, arg);
        } else if (arg == "--preset") {
            options.preset = value();
        } else if (arg == "--keyframe") {
            options.keyFrameEvery = ParseNumber(value(), 0, MaxKeyFrameEvery, arg);
        } else if (arg == "--data-rate") {
            options.dataRate = ParseNumber(value(), 0, MaxDataRate, arg);
        } else if (arg == "--sort") {
            const std::string& mode = value();
            if (mode == "start") options.sortMode = SortMode::NumberAtStart;
            else if (mode == "end") options.sortMode = SortMode::NumberAtEnd;
            else if (mode == "name") options.sortMode = SortMode::Name;
            else throw UsageError{"--sort takes start, end or name"};
        } else if (arg == "--no-stretch") {
            options.noStretch = true;
        } else if (arg == "--fit") {
            options.fit = true;
        } else if (arg == "--hold") {
            options.hold = ParseNumber(value(), 1, MaxHoldFrames, arg);
        } else if (arg == "--skip-bad") {
            options.skipBad = true;
        } else if (arg == "--force") {
            options.force = true;
        } else if (arg == "--audio") {
            options.audio = value();
        } else if (arg.size() > 1 && arg[0] == '-') {
            throw UsageError{"Unknown option " + arg};
        } else {
            options.inputs.push_back(arg);
        }
    }
    // Checks across options wait until the loop is over, so that the order in which they were
    // given doesn't matter.
    if (options.inputs.empty())
        throw UsageError{"No pictures or project given"};
    if (options.fit && options.noStretch)
        throw UsageError{"--fit stretches pictures keeping their aspect and --no-stretch does not stretch them: give one of the two"};
    return options;
}

bool EndsWithNoCase(const std::string& text, const std::string& end)
{
    // The size test comes first because stepping back beyond the text's start would be undefined.
    // The casts keep bytes above 127 from reaching tolower as negative numbers, which it doesn't
    // accept.
    return text.size() >= end.size()
        && std::equal(end.begin(), end.end(), text.end() - std::ptrdiff_t(end.size()),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); });
}

// A project counts only as the sole input: 'a.AVIprj b.png' is taken as two pictures, and then -o
// is required.
bool IsProject(const MakeOptions& options)
{
    return options.inputs.size() == 1 && EndsWithNoCase(options.inputs[0], ".AVIprj");
}

void Check(const ProjectResult& result)
{
    if (!result)
        throw RunError{result.error};
}

void SetText(char (&field)[TextFieldSize], const std::string& text)
{
    Check(SetRecordText(field, text));
}

// Options given on the command line override the header's settings; what neither sets takes
// the defaults.
void ApplySettings(ProjectHeader& header, const MakeOptions& options, const TProjectSession& session)
{
    // A name typed here is the current folder's, as the pictures' are; only a name the project
    // holds is taken from the project's folder.
    if (options.output)
        SetText(header.AviFileName, IsProject(options) && !options.output->empty() && options.output->front() != '/'
                                        ? std::filesystem::absolute(*options.output).string()
                                        : *options.output);
    if (options.depth)
        header.ColorDepth = ColorDepthIndex(*options.depth);
    if (options.fps)
        SetHeaderFrameRate(header, *options.fps);
    else if (header.FramesPerSecond <= 0)
        SetHeaderFrameRate(header, HeaderFrameRate(NewProjectHeader()));
    if (options.size) {
        header.Width = options.size->first;
        header.Height = options.size->second;
    } else if (header.Width <= 0 || header.Height <= 0) {
        // One missing side replaces both: with 640x0 in the header, 640 is dropped too and the
        // frame takes the first picture's size.
        PictureSize size;
        Check(session.FirstPictureSize(size, options.skipBad));
        header.Width = size.width;
        header.Height = size.height;
    }
}

// A codec the video's container does not take is a wrong command, refused before anything is written.
void CheckContainer(const ProjectHeader& header, const MakeOptions& options)
{
    // The container follows from the file name, so the name must already be in the header.
    const TContainerInfo& container = ContainerOfFileName(TextField(header.AviFileName));
    const TCodecInfo* codec = options.codec ? FindCodecById(*options.codec) : nullptr;
    if (codec && !Holds(codec->containers, container.kind))
        throw UsageError{"Codec " + codec->id + " doesn't go into " + container.name + " files (it goes into "
                         + ContainerList(*codec) + "; framotix-cli codecs lists them)"};
}

// A video that may need more than its disk has room for is refused before anything is written,
// unless --force; its estimate is said either way.
void CheckFreeSpace(const ProjectHeader& header, const MakeOptions& options, const TProjectSession& session)
{
    // The estimate needs a codec before the real choice is made: the one named in the options,
    // else for a project the one expected from its header, else uncompressed frames for pictures.
    const TCodecInfo* codec = options.codec ? FindCodecById(*options.codec)
        : IsProject(options)                ? ExpectedCodec(header)
                                            : FindCodecById("uncompressed");
    const std::string destination = ResolvedAviFileName(TextField(header.AviFileName), session);
    // The frame count is read from the working copy, so any --hold must have been applied to it
    // before this call.
    const TVideoSizeEstimate estimate = EstimateVideoSize(header, VideoFrameCount(session.WorkingCopyFileName()), codec,
                                                          destination, SoundtrackFormat(options.audio.value_or("")));
    if (!estimate.ShortOfSpace())
        return;
    std::fprintf(stderr, "%s\n", VideoSizeEstimateText(estimate).c_str());
    if (!options.force)
        throw RunError{destination + ": the video may not fit the free space; --force makes it anyway"};
}

// The presets a codec offers, for a refusal.
std::string PresetList(const TCodecInfo& codec)
{
    const std::vector<std::string>& names = codec.encoder.presets.names;
    if (names.empty())
        return "it has none";
    std::string list = "it has";
    for (const std::string& name : names)
        list += " " + name;
    return list;
}

// Answers the codec choice from --codec, --quality and --preset, or else takes the stored codec.
class CodecAnswer {
public:
    explicit CodecAnswer(const MakeOptions& options)
        : codec_(options.codec ? FindCodecById(*options.codec) : nullptr), quality_(options.quality),
          preset_(options.preset), keyFrameEvery_(options.keyFrameEvery), dataRate_(options.dataRate)
    {
    }

    // Answers the request for a codec. False refuses it and leaves the reason in Refusal(), which
    // Make reads after the run. All tests come before the first write to the choice, so a refused
    // one stays as it came.
    bool operator()(TCompressorChoice& request)
    {
        const TCodecInfo* codec = codec_ ? codec_ : request.defaultCodec;
        if (std::find(request.codecs.begin(), request.codecs.end(), codec) == request.codecs.end()) {
            return Refuse("Codec " + codec->id + " doesn't take " + std::to_string(request.input->biBitCount) + "-bit frames of "
                          + SizeText(request.input->biWidth, request.input->biHeight) + " (framotix-cli codecs lists what each takes)");
        }
        // Only an option that was given can be refused, so a project's stored key frame spacing is
        // not tested here. A given 0 is refused as well when the codec lacks the feature.
        if (keyFrameEvery_ && !codec->honours.keyFrames)
            return Refuse("Codec " + codec->id + " doesn't space its key frames: --keyframe is only for the codecs framotix-cli codecs lists with key frames");
        if (dataRate_ && !codec->honours.dataRate)
            return Refuse("Codec " + codec->id + " doesn't aim at a data rate: --data-rate is only for the codecs framotix-cli codecs lists with data rate");
        if (preset_ && codec->encoder.presets.IndexOf(*preset_) < 0)
            return Refuse("Codec " + codec->id + " has no speed preset '" + *preset_ + "' (" + PresetList(*codec) + ")");
        // Without --quality the choice keeps what it holds: the stored quality, or for a project
        // that never chose a codec the codec's own default.
        COMPVARS& choice = *request.choice;
        // Without --preset another codec than the stored one runs at its own default speed.
        if (preset_ || codec != request.defaultCodec)
            SetChosenPreset(choice, *codec, preset_.value_or(""));
        choice.fccHandler = codec->fourcc;
        // The choice counts quality in hundredths: --quality 75 becomes 7500.
        if (quality_)
            choice.lQ = *quality_ * 100;
        if (keyFrameEvery_)
            choice.lKey = *keyFrameEvery_;
        if (dataRate_)
            choice.lDataRate = *dataRate_;
        return true;
    }

    const std::string& Refusal() const { return refusal_; }

private:
    bool Refuse(std::string reason)
    {
        refusal_ = std::move(reason);
        return false;
    }

    // Null when the options name no codec; the request's default is used then.
    const TCodecInfo* codec_;
    std::optional<int> quality_;
    std::optional<std::string> preset_;
    std::optional<int> keyFrameEvery_;
    std::optional<int> dataRate_;
    std::string refusal_;
};

// Draws the progress and stops the run once a stop signal came.
class ProgressBar {
public:
    explicit ProgressBar(const TStopSignals& stopSignals) : stopSignals_(stopSignals), shown_(isatty(STDERR_FILENO) == 1) {}
    // Ends the bar's line. On an error this runs while the stack unwinds, before RunMake prints
    // the message, which so starts on a line of its own.
    ~ProgressBar()
    {
        if (shown_ && drawn_)
            std::fputc('\n', stderr);
    }

    bool operator()(int percentage)
    {
        if (shown_) {
            // Scales to 40 cells, rounding down: 37 gives 37 * 40 / 100 = 14 filled and 26 blank.
            // The clamp keeps both counts from going below zero, which would turn into huge string
            // lengths.
            const int filled = std::clamp(percentage, 0, 100) * 40 / 100;
            std::fprintf(stderr, "\r[%s%s] %3d %%", std::string(std::size_t(filled), '#').c_str(),
                         std::string(std::size_t(40 - filled), ' ').c_str(), percentage);
            std::fflush(stderr);
            drawn_ = true;
        }
        // False asks the run to stop, so a signal takes effect at the next progress call, also
        // when no bar is drawn.
        return stopSignals_.Requested() == 0;
    }

private:
    const TStopSignals& stopSignals_;
    bool shown_;
    bool drawn_ = false;
};

// Turns each CR LF pair into one space, so that a message of several lines fits on one.
std::string OneLine(std::string text)
{
    for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;)
        text.replace(at, 2, " ");
    return text;
}

// Returns only for a finished video; every other end is an exception, even a stop that leaves a
// playable video. The order of steps matters: the file name sets the container, the container sets
// the default codec for pictures, and the checks need all of these.
int Make(const MakeOptions& options, TStopSignals& stopSignals)
{
    TProjectSession session;
    TVideoRun video(session);
    // Forgotten before the session deletes its working copy and the unfinished video goes.
    struct ForgetFiles {
        TStopSignals& stopSignals;
        // Locals go in reverse order, so this runs before the destructors of video and session, on
        // an exception as well. An abort then no longer tries to delete files that are already
        // being removed.
        ~ForgetFiles() { stopSignals.DeleteOnAbort({}); }
    } forget{stopSignals};
    ProjectHeader header = NewProjectHeader();
    if (IsProject(options)) {
        if (options.sortMode)
            throw UsageError{"--sort orders pictures given on the command line, not a project's"};
        Check(session.Open(options.inputs[0]));
        if (const std::string notice = UnknownFrameValuesNotice(session); !notice.empty())
            std::fprintf(stderr, "Warning: %s\n", notice.c_str());
        Check(session.ReadHeader(header));
        if (const std::string note = ForeignFrameRateNote(header); !note.empty())
            std::fprintf(stderr, "Warning: %s\n", note.c_str());
        if (!options.output && TextField(header.AviFileName).empty())
            SetText(header.AviFileName, session.DefaultAviFileName());
    } else {
        if (!options.output)
            throw UsageError{"-o OUT.avi is needed with pictures"};
        Check(session.NewUntitled(header));
        Check(session.AddPictures(options.sortMode ? SortPictures(options.inputs, *options.sortMode) : options.inputs));
    }
    stopSignals.DeleteOnAbort(session.WorkingCopyFileName());
    if (options.noStretch || options.fit || options.hold)
        Check(session.ChangeEveryFrame([&](FrameRecord& record) {
            const FrameRecord before = record;
            if (options.noStretch || options.fit)
                SetPlacement(record, options.fit ? Placement::Fit : Placement::TopLeft);
            if (options.hold)
                SetHoldFrames(record, *options.hold);
            // Tells whether the record now differs byte for byte, so a frame that already had the
            // wanted placement and hold counts as unchanged.
            return std::memcmp(&before, &record, sizeof record) != 0;
        }));
    ApplySettings(header, options, session);
    // A copy, so that a default codec can be filled in as if it had been typed: pictures with -o
    // out.mp4 get h264 this way. A project is left without one and keeps its stored codec choice.
    MakeOptions codecOptions = options;
    if (!IsProject(options) && !codecOptions.codec)
        if (const TCodecInfo* codec = DefaultCodecFor(ContainerOfFileName(TextField(header.AviFileName)).kind))
            codecOptions.codec = codec->id;
    CheckContainer(header, codecOptions);
    CheckFreeSpace(header, codecOptions, session);
    if (options.audio)
        video.SetAudioFileName(*options.audio);
    if (const ProjectResult begun = video.Begin(header); !begun)
        throw RunError{OneLine(begun.error)};
    const std::string& aviFileName = video.AviFileName();
    // The temporary name is asked for only once Begin has succeeded, so the files to delete are
    // given again, now both of them.
    stopSignals.DeleteOnAbort(session.WorkingCopyFileName(), video.TemporaryName());

    CodecAnswer codecAnswer(codecOptions);
    // std::ref makes the chooser call this very object; a copy would keep the refusal to itself,
    // and Make couldn't report it.
    const TCompressorChooser previous = SetCompressorChooser(std::ref(codecAnswer));
    struct RestoreChooser {
        const TCompressorChooser& chooser;
        // The chooser setting outlives this call, so it must not go on referring to the local
        // codecAnswer. This runs before codecAnswer is destroyed, since restore was declared
        // later.
        ~RestoreChooser() { SetCompressorChooser(chooser); }
    } restore{previous};

    std::string pictureError;
    auto askPictureError = [&](const std::string& text, const std::string&) {
        // Cuts the last line off the text: three lines a, b and c leave a and b. Text without a
        // line break stays whole, because rfind then gives npos.
        const std::string message = text.substr(0, text.rfind("\r\n"));
        if (!options.skipBad) {
            // Kept for after the run, since false only ends it and Make then reports this message
            // in place of the general result.
            pictureError = message;
            return false;
        }
        std::fprintf(stderr, "Skipping: %s\n", message.c_str());
        return true;
    };

    // Nothing is written before the engine opens the video, so a stop asked for until then
    // leaves every file as it was.
    if (stopSignals.Requested())
        throw RunError{aviFileName + ": Cancelled by " + StopSignalName(stopSignals.Requested()) + " before the video was started"};
    ProgressBar progressBar(stopSignals);
    bool headerChanged = false;
    GenerateResult result = Done;
    std::int32_t framesWritten = 0;
    // Failure comes back in two ways: a failed ProjectResult throws at once, while a run that
    // ended early is told through result and handled below.
    Check(video.Generate(header, headerChanged, std::ref(progressBar), result, askPictureError, nullptr, &framesWritten));
    if (result == Done) {
        std::printf("%s: %d frames, %s, %d bits, %s fps\n", aviFileName.c_str(), framesWritten,
                    SizeText(header.Width, header.Height).c_str(), ColorDepthBits(header),
                    FrameRateText(HeaderFrameRate(header)).c_str());
        return ExitSuccess;
    }
    // The most telling cause comes first: a bad picture or a refused codec has its own message,
    // where the result alone would say less.
    if (!pictureError.empty())
        throw RunError{pictureError};
    if (!codecAnswer.Refusal().empty())
        throw RunError{codecAnswer.Refusal()};
    // A stop by signal still ends in exit code 1, though frames may have been written; their
    // number is part of the message.
    if (result == Cancelled && stopSignals.Requested())
        throw RunError{aviFileName + ": " + GenerateResultText(result) + " by " + StopSignalName(stopSignals.Requested()) + " with "
                       + std::to_string(framesWritten) + " frames written"};
    throw RunError{aviFileName + ": " + OneLine(GenerateResultText(result))};
}

} // namespace

int RunMake(const std::vector<std::string>& args)
{
    // Help is looked for before parsing, so it also works beside wrong options.
    if (WantsHelp(args)) {
        std::fputs(usage, stdout);
        return ExitSuccess;
    }
    TStopSignals stopSignals;
    try {
        return Make(ParseOptions(args), stopSignals);
    } catch (const UsageError& e) {
        // The hint comes first so that the reason is the last line on stderr, as with the other
        // errors.
        std::fprintf(stderr, "framotix-cli make --help describes the options.\n%s\n", e.message.c_str());
        return ExitUsage;
    } catch (const RunError& e) {
        std::fprintf(stderr, "%s\n", e.message.c_str());
        return ExitFailure;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return ExitFailure;
    }
}
