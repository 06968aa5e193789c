#include "CurrentFolder.h"
#include "EngineTestSupport.h"
#include "FolderState.h"
#include "TempHome.h"
#include "avi/VideoRun.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A project films/show.AVIprj of four 16 x 12 pictures p00.bmp to p03.bmp beside it, open in a
// session, with an older video films/show.avi, and the codec choice answered by the test.
class VideoRunTest : public ::testing::Test {
public:
    void SetUp() override
    {
        fs::create_directories(films);
        header.Width = 16;
        header.Height = 12;
        SetTextField(header.AviFileName, oldVideo);
        WriteProjectHeader(projectFile, header);
        for (int i = 0; i < 4; ++i) {
            pictures.push_back(home / ("films/p0" + std::to_string(i) + ".bmp"));
            WriteBmpFile(pictures.back(), PatternBitmap(16, 12, i));
            FrameRecord record = NewFrameRecord();
            SetTextField(record.PictureFileName, pictures.back());
            WriteFrameRecord(projectFile, i, record);
        }
        WriteBytes(oldVideo, Bytes{'o', 'l', 'd'});
        ASSERT_TRUE(session.Open(projectFile));
        previousChooser = SetCompressorChooser([this](TCompressorChoice&) {
            filesWhileChoosing = FolderState(films);
            return confirmCodec;
        });
    }
    void TearDown() override { SetCompressorChooser(previousChooser); }

    ProjectHeader Named(const std::string& aviFileName) const
    {
        ProjectHeader named = header;
        SetTextField(named.AviFileName, aviFileName);
        return named;
    }

    // Begin and Generate as a front end calls them; the refusal or failure, if any, in error.
    GenerateResult Make(ProjectHeader& run, const ProgressCallback& progress = {})
    {
        TVideoRun video(session);
        GenerateResult result = Done;
        if (ProjectResult begun = video.Begin(run); !begun) {
            error = begun.error;
            return result;
        }
        bool headerChanged = false;
        if (ProjectResult made = video.Generate(run, headerChanged, progress, result, {}, nullptr, &framesWritten); !made)
            error = made.error;
        return result;
    }

    TempHome home;
    const std::string films = home / "films";
    const std::string projectFile = home / "films/show.AVIprj";
    const std::string oldVideo = home / "films/show.avi";
    std::vector<std::string> pictures;
    ProjectHeader header = NewProjectHeader();
    TProjectSession session;
    TCompressorChooser previousChooser;
    bool confirmCodec = true;
    std::map<std::string, std::string> filesWhileChoosing;
    std::string error;
    std::int32_t framesWritten = -1;
};

// Nothing is created, emptied or replaced for a destination or settings that cannot make a video.
TEST_F(VideoRunTest, RefusedRunsTouchNoFile)
{
    const std::string fifo = films + "/fifo.avi", folder = films + "/folder.avi", link = films + "/link.avi";
    const std::string readOnly = films + "/read-only.avi";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(folder);
    fs::create_symlink(pictures[3], link);
    WriteBytes(readOnly, Bytes{'k', 'e', 'e', 'p'});
    ::chmod(readOnly.c_str(), 0444);
    const std::string cannotOpen = "Can't open AVI file.\r\nIt's probably in use.\r\n";
    const std::string video = "Can't write the video to ";
    struct Case {
        std::string aviFileName;
        std::function<void(ProjectHeader&)> change;
        std::string message;
    };
    const Case cases[] = {
        {pictures[3], {}, video + pictures[3] + ": that file is the picture " + pictures[3]},
        {"p03.bmp", {}, video + pictures[3] + ": that file is the picture " + pictures[3]},
        {link, {}, video + link + ": that file is the picture " + pictures[3]},
        {projectFile, {}, video + projectFile + ": that file is the project " + projectFile},
        {folder, {}, cannotOpen + folder + ": it is a folder"},
        {fifo, {}, cannotOpen + fifo + ": it is not a regular file"},
        {"/dev/null", {}, cannotOpen + "/dev/null: it is not a regular file"},
        {films + "/missing/clip.avi", {}, cannotOpen + films + "/missing/clip.avi: the folder does not exist"},
        {readOnly, {}, cannotOpen + readOnly + ": Permission denied"},
        {"", {}, cannotOpen + "No file name is given."},
        {oldVideo, [](ProjectHeader& h) { h.Width = 0; },
         "The video's width and height are missing (0 x 12): give the size of its frames in pixels, both above 0."},
        {oldVideo, [](ProjectHeader& h) { h.Width = h.Height = 0; },
         "The video's width and height are missing (0 x 0): give the size of its frames in pixels, both above 0."},
        {oldVideo, [](ProjectHeader& h) { h.Height = -3; },
         "The video's width and height are missing (16 x -3): give the size of its frames in pixels, both above 0."},
        {oldVideo, [](ProjectHeader& h) { h.FramesPerSecond = 0; }, "A video takes 1 to 1000 frames per second, not 0."},
        {oldVideo, [](ProjectHeader& h) { h.FramesPerSecond = 1001; }, "A video takes 1 to 1000 frames per second, not 1001."},
    };
    const auto before = FolderState(films);
    PermissionsHonoured permissions;
    for (const Case& c : cases) {
        ProjectHeader run = Named(c.aviFileName);
        if (c.change)
            c.change(run);
        error.clear();
        Make(run);
        EXPECT_EQ(error, c.message);
        EXPECT_EQ(FolderState(films), before) << c.message;
    }
}

