// The file dialogs: the shared open dialog's uses, the platform filter strings as Qt shows them,
// the real dialog's matching of patterns without regard to letter case, and placing a window
// where the user can reach it.
#include "test_MainWindowSupport.h"

#include "platform/qt/ScreenPlacement.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <QTimer>

// Checks the file dialogs at three levels. PrepareOpenDialog fills one shared TFileDialog for a
// use; the Dialogs tests then run window commands against it with scripted answers, and the
// FileDialog tests pass a TFileDialog to ExecuteFileDialog, answered by a hook or by Qt's own
// dialog driven from a timer. State carries over between uses: the last file name, the last folder
// and the stored folders that a new module picks up. The last test is separate and checks
// KeepReachable, which works on plain rectangles and needs no window.
TEST(SharedDialog, EachUseSetsItsFilterTitleAndOptions)
{
    struct Case {
        int use;
        std::string filter;
        int filterIndex;
        std::string defaultExt;
        unsigned options;
        std::string title;
    };
    // FilterIndex counts the description and pattern pairs from 1: the picture use has 5, which is
    // the fifth pair, "Graphics files".
    const Case cases[] = {
        {0, "Project files (*.AVIprj)|*.AVIprj|All files (*.*)|*.*", 1, ".AVIprj", ofHideReadOnly, "Select project..."},
        {1,
         "BMP files (*.BMP)|*.BMP|PCX files (*.PCX)|*.PCX|TGA files (*.TGA)|*.TGA|GIF files (*.GIF)|*.GIF|"
         "Graphics files |*.BMP;*.PCX;*.TGA;*.GIF;*.JPG;*.JPEG;*.PNG;*.WEBP;*.TIF;*.TIFF;*.HEIC;*.HEIF|All files (*.*)|*.*",
         5, "", ofAllowMultiSelect | ofFileMustExist, "Select pictures..."},
        {2, "AVI files (*.AVI)|*.AVI|MP4 files (*.MP4)|*.MP4|MOV files (*.MOV)|*.MOV|MKV files (*.MKV)|*.MKV|"
            "WebM files (*.WEBM)|*.WEBM|All files (*.*)|*.*", 0, "avi", ofHideReadOnly, "Select AVI filename..."},
    };
    TempHome home;
    TSdilenePrvky module;
    // Constructing a module makes it the one that the global pointer refers to.
    EXPECT_EQ(SdilenePrvky, &module);
    for (const Case& c : cases) {
        // Every low bit is set beforehand, so an option left over from an earlier use would show
        // up. PrepareOpenDialog has to assign the options, not add to them.
        module.OpenDialog.Options = 0xFF;
        module.PrepareOpenDialog(c.use);
        EXPECT_EQ(module.OpenDialog.Filter, c.filter) << c.use;
        EXPECT_EQ(module.OpenDialog.FilterIndex, c.filterIndex) << c.use;
        EXPECT_EQ(module.OpenDialog.DefaultExt, c.defaultExt) << c.use;
        EXPECT_EQ(module.OpenDialog.Options, c.options) << c.use;
        EXPECT_EQ(module.OpenDialog.Title, c.title) << c.use;
    }
}

// While the use stays the same the full name survives. A change of use empties the name and keeps
// only its folder, as InitialDir. In the second pass of the loop the name is already empty, so
// "/pictures" has to survive from the pass before.
TEST(SharedDialog, TheFileNameStaysForTheSameUseAndGivesWayToTheFolderForAnother)
{
    TempHome home;
    TSdilenePrvky module;
    module.PrepareOpenDialog(TSdilenePrvky::PictureFiles);
    module.OpenDialog.FileName = "/pictures/last.bmp";
    module.PrepareOpenDialog(TSdilenePrvky::PictureFiles);
    EXPECT_EQ(module.OpenDialog.FileName, "/pictures/last.bmp");
    for (int use : {TSdilenePrvky::ProjectFile, TSdilenePrvky::AviFile}) {
        module.PrepareOpenDialog(use);
        EXPECT_EQ(module.OpenDialog.FileName, "") << use;
        EXPECT_EQ(module.OpenDialog.InitialDir, "/pictures") << use;
    }
}

