// The file dialogs: the shared open dialog's uses, the platform filter strings as Qt shows them,
// the real dialog's matching of patterns without regard to letter case, and placing a window
// where the user can reach it.
#include "test_MainWindowSupport.h"

#include "platform/qt/ScreenPlacement.h"

#include <QAbstractItemView>
#include <QFileDialog>
#include <QListView>
#include <QTest>
#include <QTimer>

TEST(SharedDialog, EachUseSetsItsFilterTitleAndOptionsAndKeepsTheFileName)
{
    struct Case {
        int use;
        std::string filter;
        int filterIndex;
        std::string defaultExt;
        unsigned options;
        std::string title;
    };
    const Case cases[] = {
        {0, "Project files (*.AVIprj)|*.AVIprj|All files (*.*)|*.*", 1, ".AVIprj", ofHideReadOnly, "Select project..."},
        {1,
         "BMP files (*.BMP)|*.BMP|PCX files (*.PCX)|*.PCX|TGA files (*.TGA)|*.TGA|GIF files (*.GIF)|*.GIF|"
         "Graphics files |*.BMP;*.PCX;*.TGA;*.GIF|All files (*.*)|*.*",
         5, "", ofAllowMultiSelect | ofFileMustExist, "Select pictures..."},
        {2, "AVI files (*.AVI)|*.AVI|All files (*.*)|*.*", 0, "avi", ofHideReadOnly, "Select AVI filename..."},
    };
    TSdilenePrvky module;
    EXPECT_EQ(SdilenePrvky, &module);
    module.OpenDialog.FileName = "/pictures/last.bmp";
    for (const Case& c : cases) {
        module.OpenDialog.Options = 0xFF;
        module.PrepareOpenDialog(c.use);
        EXPECT_EQ(module.OpenDialog.Filter, c.filter) << c.use;
        EXPECT_EQ(module.OpenDialog.FilterIndex, c.filterIndex) << c.use;
        EXPECT_EQ(module.OpenDialog.DefaultExt, c.defaultExt) << c.use;
        EXPECT_EQ(module.OpenDialog.Options, c.options) << c.use;
        EXPECT_EQ(module.OpenDialog.Title, c.title) << c.use;
        EXPECT_EQ(module.OpenDialog.FileName, "/pictures/last.bmp") << c.use;
    }
}

TEST(FileDialog, PlatformFiltersBecomeQtNameFilters)
{
    struct Case {
        std::string filter;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"BMP files (*.BMP)|*.BMP", {"BMP files (*.BMP)"}},
        {"Graphics files |*.BMP;*.PCX", {"Graphics files (*.BMP *.PCX)"}},
        {"All files (*.*)|*.*", {"All files (*)"}},
        {"Project files (*.AVIprj)|*.AVIprj|All files (*.*)|*.*", {"Project files (*.AVIprj)", "All files (*)"}},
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
    SetFileDialogHook([](const TFileDialog&) { return std::nullopt; });
    EXPECT_FALSE(ExecuteFileDialog(nullptr, dialog));
    EXPECT_EQ(dialog.FileName, "/before.bmp");
    SetFileDialogHook([](const TFileDialog&) { return std::vector<std::string>{"/a.bmp", "/b.bmp"}; });
    EXPECT_TRUE(ExecuteFileDialog(nullptr, dialog));
    SetFileDialogHook({});
    EXPECT_EQ(dialog.FileName, "/a.bmp");
    EXPECT_EQ(dialog.Files, (std::vector<std::string>{"/a.bmp", "/b.bmp"}));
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
    dialog.FileName = folder / "x.bmp";

    QStringList shown;
    QString title;
    QTimer poll;
    int waited = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!box)
            return;
        auto* list = box->findChild<QListView*>("listView");
        QAbstractItemModel* model = list ? list->model() : nullptr;
        QModelIndex root = list ? list->rootIndex() : QModelIndex();
        if (model && model->rowCount(root) < 3 && ++waited < 300)
            return;
        poll.stop();
        title = box->windowTitle();
        for (int row = 0; model && row < model->rowCount(root); ++row)
            shown << model->index(row, 0, root).data().toString();
        box->selectFile("\"x.bmp\" \"z.Bmp\"");
        QMetaObject::invokeMethod(box, "accept");
    });
    poll.start(10);
    ASSERT_TRUE(ExecuteFileDialog(nullptr, dialog));
    shown.sort();
    EXPECT_EQ(shown, (QStringList{"Y.BMP", "x.bmp", "z.Bmp"}));
    EXPECT_EQ(title, "Select pictures...");
    EXPECT_EQ(dialog.Files, (std::vector<std::string>{folder / "x.bmp", folder / "z.Bmp"}));
    EXPECT_EQ(dialog.FileName, folder / "x.bmp");
}

TEST(ScreenPlacement, AWindowOffEveryScreenMovesOntoTheNearestOne)
{
    const QList<QRect> screens{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    struct Case {
        QRect window;
        QRect placed;
    };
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
    EXPECT_EQ(KeepReachable(QRect(5000, 5000, 10, 10), {}), QRect(5000, 5000, 10, 10));
}
