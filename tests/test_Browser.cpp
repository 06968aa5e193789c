// Our MP4 and WebM videos in a real web browser: Debian's chromium, headless and with a profile of
// its own, opens a page that puts each video made by framotix-cli into a <video> element, and says
// back what the element makes of it, with its frames drawn into a canvas.
#include "EngineTestSupport.h"
#include "LocalWebServer.h"
#include "platform/vfw/CodecRegistry.h"
#include "platform/vfw/Containers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char* const Chromium = "/usr/bin/chromium";

// Four pictures of a second each: 4 frames a second, every picture held for 4 frames, so that
// the video is also a check of the times held frames keep in the container.
constexpr int Width = 320, Height = 240, PictureCount = 4, Fps = 4, Hold = 4;

// The least PSNR of a frame the browser drew against its picture. Our frames are 4:2:0 with
// BT.709 limited range; the browser upsamples the chroma and converts back to RGB in its own way,
// and the lossy codecs add their loss: these pictures measured 31.9 to 40.4 dB (the rings in AV1
// the least). A frame of another picture gives 9 dB or less, so the bound leaves a wide margin on
// both sides.
constexpr double LeastPsnr = 27;

// The pictures: each strong in its own way, and unlike the others everywhere.
TBitmap Picture(int index)
{
    switch (index) {
    case 0:  // a diagonal colour ramp
        return PaintedBitmap(Width, Height, [](int x, int y) { return std::tuple{x * 255 / (Width - 1), y * 255 / (Height - 1), 128}; });
    case 1:  // rings
        return PaintedBitmap(Width, Height, [](int x, int y) {
            const double r = std::hypot(x - Width / 2, y - Height / 2);
            return std::tuple{int(127.5 + 127 * std::sin(r / 9)), int(127.5 + 127 * std::cos(r / 13)), 200};
        });
    case 2:  // squares of saturated colours
        return PaintedBitmap(Width, Height, [](int x, int y) {
            const int square = (x / 40 + y / 40) % 4;
            return std::tuple{square == 0 || square == 3 ? 230 : 20, square == 1 || square == 3 ? 230 : 20, square == 2 ? 230 : 20};
        });
    default:  // waves across a dark ramp
        return PaintedBitmap(Width, Height, [](int x, int y) {
            return std::tuple{40 + y / 2, int(127.5 + 120 * std::sin(x / 7.0)), 255 - x * 200 / (Width - 1)};
        });
    }
}

// The PSNR of a canvas's RGBA rows against the picture.
double CanvasPsnr(const Bytes& rgba, const TBitmap& picture)
{
    if (rgba.size() != std::size_t(picture.Width()) * picture.Height() * 4)
        return 0;
    double squares = 0;
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x) {
            const Bytes expected = RgbAt(picture, x, y);
            const std::uint8_t* drawn = rgba.data() + (std::size_t(y) * picture.Width() + x) * 4;
            for (int c = 0; c < 3; ++c)
                squares += (double(drawn[c]) - expected[c]) * (double(drawn[c]) - expected[c]);
        }
    return squares == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 * 3 * picture.Width() * picture.Height() / squares);
}

// chromium, headless, in a process group of its own, so that every process it starts goes with
// it when the test ends.
class HeadlessChromium {
public:
    explicit HeadlessChromium(const std::string& url)
    {
        std::vector<std::string> args{Chromium,
                                      "--headless",
                                      "--no-first-run",
                                      "--no-default-browser-check",
                                      "--user-data-dir=" + profile_.Path(),
                                      "--disable-gpu",
                                      "--disable-extensions",
                                      "--disable-background-networking",
                                      "--disable-component-update",
                                      "--disable-sync",
                                      "--force-color-profile=srgb",
                                      "--mute-audio"};
        // Its sandbox refuses to run as root.
        if (::geteuid() == 0)
            args.push_back("--no-sandbox");
        args.push_back(url);
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        const int out = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        pid_ = ::fork();
        if (pid_ == 0) {
            // It goes with the test even when the test is killed (a timeout), and its helpers
            // with it: they end when it does.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::setpgid(0, 0);
            ::dup2(in, 0);
            ::dup2(out, 1);
            ::dup2(out, 2);
            ::execv(Chromium, argv.data());
            ::_exit(127);
        }
        if (pid_ > 0)
            ::setpgid(pid_, pid_);  // already, before the child itself gets there
        ::close(in);
        ::close(out);
    }