// The script holds answers in a queue, one for each dialog in the order they come up, and records
// every dialog it answered in script.dialogs.
class Dialogs : public MainWindowTest {};

TEST_F(Dialogs, ADialogForAnotherUseComesUpWithoutTheLastName)
{
    const std::string show = Project("shows/myshow.AVIprj"), picture = Picture("demo0000.gif");
    TMainWindow& w = Start();
    // Four answers for the four commands below: open, add, add again, open again.
    script.Choose({show}).Choose({picture}).Choose({picture}).CancelDialog();
    w.menu_Otevrit->trigger();
    ASSERT_EQ(w.ProjectFileName(), show);
    w.menu_Snimek_Pridat->trigger();
    w.menu_Snimek_Pridat->trigger();
    w.menu_Otevrit->trigger();
    ASSERT_EQ(script.dialogs.size(), 4u);
    EXPECT_EQ(script.dialogs[1].Title, "Select pictures...");
    EXPECT_EQ(script.dialogs[1].FileName, "");  // Enter here would have added the project as a picture
    // No picture folder has been remembered yet, so the dialog falls back to the folder of the
    // project just opened.
    EXPECT_EQ(script.dialogs[1].InitialDir, Path("shows"));
    EXPECT_EQ(script.dialogs[2].FileName, picture);  // the same use again keeps it
    EXPECT_EQ(script.dialogs[3].Title, "Select project...");
    EXPECT_EQ(script.dialogs[3].FileName, "");
    // The folder remembered for projects wins here over the folder of the picture chosen last,
    // which the name alone would have given.
    EXPECT_EQ(script.dialogs[3].InitialDir, Path("shows"));
    // Adding the same picture twice gives two lines, and the cancelled dialog at the end leaves
    // the project open.
    EXPECT_EQ(Lines(), (std::vector<std::string>{"demo0000.gif", "demo0000.gif"}));
}

TEST_F(Dialogs, EachUseOpensInItsOwnLastFolderAtTheNextRun)
{
    const std::string project = Project("shows/film.AVIprj"), picture = Picture("a.bmp"), copy = Path("copies/film.AVIprj"),
                      video = Path("videos/film.avi");
    // The folders must exist, because a remembered folder is offered only while it is there.
    std::filesystem::create_directories(Path("copies"));
    std::filesystem::create_directories(Path("videos"));
    TMainWindow& w = Start();
    script.Choose({project}).Choose({picture}).Choose({copy}).Choose({video});
    w.menu_Otevrit->trigger();
    w.menu_Snimek_Pridat->trigger();
    w.menu_UlozitJako->trigger();
    // The AVI use is run straight on the shared module, without a window command.
    SdilenePrvky->PrepareOpenDialog(TSdilenePrvky::AviFile);
    ASSERT_TRUE(SdilenePrvky->Execute(&w));
    ASSERT_EQ(w.ProjectFileName(), copy);
    ASSERT_TRUE(CloseAndDestroy());

    // The new module takes over the global pointer and has nothing in memory from the first one,
    // so the folders expected below must come from what was stored.
    TSdilenePrvky nextRun;
    TMainWindow& again = Start({copy});
    script.CancelDialog().CancelDialog().CancelDialog();
    again.menu_Otevrit->trigger();
    again.menu_UlozitJako->trigger();
    SdilenePrvky->PrepareOpenDialog(TSdilenePrvky::PictureFiles);
    EXPECT_FALSE(SdilenePrvky->Execute(&again));
    SdilenePrvky->PrepareOpenDialog(TSdilenePrvky::AviFile);
    // This use is only prepared and not executed, so it adds nothing to script.dialogs: four
    // dialogs from the first run and three from this one make seven.
    EXPECT_EQ(SdilenePrvky->OpenDialog.InitialDir, Path("videos"));
    ASSERT_EQ(script.dialogs.size(), 7u);
    EXPECT_EQ(script.dialogs[4].Title, "Select project...");
    // Opening and saving as keep separate folders: "shows" is where the project was opened and
    // "copies" is where it was saved, although this run started with the copy.
    EXPECT_EQ(script.dialogs[4].InitialDir, Path("shows"));
    EXPECT_TRUE(script.dialogs[5].Save);
    EXPECT_EQ(script.dialogs[5].InitialDir, Path("copies"));
    EXPECT_EQ(script.dialogs[6].Title, "Select pictures...");
    EXPECT_EQ(script.dialogs[6].InitialDir, Path("pictures"));

    // A remembered folder that has gone is not offered.
    std::filesystem::remove_all(Path("videos"));
    // Again a fresh module, so that the folder can only come from the stored settings.
    TSdilenePrvky laterRun;
    laterRun.PrepareOpenDialog(TSdilenePrvky::AviFile);
    EXPECT_EQ(laterRun.OpenDialog.InitialDir, "");
}