// An older video stays whole while the codec is chosen and after a run that wrote no frame or
// failed; a run that fails leaves no file of its own behind.
TEST_F(VideoRunTest, OlderVideoStaysUntilANewOneIsThere)
{
    const auto before = FolderState(films);

    confirmCodec = false;
    ProjectHeader run = Named(oldVideo);
    EXPECT_EQ(Make(run), Cancelled);
    EXPECT_EQ(filesWhileChoosing.at("show.avi"), before.at("show.avi"));
    EXPECT_EQ(FolderState(films), before) << "codec choice cancelled";

    confirmCodec = true;
    ProjectHeader huge = Named(oldVideo);
    huge.Width = huge.Height = 1 << 20;
    EXPECT_THROW(Make(huge), std::exception);
    EXPECT_EQ(FolderState(films), before) << "picture too large";

    // A full disk after the first frames, played by a file size limit in a child process, which
    // tells the result and the frames written in its exit status.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit size{6000, 6000};
        setrlimit(RLIMIT_FSIZE, &size);
        const GenerateResult result = Make(run);
        _exit(int(result) * 16 + std::min(framesWritten, 15));
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status) / 16, int(WriteFailed));
    EXPECT_GT(WEXITSTATUS(status) % 16, 0) << "frames written before the disk was full";
    EXPECT_EQ(FolderState(films), before) << "full disk";
}

// A run that ends, or that the user stops after some frames, puts its video in place of the older
// one; the header keeps the name the user gave.
TEST_F(VideoRunTest, FinishedOrStoppedVideoTakesTheOlderOnesPlace)
{
    const auto before = FolderState(films);
    ProjectHeader run = Named(oldVideo);
    int calls = 0;
    EXPECT_EQ(Make(run, [&](int) { return ++calls < 3; }), Cancelled);
    EXPECT_EQ(error, "");
    EXPECT_EQ(framesWritten, 2);
    EXPECT_EQ(filesWhileChoosing.at("show.avi"), before.at("show.avi"));
    EXPECT_EQ(ProbeStream(oldVideo, "width,height,nb_read_frames", true), "width=16\nheight=12\nnb_read_frames=2\n");
    EXPECT_EQ(TextField(run.AviFileName), oldVideo);

    EXPECT_EQ(Make(run), Done);
    EXPECT_EQ(ProbeStream(oldVideo, "nb_read_frames", true), "nb_read_frames=4\n");
    EXPECT_EQ(TextField(run.AviFileName), oldVideo);
    fs::remove(oldVideo);
    EXPECT_EQ(std::distance(fs::directory_iterator(films), fs::directory_iterator()), 5) << "nothing beside the pictures";
}

// A relative name is the project's neighbour wherever the program was started; without a project
// file, the current folder's.
TEST_F(VideoRunTest, RelativeNameGoesBesideTheProject)
{
    const std::string elsewhere = home / "elsewhere";
    fs::create_directory(elsewhere);
    CurrentFolder current(elsewhere);
    {
        TVideoRun video(session);
        ASSERT_TRUE(video.Begin(Named("rel.avi")));
        EXPECT_EQ(video.AviFileName(), films + "/rel.avi");
    }
    ProjectHeader run = Named("rel.avi");
    EXPECT_EQ(Make(run), Done);
    EXPECT_EQ(ProbeStream(films + "/rel.avi", "nb_read_frames", true), "nb_read_frames=4\n");
    EXPECT_FALSE(fs::exists(elsewhere + "/rel.avi"));

    ASSERT_TRUE(session.NewUntitled(header));
    ASSERT_TRUE(session.AddPictures(pictures));
    EXPECT_EQ(Make(run), Done);
    EXPECT_EQ(ProbeStream(elsewhere + "/rel.avi", "nb_read_frames", true), "nb_read_frames=4\n");
}

}  // namespace