    ~HeadlessChromium()
    {
        if (pid_ <= 0)
            return;
        ::kill(-pid_, SIGKILL);
        if (!exited_)
            ::waitpid(pid_, nullptr, 0);
        // Its helpers are not our children: they go once init has reaped them.
        for (int tries = 0; tries < 500 && ::kill(-pid_, 0) == 0; ++tries)
            ::usleep(10000);
    }

    HeadlessChromium(const HeadlessChromium&) = delete;
    HeadlessChromium& operator=(const HeadlessChromium&) = delete;

    bool Running()
    {
        if (pid_ > 0 && !exited_ && ::waitpid(pid_, nullptr, WNOHANG) == pid_)
            exited_ = true;
        return pid_ > 0 && !exited_;
    }

    // The end of what it printed, for a message.
    std::string LogTail() const
    {
        const Bytes log = ReadBytes(log_);
        const std::size_t from = log.size() > 2000 ? log.size() - 2000 : 0;
        return std::string(log.begin() + std::ptrdiff_t(from), log.end());
    }

private:
    TempDir profile_;
    std::string log_ = profile_ / "chromium.log";
    pid_t pid_ = -1;
    bool exited_ = false;
};

struct BrowserCase {
    const char* file;
    const char* codec;
    // What the page asks canPlayType about: whether the codec is in this browser at all. Whether
    // our stream of it plays is what the element then shows.
    const char* type;
};

// The web's containers with every codec that browsers play from them. H.265 is left out: this
// chromium (Debian's, without hardware decoding) answers "" for hvc1 and hev1 alike, as Chromium
// does on Linux without a hardware decoder.
const BrowserCase Cases[] = {
    {"h264.mp4", "h264", R"(video/mp4; codecs="avc1.640028")"},
    {"av1.mp4", "av1", R"(video/mp4; codecs="av01.0.05M.08")"},
    {"vp9.webm", "vp9", R"(video/webm; codecs="vp09.00.10.08")"},
    {"av1.webm", "av1", R"(video/webm; codecs="av01.0.05M.08")"},
};

// The page's list of videos: file, type and the times of the frames to draw, in the middle of
// each picture's second.
std::string CasesJson(const std::vector<const BrowserCase*>& cases)
{
    std::string json = "[";
    for (const BrowserCase* c : cases) {
        std::string type = c->type;
        for (std::size_t at = 0; (at = type.find('"', at)) != std::string::npos; at += 2)
            type.insert(at, "\\");
        json += std::string(json.size() > 1 ? "," : "") + "{\"file\":\"" + c->file + "\",\"type\":\"" + type + "\",\"times\":[";
        for (int picture = 0; picture < PictureCount; ++picture)
            json += (picture ? "," : "") + std::to_string((picture * Hold + Hold / 2.0) / Fps);
        json += "]}";
    }
    return json + "]";
}

WebResponse Text(const std::string& text, const std::string& type)
{
    return {200, type, Bytes(text.begin(), text.end())};
}