TEST(FileDialog, PlatformFiltersBecomeQtNameFilters)
{
    struct Case {
        std::string filter;
        std::vector<std::string> names;
    };
    // Each pair becomes one Qt filter whose last brackets do the matching. Letters turn into sets
    // of both cases, so *.BMP becomes *.[Bb][Mm][Pp], while digits and wildcards stay and *.*
    // becomes *. A description without its own brackets gets the patterns as written, and a
    // description with no pattern after it is dropped.
    const Case cases[] = {
        {"BMP files (*.BMP)|*.BMP", {"BMP files (*.BMP) (*.[Bb][Mm][Pp])"}},
        {"Graphics files |*.BMP;*.PCX", {"Graphics files (*.BMP *.PCX) (*.[Bb][Mm][Pp] *.[Pp][Cc][Xx])"}},
        {"All files (*.*)|*.*", {"All files (*.*) (*)"}},
        {"Project files (*.AVIprj)|*.AVIprj|All files (*.*)|*.*",
         {"Project files (*.AVIprj) (*.[Aa][Vv][Ii][Pp][Rr][Jj])", "All files (*.*) (*)"}},
        {"Frames 2 |frame_?2.*", {"Frames 2 (frame_?2.*) ([Ff][Rr][Aa][Mm][Ee]_?2.*)"}},
        {"", {}},
        {"dangling description", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QtNameFilters(c.filter), c.names) << c.filter;
}

TEST(FileDialog, AHookAnswersForTheDialogAndCancelLeavesTheFileName)
{
    TFileDialog dialog;
    dialog.FileName = "/before.bmp";
    // An empty optional from the hook means that the user cancelled.
    SetFileDialogHook([](const TFileDialog&) { return std::nullopt; });
    EXPECT_FALSE(ExecuteFileDialog(nullptr, dialog));
    EXPECT_EQ(dialog.FileName, "/before.bmp");
    SetFileDialogHook([](const TFileDialog&) { return std::vector<std::string>{"/a.bmp", "/b.bmp"}; });
    EXPECT_TRUE(ExecuteFileDialog(nullptr, dialog));
    // The hook outlives the dialog object, so it is emptied here; otherwise it would also answer
    // for the tests below that need the real dialog.
    SetFileDialogHook({});
    // With several files chosen, FileName is the first of them and Files holds them all.
    EXPECT_EQ(dialog.FileName, "/a.bmp");
    EXPECT_EQ(dialog.Files, (std::vector<std::string>{"/a.bmp", "/b.bmp"}));
}

// What the real dialog showed: the files listed, its title and its file type.
struct RealDialogView {
    QStringList shown;
    QString title, filter;
};

// Runs the real dialog on the offscreen platform: once it lists at least rows files (or after
// 3 s), notes what it shows, selects the files named by select and accepts.
RealDialogView RunRealDialog(TFileDialog& dialog, int rows, const QString& select)
{
    RealDialogView view;
    QTimer poll;
    int waited = 0;
    // ExecuteFileDialog blocks until the dialog closes, so this runs from the dialog's own event
    // loop, and the locals it captures by reference are still alive.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!box)
            return;
        // The object names used here belong to Qt's own widget dialog; a native dialog has no such
        // children to find.
        auto* list = box->findChild<QListView*>("listView");
        QAbstractItemModel* model = list ? list->model() : nullptr;
        QModelIndex root = list ? list->rootIndex() : QModelIndex();
        // Qt fills the file list in the background, so too few rows means try again. The count
        // rises only while the dialog is up and short of rows: 300 ticks of 10 ms make the 3 s.
        if (model && model->rowCount(root) < rows && ++waited < 300)
            return;
        // Stopped before accepting, so that no later tick notes the files a second time.
        poll.stop();
        view.title = box->windowTitle();
        if (auto* types = box->findChild<QComboBox*>("fileTypeCombo"))
            view.filter = types->currentText();
        for (int row = 0; model && row < model->rowCount(root); ++row)
            view.shown << model->index(row, 0, root).data().toString();
        box->selectFile(select);
        // Called by name because accept is protected in QFileDialog.
        QMetaObject::invokeMethod(box, "accept");
        // A selection the dialog does not take leaves it open: cancelled, so the test fails rather
        // than waits.
        QTimer::singleShot(1000, box, [box] { box->reject(); });
    });
    poll.start(10);
    EXPECT_TRUE(ExecuteFileDialog(nullptr, dialog));
    // Sorted by character code, capitals first, so that the result does not hang on the order in
    // the dialog.
    view.shown.sort();
    return view;
}