// Each video opens in the browser's <video> element (canplaythrough fires), with the duration and
// size it was made with, and the frame drawn after a seek into the middle of each picture's time
// is that picture within LeastPsnr.
TEST(Browser, PlaysOurMp4AndWebmVideosWithTheirPicturesAtTheirTimes)
{
    if (!std::filesystem::exists(Chromium))
        GTEST_SKIP() << Chromium << " is not installed (Debian's package chromium)";

    TempDir dir;
    std::vector<std::string> pictures;
    for (int i = 0; i < PictureCount; ++i) {
        pictures.push_back(dir / ("picture" + std::to_string(i) + ".bmp"));
        WriteBmpFile(pictures.back(), Picture(i));
    }
    std::vector<const BrowserCase*> cases;
    for (const BrowserCase& c : Cases) {
        if (!FindCodecById(c.codec)) {
            ADD_FAILURE() << c.file << ": this FFmpeg has no encoder for " << c.codec;
            continue;
        }
        std::vector<std::string> args{"make", "-o", dir / c.file, "--codec", c.codec, "--fps", std::to_string(Fps), "--hold", std::to_string(Hold)};
        args.insert(args.end(), pictures.begin(), pictures.end());
        const ProcessResult run = RunProgram(FRAMOTIX_CLI, args);
        ASSERT_EQ(run.exitCode, 0) << c.file << "\n" << run.err;
        cases.push_back(&c);
    }

    LocalWebServer server;
    ASSERT_TRUE(server.Listening());
    std::map<std::string, std::string> reports;
    std::map<std::string, std::map<int, Bytes>> frames;
    bool pageAsked = false, done = false;
    const std::string casesJson = CasesJson(cases);
    const auto handler = [&](const WebRequest& request) -> WebResponse {
        const std::string& path = request.path;
        if (request.method == "POST") {
            const std::string body(request.body.begin(), request.body.end());
            if (path.rfind("/report/", 0) == 0)
                reports[path.substr(8)] = body;
            else if (path.rfind("/frame/", 0) == 0 && path.rfind('/') > 7)
                frames[path.substr(7, path.rfind('/') - 7)][std::atoi(path.c_str() + path.rfind('/') + 1)] = request.body;
            else if (path == "/done")
                done = true;
            return Text("", "text/plain");
        }
        if (path == "/check.html") {
            pageAsked = true;
            const Bytes page = ReadBytes(Fixture("browser/video_check.html"));
            return {200, "text/html", page};
        }
        if (path == "/cases.json")
            return Text(casesJson, "application/json");
        for (const BrowserCase* c : cases)
            if (path == std::string("/videos/") + c->file)
                return {200, ContainerOfFileName(c->file).kind == TContainer::Webm ? "video/webm" : "video/mp4", ReadBytes(dir / c->file)};
        return {404, "text/plain", {}};
    };

    HeadlessChromium chromium(server.Origin() + "/check.html");
    const auto start = std::chrono::steady_clock::now();
    server.Serve(handler, [&] { return pageAsked || !chromium.Running(); }, start + std::chrono::seconds(30));
    if (!pageAsked)
        GTEST_SKIP() << "chromium did not start (or never asked for the page):\n" << chromium.LogTail();
    const bool finished = server.Serve(handler, [&] { return done; }, start + std::chrono::seconds(90));
    ASSERT_TRUE(finished) << "the page did not finish in time; chromium " << (chromium.Running() ? "still runs" : "has ended")
                          << ":\n" << chromium.LogTail();
    EXPECT_EQ(reports.count("page"), 0u) << reports["page"];

    const std::string expected = "canPlayType=probably\ncanplaythrough=fired\nduration=" + std::to_string(PictureCount * Hold / Fps) +
                                 "\nsize=" + std::to_string(Width) + "x" + std::to_string(Height) + "\n";
    for (const BrowserCase* c : cases) {
        EXPECT_EQ(reports[c->file], expected) << c->file;
        for (int picture = 0; picture < PictureCount; ++picture) {
            const Bytes& drawn = frames[c->file][picture];
            double best = 0;
            int closest = -1;
            for (int other = 0; other < PictureCount; ++other)
                if (const double psnr = CanvasPsnr(drawn, Picture(other)); psnr > best) {
                    best = psnr;
                    closest = other;
                }
            const double psnr = CanvasPsnr(drawn, Picture(picture));
            std::printf("%s picture %d: %.1f dB\n", c->file, picture, psnr);
            EXPECT_GE(psnr, LeastPsnr) << c->file << ": the frame at " << (picture * Hold + Hold / 2.0) / Fps << " s, "
                                       << drawn.size() << " bytes, looks most like picture " << closest << " (" << best << " dB)";
        }
    }
}

} // namespace