TEST(FileDialog, TheRealDialogMatchesPatternsWhateverTheLetterCaseAndReturnsTheChoice)
{
    Application();
    TempDir folder;
    for (const char* name : {"x.bmp", "Y.BMP", "z.Bmp", "notes.txt"})
        std::ofstream(folder / name) << "";
    TFileDialog dialog;
    dialog.Filter = "BMP files (*.BMP)|*.BMP|All files (*.*)|*.*";
    dialog.FilterIndex = 1;
    dialog.Options = ofAllowMultiSelect | ofFileMustExist;
    dialog.Title = "Select pictures...";
    // InitialDir stays empty, so the folder to list comes from this name.
    dialog.FileName = folder / "x.bmp";

    // Three rows are the three bitmaps; notes.txt must be filtered out. Several names are passed
    // in quotes, as they would be typed into the name field.
    const RealDialogView view = RunRealDialog(dialog, 3, "\"x.bmp\" \"z.Bmp\"");
    EXPECT_EQ(view.shown, (QStringList{"Y.BMP", "x.bmp", "z.Bmp"}));
    EXPECT_EQ(view.title, "Select pictures...");
    EXPECT_EQ(view.filter, "BMP files (*.BMP)");  // as written, without the patterns that do the matching
    EXPECT_EQ(dialog.Files, (std::vector<std::string>{folder / "x.bmp", folder / "z.Bmp"}));
    EXPECT_EQ(dialog.FileName, folder / "x.bmp");
}

TEST(FileDialog, ThePicturesGraphicsFilterShowsEveryReadTypeInAnyLetterCase)
{
    Application();
    TempHome home;
    TSdilenePrvky module;
    TempDir folder;
    // Covers each of the twelve extensions in the graphics filter, in mixed letter case.
    const QStringList pictures{"B.JPG", "a.jpg", "c.jpeg", "d.PNG", "e.webp", "f.WebP", "g.tif", "h.TIFF",
                               "i.heic", "j.HEIF", "k.bmp", "l.PCX", "m.Tga", "n.gif"};
    for (const QString& name : pictures)
        std::ofstream(folder / name.toStdString()) << "";
    // photo.jpg.txt has a picture extension in the middle of its name, so it would be listed if a
    // pattern did not have to match up to the end.
    for (const char* name : {"notes.txt", "photo.jpg.txt", "clip.avi"})
        std::ofstream(folder / name) << "";
    module.PrepareOpenDialog(TSdilenePrvky::PictureFiles);
    // Set after PrepareOpenDialog, which can empty the name when the use changes.
    module.OpenDialog.FileName = folder / "a.jpg";

    const RealDialogView view = RunRealDialog(module.OpenDialog, int(pictures.size()), "\"a.jpg\"");
    QStringList expected = pictures;
    expected.sort();
    EXPECT_EQ(view.shown, expected);
    EXPECT_EQ(view.filter, "Graphics files (*.BMP *.PCX *.TGA *.GIF *.JPG *.JPEG *.PNG *.WEBP *.TIF *.TIFF *.HEIC *.HEIF)");
    EXPECT_EQ(module.OpenDialog.Files, std::vector<std::string>{folder / "a.jpg"});
}

TEST(FileDialog, TheRealDialogOpensInTheInitialFolderUnlessTheNameHasOneAndTellsTheFolderChosen)
{
    Application();
    TempDir first, second;
    std::ofstream(second / "old.avi") << "";
    struct Case {
        std::string fileName;
        std::string folderShown;
        std::string nameShown;
    };
    // An empty or bare name opens the initial folder; a name with a folder opens that folder
    // instead, and the name field shows only the last part.
    const Case cases[] = {
        {"", first.Path(), ""},
        {"new.avi", first.Path(), "new.avi"},
        {second / "old.avi", second.Path(), "old.avi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        TFileDialog dialog;
        dialog.Filter = "AVI files (*.AVI)|*.AVI";
        dialog.InitialDir = first.Path();
        dialog.FileName = c.fileName;
        std::vector<std::string> told;
        dialog.FolderChosen = [&](const std::string& folder) { told.push_back(folder); };
        QString folder, name;
        // Fires once the dialog's event loop is running. What the dialog shows is read before
        // selectFile, which moves it to another folder.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            folder = box->directory().absolutePath();
            if (auto* edit = box->findChild<QLineEdit*>("fileNameEdit"))
                name = edit->text();
            // picked.avi does not exist, but this dialog is not given ofFileMustExist, so a new
            // name can be chosen.
            box->selectFile(QString::fromStdString(second / "picked.avi"));
            QMetaObject::invokeMethod(box, "accept");
        });
        ASSERT_TRUE(ExecuteFileDialog(nullptr, dialog));
        EXPECT_EQ(folder.toStdString(), c.folderShown);
        EXPECT_EQ(name.toStdString(), c.nameShown);
        // The folder of the choice replaces InitialDir and is reported exactly once, also in the
        // last case, where the dialog was already showing it.
        EXPECT_EQ(dialog.InitialDir, second.Path());
        EXPECT_EQ(told, std::vector<std::string>{second.Path()});
    }
}

TEST(ScreenPlacement, AWindowOffEveryScreenMovesOntoTheNearestOne)
{
    const QList<QRect> screens{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    struct Case {
        QRect window;
        QRect placed;
    };
    // A moved window is pushed just inside the screen edge: 1920 + 1280 - 600 = 2600 for the third
    // case and 1080 - 400 = 680 for the fifth. In the last case the centre (1950, 2050) is about
    // 971 from the first screen and 1026 from the second, although it lies straight below the
    // second.
    const Case cases[] = {
        {{100, 100, 600, 400}, {100, 100, 600, 400}},          // on the first screen
        {{3000, 900, 600, 400}, {3000, 900, 600, 400}},        // its top strip still on the second
        {{5000, 200, 600, 400}, {2600, 200, 600, 400}},        // right of the second screen
        {{-2000, -2000, 600, 400}, {0, 0, 600, 400}},          // above and left of the first
        {{200, 2000, 600, 400}, {200, 680, 600, 400}},         // below the first
        {{100, -390, 600, 400}, {100, 0, 600, 400}},           // only its bottom edge shows: grip unreachable
        {{-9000, 0, 4000, 3000}, {0, 0, 1920, 1080}},          // larger than the nearest screen
        {{1900, 2000, 100, 100}, {1820, 980, 100, 100}},       // nearest by its centre: the first screen
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeepReachable(c.window, screens), c.placed) << c.window.x() << "," << c.window.y();
    // With no screens to choose from, the window stays where it is.
    EXPECT_EQ(KeepReachable(QRect(5000, 5000, 10, 10), {}), QRect(5000, 5000, 10, 10));
}
