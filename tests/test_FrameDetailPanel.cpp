// The frame detail panel: the selected frames in the edit and the check box, the editing state,
// Save and Cancel changes, Browse, and the preview with its built-in pictures and error box.
#include "test_MainWindowSupport.h"

#include "pictures/BuiltInPictures.h"
#include "platform/gdi/BitmapRgb.h"
#include "mainwindow/FrameCountBox.h"
#include "project/FrameSelection.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>

#include <sys/stat.h>

namespace {

using Names = std::vector<std::string>;

const std::string bmp8 = Fixture("bmp/magick_v3_8bit.bmp");
const std::string gif = Fixture("gif/ffmpeg_local_palette.gif");

class Panel : public MainWindowTest {
protected:
    // A window with a project of these frames, each "path" with stretch set, or "path:0" without.
    TMainWindow& WithFrames(const Names& frames)
    {
        project = Path("film.AVIprj");
        WriteProjectHeader(project, NewProjectHeader());
        for (std::size_t i = 0; i < frames.size(); ++i) {
            FrameRecord record = NewFrameRecord();
            std::string path = frames[i];
            if (path.ends_with(":0")) {
                path.resize(path.size() - 2);
                record.Stretch = 0;
            }
            SetTextField(record.PictureFileName, path);
            WriteFrameRecord(project, std::int32_t(i), record);
        }
        return Start({project});
    }
    // A file of these bytes in the home folder.
    std::string File(const std::string& name, const Bytes& bytes) const
    {
        WriteBytes(Path(name), bytes);
        return Path(name);
    }
    std::string Fifo(const std::string& name) const
    {
        EXPECT_EQ(::mkfifo(Path(name).c_str(), 0600), 0);
        return Path(name);
    }
    std::string Copy(const std::string& from, const std::string& name) const
    {
        std::filesystem::copy_file(from, Path(name), std::filesystem::copy_options::overwrite_existing);
        return Path(name);
    }
    // The working copy's frames as "path:stretch".
    Names Records() const
    {
        Names records;
        FrameRecord record;
        for (std::int32_t i = 0; ReadFrameRecord(window->WorkingCopyFileName(), i, record); ++i)
            records.push_back(TextField(record.PictureFileName) + ":" + std::to_string(record.Stretch));
        return records;
    }
    // A window with a project of frames of bmp8, placed and held as given.
    TMainWindow& WithSettings(const std::vector<std::pair<Placement, std::int32_t>>& frames)
    {
        project = Path("film.AVIprj");
        WriteProjectHeader(project, NewProjectHeader());
        for (std::size_t i = 0; i < frames.size(); ++i) {
            FrameRecord record = NewFrameRecord();
            SetTextField(record.PictureFileName, bmp8);
            SetPlacement(record, frames[i].first);
            SetHoldFrames(record, frames[i].second);
            WriteFrameRecord(project, std::int32_t(i), record);
        }
        return Start({project});
    }
    // The working copy's frames as "placement:hold": T top-left, S stretch, F fit.
    Names Settings() const
    {
        Names settings;
        FrameRecord record;
        for (std::int32_t i = 0; ReadFrameRecord(window->WorkingCopyFileName(), i, record); ++i)
            settings.push_back(std::string(1, "TSF"[int(PlacementOf(record))]) + ":" + std::to_string(HoldFrames(record)));
        return settings;
    }
    // The panel's placement boxes and frames as "stretch keep-aspect(enabled or -) frames".
    std::string ShownSettings() const
    {
        auto state = [](const QCheckBox* box) { return std::string(1, "0?1"[int(box->checkState())]); };
        return state(window->ch_StretchPicture) + " " + state(window->ch_KeepAspectRatio) +
               (window->ch_KeepAspectRatio->isEnabled() ? "" : "-") + " " + window->ud_Frames->text().toStdString();
    }
    void TypeFrames(const QString& text)
    {
        window->ud_Frames->selectAll();
        QTest::keyClick(window->ud_Frames, Qt::Key_Delete);
        QTest::keyClicks(window->ud_Frames, text);
    }
    std::string EditText() const { return window->ed_PictFileName->text().toStdString(); }
    std::string SizeLabel() const { return window->lb_RozmerySnimku->text().toStdString(); }
    void Type(const QString& text)
    {
        window->ed_PictFileName->selectAll();
        QTest::keyClick(window->ed_PictFileName, Qt::Key_Delete);
        QTest::keyClicks(window->ed_PictFileName, text);
    }
    // What the preview shows, as the screen gets it.
    QImage Shown() const { return window->Image_Preview->grab().toImage().convertToFormat(QImage::Format_RGB888); }
    // Whether the preview holds the built-in picture of that name.
    bool ShowsBuiltIn(const char* name) const
    {
        TBitmap builtIn;
        LoadBuiltInPicture(name, builtIn);
        return window->Image_Preview->isVisible() && RgbOf(Shown()) == BitmapRgb(builtIn);
    }
    static RgbImage RgbOf(const QImage& image)
    {
        RgbImage rgb{image.width(), image.height(), {}};
        for (int y = 0; y < image.height(); ++y)
            rgb.pixels.insert(rgb.pixels.end(), image.constScanLine(y), image.constScanLine(y) + 3 * image.width());
        return rgb;
    }

    std::string project;
};

}  // namespace

TEST_F(Panel, OneFrameShowsItsRecordAndItsPictureInItsOwnColours)
{
    TMainWindow& w = WithFrames({bmp8 + ":0", gif});
    Select({0, 1});  // the box may be greyed while both are selected, and no longer after
    Select({0});
    EXPECT_EQ(EditText(), bmp8);
    EXPECT_FALSE(w.ch_StretchPicture->isTristate());
    EXPECT_EQ(w.ch_StretchPicture->checkState(), Qt::Unchecked);
    RgbImage expected = ReadPpm(bmp8 + ".ppm");
    EXPECT_EQ(SizeLabel(), SizeText(expected.width, expected.height));
    EXPECT_EQ(RgbOf(Shown()), expected);  // an 8-bit picture, through its palette
    EXPECT_FALSE(w.Editing);

    Select({1});
    EXPECT_EQ(EditText(), gif);
    EXPECT_EQ(w.ch_StretchPicture->checkState(), Qt::Checked);
    EXPECT_EQ(RgbOf(Shown()), ReadPpm(gif + ".ppm"));
    EXPECT_TRUE(script.boxes.empty());
}

TEST_F(Panel, WhatThePreviewShowsForAFrame)
{
    Bytes truncated = {'B', 'M'};
    truncated.resize(14);
    struct Case {
        const char* name;
        std::string picture;
        const char* builtIn;        // nullptr: the picture itself
        std::string error;          // the reader's message in the error box, "" for none
        std::string ppm;            // the pixels of the picture itself
    };
    const Case cases[] = {
        {"BmpNameHoldingGifDataPreviewsAsGif", Copy(gif, "really-a-gif.bmp"), nullptr, "", gif + ".ppm"},
        {"MissingFile", Path("missing.bmp"), "FileNotFound", "", ""},
        {"NoReaderClaimsTheFile", File("notes.txt", {'h', 'i'}), "BadFormat", "", ""},
        {"ReaderFails", File("truncated.bmp", truncated), "BadFormat", "Can't read file info " + Path("truncated.bmp"), ""},
        // Opening a FIFO would wait for a writer; the preview says it cannot open it instead.
        {"FifoIsRefusedNotWaitedOn", Fifo("pipe.bmp"), "BadFormat", "Can't open file " + Path("pipe.bmp"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script.boxes.clear();
        WithFrames({bmp8, c.picture});
        if (!c.error.empty())
            script.Answer(IDOK);
        Select({1});
        if (c.builtIn) {
            EXPECT_TRUE(ShowsBuiltIn(c.builtIn));
            EXPECT_EQ(SizeLabel(), "none");
        } else {
            RgbImage expected = ReadPpm(c.ppm);
            EXPECT_EQ(RgbOf(Shown()), expected);
            EXPECT_EQ(SizeLabel(), SizeText(expected.width, expected.height));
        }
        if (c.error.empty()) {
            EXPECT_TRUE(script.boxes.empty());
        } else {
            ASSERT_EQ(script.boxes.size(), 1u);
            EXPECT_EQ(script.boxes[0].text,
                      "Error reading:: \r\n" + c.error + "\r\nPlease, correct error or remove picture from project!");
            EXPECT_EQ(script.boxes[0].caption, "Error");
            EXPECT_EQ(script.boxes[0].flags, MB_OK | MB_ICONERROR);
        }
        EXPECT_EQ(window->Snimky->count(), 2);  // the frame stays in the project
    }
}

TEST_F(Panel, SeveralFramesShowTheirCommonValuesOrTheMarkers)
{
    struct Case {
        const char* name;
        Names frames;
        std::string edit;
        Qt::CheckState box;
        bool multiSelectPicture;
    };
    const std::string other = Copy(bmp8, "other.bmp");
    std::string upper = Path("PICTURE.BMP"), lower = Path("picture.bmp");
    Copy(bmp8, "PICTURE.BMP");
    const Case cases[] = {
        {"DifferentNamesAndFlags", {bmp8, other + ":0"}, "  ", Qt::PartiallyChecked, true},
        {"NamesInOtherLetterCaseAreOtherFiles", {upper, lower}, "  ", Qt::Checked, true},
        {"SameNameDifferentFlags", {bmp8, bmp8 + ":0", bmp8}, bmp8, Qt::PartiallyChecked, false},
        {"DifferentNamesSameFlag", {bmp8 + ":0", other + ":0"}, "  ", Qt::Unchecked, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMainWindow& w = WithFrames(c.frames);
        std::vector<int> all;
        for (std::size_t i = 0; i < c.frames.size(); ++i)
            all.push_back(int(i));
        Select(all);
        EXPECT_EQ(EditText(), c.edit);
        EXPECT_TRUE(w.ch_StretchPicture->isTristate());
        EXPECT_EQ(w.ch_StretchPicture->checkState(), c.box);
        EXPECT_EQ(ShowsBuiltIn("MultySelect"), c.multiSelectPicture);
        EXPECT_FALSE(w.Editing);
    }
    EXPECT_TRUE(script.boxes.empty());
}

TEST_F(Panel, SaveChangesWithSeveralFramesSelected)
{
    const std::string other = Copy(bmp8, "other.bmp"), renamed = Copy(gif, "renamed.gif");
    struct Case {
        const char* name;
        std::function<void()> edit;
        Names records;
        Names lines;
    };
    const Case cases[] = {
        {"UntouchedKeepsEveryNameAndFlag", [] {}, {bmp8 + ":1", other + ":0", bmp8 + ":1"},
         {"magick_v3_8bit.bmp", "other.bmp", "magick_v3_8bit.bmp"}},
        {"TypedNameGoesToAllAndTheGreyedBoxKeepsEachFlag", [&] { Type(QString::fromStdString(renamed)); },
         {renamed + ":1", renamed + ":0", bmp8 + ":1"}, {"renamed.gif", "renamed.gif", "magick_v3_8bit.bmp"}},
        {"CheckingTheGreyedBoxSetsAll", [this] { window->ch_StretchPicture->click(); },
         {bmp8 + ":1", other + ":1", bmp8 + ":1"}, {"magick_v3_8bit.bmp", "other.bmp", "magick_v3_8bit.bmp"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMainWindow& w = WithFrames({bmp8, other + ":0", bmp8});
        Select({0, 1});
        c.edit();
        w.SetEditing(true);  // for the untouched case; the others are editing already
        ASSERT_TRUE(w.Editing);
        EXPECT_FALSE(w.Snimky->isEnabled());
        EXPECT_TRUE(w.bt_UlozitZmeny->font().bold());
        QTest::mouseClick(w.bt_UlozitZmeny, Qt::LeftButton);
        EXPECT_EQ(Records(), c.records);
        EXPECT_EQ(Lines(), c.lines);
        EXPECT_FALSE(w.Editing);
        EXPECT_TRUE(w.Snimky->isEnabled());
        EXPECT_FALSE(w.bt_UlozitZmeny->font().bold());
        EXPECT_TRUE(w.ProjectChanged());
    }
    EXPECT_TRUE(script.boxes.empty());
}

// Keep aspect ratio stands under the stretch box and means something only while the pictures are
// stretched; with several frames selected both boxes and the frames show what the frames share,
// or their mixed state.
TEST_F(Panel, PlacementAndFramesShowWhatTheSelectedFramesHold)
{
    struct Case {
        const char* name;
        std::vector<std::pair<Placement, std::int32_t>> frames;
        std::vector<int> selected;
        std::string shown;
    };
    const Case cases[] = {
        {"Stretched", {{Placement::Stretch, 1}}, {0}, "1 0 1"},
        {"Fitted and held", {{Placement::Fit, 25}}, {0}, "1 1 25"},
        {"TopLeft", {{Placement::TopLeft, 3}}, {0}, "0 0- 3"},
        {"SameForAll", {{Placement::Fit, 4}, {Placement::Fit, 4}}, {0, 1}, "1 1 4"},
        {"MixedAspect", {{Placement::Fit, 4}, {Placement::Stretch, 4}}, {0, 1}, "1 ? 4"},
        {"MixedHolds", {{Placement::Stretch, 4}, {Placement::Stretch, 1}}, {0, 1}, "1 0 mixed"},
        {"MixedStretch", {{Placement::Fit, 2}, {Placement::TopLeft, 2}, {Placement::Fit, 7}}, {0, 1, 2}, "? ?- mixed"},
        {"OneOfTheMixedAlone", {{Placement::Fit, 2}, {Placement::TopLeft, 7}}, {1}, "0 0- 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMainWindow& w = WithSettings(c.frames);
        Select(c.selected);
        EXPECT_EQ(ShownSettings(), c.shown);
        EXPECT_EQ(w.ch_KeepAspectRatio->isTristate(), c.selected.size() > 1);
        EXPECT_FALSE(w.Editing);
    }
    // Clicking the stretch box enables and disables Keep aspect ratio as it goes.
    TMainWindow& w = WithSettings({{Placement::TopLeft, 1}});
    Select({0});
    w.ch_StretchPicture->click();
    EXPECT_TRUE(w.Editing);
    EXPECT_TRUE(w.ch_KeepAspectRatio->isEnabled());
    w.ch_StretchPicture->click();
    EXPECT_FALSE(w.ch_KeepAspectRatio->isEnabled());
    w.bt_ZrusitZmenyClick();
    EXPECT_TRUE(script.boxes.empty());
}

TEST_F(Panel, SaveAndCancelOfPlacementAndFrames)
{
    struct Case {
        const char* name;
        std::vector<int> selected;
        std::function<void()> edit;
        Names saved;
    };
    const Case cases[] = {
        {"KeepAspectChecked", {0}, [this] { window->ch_KeepAspectRatio->click(); }, {"F:1", "T:3", "F:3"}},
        {"FramesTyped", {0}, [this] { TypeFrames("12"); }, {"S:12", "T:3", "F:3"}},
        {"FramesStepped", {0}, [this] { QTest::keyClick(window->ud_Frames, Qt::Key_Up); }, {"S:2", "T:3", "F:3"}},
        {"StretchClearedDropsTheAspect", {2}, [this] { window->ch_StretchPicture->click(); }, {"S:1", "T:3", "T:3"}},
        {"UntouchedMixedKeepsEach", {0, 1, 2}, [this] { window->SetEditing(true); }, {"S:1", "T:3", "F:3"}},
        {"FramesGoToAllMixedBoxesKeepEach", {0, 1, 2}, [this] { TypeFrames("40"); }, {"S:40", "T:40", "F:40"}},
        {"AspectCheckedForStretchedOnes", {0, 2}, [this] { window->ch_KeepAspectRatio->click(); }, {"F:1", "T:3", "F:3"}},
        {"StretchCheckedForAllKeepsMixedAspect", {0, 1, 2}, [this] { window->ch_StretchPicture->click(); }, {"S:1", "S:3", "F:3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMainWindow& w = WithSettings({{Placement::Stretch, 1}, {Placement::TopLeft, 3}, {Placement::Fit, 3}});
        Select(c.selected);
        const std::string shown = ShownSettings();
        c.edit();
        ASSERT_TRUE(w.Editing);
        EXPECT_FALSE(w.Snimky->isEnabled());
        w.bt_ZrusitZmenyClick();
        EXPECT_FALSE(w.Editing);
        EXPECT_EQ(ShownSettings(), shown);
        EXPECT_EQ(Settings(), (Names{"S:1", "T:3", "F:3"}));
        c.edit();
        QTest::mouseClick(w.bt_UlozitZmeny, Qt::LeftButton);
        EXPECT_FALSE(w.Editing);
        EXPECT_EQ(Settings(), c.saved);
        EXPECT_TRUE(w.ProjectChanged());
    }
    EXPECT_TRUE(script.boxes.empty());
}

// A count that is no whole number from 1 to 100000, as it stands in the box or as the box put
// its last value back for it, is refused with a message naming the field and the range; nothing
// is written and the edit stays.
TEST_F(Panel, FramesOutOfRangeOrNotANumberAreRefused)
{
    for (const char* typed : {"0", "-4", "100001", "five", "3x", ""}) {
        for (bool confirmed : {false, true}) {
            SCOPED_TRACE(std::string(typed) + (confirmed ? " confirmed with Return" : " as typed"));
            TMainWindow& w = WithSettings({{Placement::Stretch, 2}, {Placement::Stretch, 3}});
            Select({0});
            TypeFrames(typed);
            if (confirmed)
                QTest::keyClick(w.ud_Frames, Qt::Key_Return);
            ASSERT_TRUE(w.Editing);
            script.Answer(IDOK);
            w.bt_UlozitZmenyClick();
            ASSERT_EQ(script.boxes.size(), 1u);
            EXPECT_EQ(script.boxes[0].caption, "Error");
            EXPECT_EQ(script.boxes[0].text, "Frames: takes a whole number from 1 to 100000, not '" + std::string(typed) + "'");
            EXPECT_EQ(Settings(), (Names{"S:2", "S:3"}));
            EXPECT_TRUE(w.Editing);
            // Typed again, a good count is taken.
            TypeFrames("9");
            w.bt_UlozitZmenyClick();
            EXPECT_EQ(Settings(), (Names{"S:9", "S:3"}));
            EXPECT_FALSE(w.Editing);
            script.boxes.clear();
        }
    }
}

// Add pictures places new pictures as the placement saved last (the setting "AddPlacement"),
// stretched while none was saved.
TEST_F(Panel, AddedPicturesTakeTheLastPlacementSaved)
{
    TMainWindow& w = WithSettings({{Placement::Stretch, 1}});
    w.AddPictures({bmp8});
    Select({0});
    w.ch_KeepAspectRatio->click();
    w.bt_UlozitZmenyClick();
    w.AddPictures({gif});
    Select({1});
    w.ch_StretchPicture->click();
    w.bt_UlozitZmenyClick();
    w.AddPictures({bmp8});
    EXPECT_EQ(Settings(), (Names{"F:1", "T:1", "F:1", "T:1"}));

    // A mixed choice saved is no choice: the last one stays.
    Select({0, 1});
    TypeFrames("5");
    w.bt_UlozitZmenyClick();
    w.AddPictures({gif});
    EXPECT_EQ(Settings(), (Names{"F:5", "T:5", "F:1", "T:1", "T:1"}));

    // Another start reads it back.
    Start({project});
    window->AddPictures({gif});
    EXPECT_EQ(Settings().back(), "T:1");
    EXPECT_TRUE(script.boxes.empty());
}

// A project whose frames hold values this version did not write says so once as it opens, and
// shows those frames as stretched, one frame each.
TEST_F(Panel, UnknownFrameValuesAreSaidOnceWhenTheProjectOpens)
{
    project = Path("odd.AVIprj");
    WriteProjectHeader(project, NewProjectHeader());
    for (std::int32_t i = 0; i < 3; ++i) {
        FrameRecord record = NewFrameRecord();
        SetTextField(record.PictureFileName, bmp8);
        SetFitByte(record, 3);
        SetStoredHold(record, 0xFFFF0000);
        WriteFrameRecord(project, i, record);
    }
    script.Answer(IDOK);
    TMainWindow& w = Start({project});
    ASSERT_EQ(script.boxes.size(), 1u);
    EXPECT_EQ(script.boxes[0].caption, "Warning");
    EXPECT_EQ(script.boxes[0].text.substr(0, 38), "3 frames of this project (the first is");
    Select({0});
    EXPECT_EQ(ShownSettings(), "1 0 1");
    EXPECT_FALSE(w.Editing);
}

TEST_F(Panel, FramesWhoseNamesDifferInLetterCaseKeepTheirNamesWhenTheFlagIsSaved)
{
    const std::string upper = Copy(bmp8, "PICTURE.BMP"), lower = Copy(gif, "picture.bmp");
    TMainWindow& w = WithFrames({upper, lower + ":0"});
    Select({0, 1});
    w.ch_StretchPicture->click();
    ASSERT_EQ(w.ch_StretchPicture->checkState(), Qt::Checked);
    w.bt_UlozitZmenyClick();
    EXPECT_EQ(Records(), (Names{upper + ":1", lower + ":1"}));
    EXPECT_EQ(Lines(), (Names{"PICTURE.BMP", "picture.bmp"}));
    EXPECT_TRUE(script.boxes.empty());
}

TEST_F(Panel, SaveChangesOfOneFrameUpdatesItsLineAndPreview)
{
    TMainWindow& w = WithFrames({bmp8, bmp8});
    Select({1});
    const std::string renamed = Copy(gif, "new name.gif");
    Type(QString::fromStdString(renamed));
    EXPECT_TRUE(w.Editing);
    EXPECT_EQ(RgbOf(Shown()), ReadPpm(gif + ".ppm"));  // previewed as soon as it names a file
    w.ch_StretchPicture->click();
    w.bt_UlozitZmenyClick();
    EXPECT_EQ(Records(), (Names{bmp8 + ":1", renamed + ":0"}));
    EXPECT_EQ(Lines(), (Names{"magick_v3_8bit.bmp", "new name.gif"}));

    // An emptied name hides the image once saved.
    Type("");
    EXPECT_TRUE(w.Editing);
    w.bt_UlozitZmenyClick();
    EXPECT_EQ(Lines(), (Names{"magick_v3_8bit.bmp", ""}));
    EXPECT_FALSE(w.Image_Preview->isVisible());
    EXPECT_EQ(SizeLabel(), "none");
    EXPECT_TRUE(script.boxes.empty());
}

TEST_F(Panel, CancelChangesShowsTheStoredValuesAgain)
{
    TMainWindow& w = WithFrames({bmp8 + ":0"});
    Select({0});
    Type("/somewhere/else.bmp");
    w.ch_StretchPicture->click();
    QTest::mouseClick(w.bt_ZrusitZmeny, Qt::LeftButton);
    EXPECT_FALSE(w.Editing);
    EXPECT_EQ(EditText(), bmp8);
    EXPECT_EQ(w.ch_StretchPicture->checkState(), Qt::Unchecked);
    EXPECT_EQ(Records(), Names{bmp8 + ":0"});
}

TEST_F(Panel, TypingWithoutASelectionNeverEntersEditing)
{
    TMainWindow& w = WithFrames({bmp8});
    Select({});
    EXPECT_EQ(EditText(), "");
    Type(QString::fromStdString(gif));
    EXPECT_FALSE(w.Editing);
    EXPECT_TRUE(w.menu_Novy->isEnabled());
    EXPECT_EQ(RgbOf(Shown()), ReadPpm(gif + ".ppm"));  // still previews the file it names
    w.bt_UlozitZmenyClick();                            // and nothing is written
    EXPECT_EQ(Records(), Names{bmp8 + ":1"});
}

TEST_F(Panel, BrowsePicksOnePictureIntoTheEdit)
{
    TMainWindow& w = WithFrames({bmp8});
    Select({});
    w.Button2Click();  // no line selected: no dialog
    EXPECT_TRUE(script.dialogs.empty());

    Select({0});
    script.Choose({gif});
    QTest::mouseClick(w.Button2, Qt::LeftButton);
    ASSERT_EQ(script.dialogs.size(), 1u);
    EXPECT_EQ(script.dialogs[0].FileName, bmp8);
    EXPECT_EQ(script.dialogs[0].Options & ofAllowMultiSelect, 0u);
    EXPECT_EQ(script.dialogs[0].Filter,
              "BMP files (*.BMP)|*.BMP|PCX files (*.PCX)|*.PCX|TGA files (*.TGA)|*.TGA|GIF files (*.GIF)|*.GIF|"
              "Graphics files |*.BMP;*.PCX;*.TGA;*.GIF;*.JPG;*.JPEG;*.PNG;*.WEBP;*.TIF;*.TIFF;*.HEIC;*.HEIF|All files (*.*)|*.*");
    EXPECT_EQ(EditText(), gif);
    EXPECT_TRUE(w.Editing);
    EXPECT_EQ(RgbOf(Shown()), ReadPpm(gif + ".ppm"));

    script.CancelDialog();
    w.Button2Click();
    EXPECT_EQ(EditText(), gif);  // a cancelled dialog changes nothing
}

TEST_F(Panel, NameTooLongForARecordIsRefusedWithAMessage)
{
    TMainWindow& w = WithFrames({bmp8, bmp8});
    Select({0, 1});
    const std::string longName = "/" + std::string(MaxTextLength, 'n');
    Type(QString::fromStdString(longName));
    script.Answer(IDOK);
    w.bt_UlozitZmenyClick();
    ASSERT_EQ(script.boxes.size(), 1u);
    EXPECT_EQ(script.boxes[0].caption, "Error");
    EXPECT_NE(script.boxes[0].text.find("longer than 260 bytes"), std::string::npos) << script.boxes[0].text;
    EXPECT_EQ(Records(), (Names{bmp8 + ":1", bmp8 + ":1"}));
    EXPECT_TRUE(w.Editing);  // the edit stays, to be corrected or cancelled
    w.bt_ZrusitZmenyClick();
}

TEST_F(Panel, ANameThatIsNotTextKeepsItsBytes)
{
    const std::string odd = Path("caf\xE9.bmp");  // Latin-1, not UTF-8
    std::filesystem::copy_file(bmp8, odd);
    TMainWindow& w = WithFrames({odd});
    Select({0});
    EXPECT_EQ(RgbOf(Shown()), ReadPpm(bmp8 + ".ppm"));
    w.ch_StretchPicture->click();
    w.bt_UlozitZmenyClick();
    EXPECT_EQ(Records(), Names{odd + ":0"});
}

// The warning's wording is checked with the other close questions; here the edit is the user's.
TEST_F(Panel, ClosingWhileEditingIsRefusedAndSaveChangesGetsTheFocus)
{
    TMainWindow& w = WithFrames({bmp8});
    QApplication::setActiveWindow(&w);
    Select({0});
    Type("/x.bmp");
    script.Answer(IDOK);
    EXPECT_FALSE(w.close());
    ASSERT_EQ(script.boxes.size(), 1u);
    EXPECT_EQ(script.boxes[0].caption, "Warning");
    EXPECT_TRUE(w.bt_UlozitZmeny->hasFocus());
    EXPECT_EQ(Records(), Names{bmp8 + ":1"});
    w.bt_ZrusitZmenyClick();
    EXPECT_TRUE(CloseAndDestroy());
}

TEST_F(Panel, ADroppedProjectEndsThePendingEdit)
{
    TMainWindow& w = WithFrames({bmp8});
    const std::string second = Path("second.AVIprj");
    std::filesystem::copy_file(project, second);
    Select({0});
    Type("/x.bmp");
    ASSERT_TRUE(w.Editing);
    w.HandleDropFiles({second});
    EXPECT_FALSE(w.Editing);
    EXPECT_TRUE(w.Snimky->isEnabled());
    EXPECT_EQ(w.ProjectFileName(), second);
}

TEST_F(Panel, DroppedPicturesOfTodaysTypesJoinTheListAndShowOverBlack)
{
    // The drop takes any file; the readers of JPEG, PNG, WebP, TIFF and HEIC are other modules, so
    // the picture shown is a 32-bit BMP with alpha, and the other names stand for files the list
    // takes without reading them.
    Bytes photo{'B', 'M'};
    for (std::uint32_t field : {14u + 108u + 8u, 0u, 14u + 108u, 108u, 2u, 1u})
        PutU32(photo, field);
    PutU16(photo, 1);
    PutU16(photo, 32);
    for (std::uint32_t field : {3u, 8u, 0u, 0u, 0u, 0u, 0xFF0000u, 0xFF00u, 0xFFu, 0xFF000000u})
        PutU32(photo, field);
    photo.resize(14 + 108);
    photo.insert(photo.end(), {50, 100, 200, 128, 255, 0, 0, 255});  // blue, green, red, alpha

    TMainWindow& w = WithFrames({bmp8});
    w.HandleDropFiles({File("shot.JPG", {}), File("render.png", {}), File("web.WebP", {}), File("scan.tiff", {}),
                       File("phone.HEIC", {}), File("photo.bmp", photo)});
    Names expected{bmp8 + ":1"};
    for (const char* name : {"phone.HEIC", "photo.bmp", "render.png", "scan.tiff", "shot.JPG", "web.WebP"})  // sorted by name
        expected.push_back(Path(name) + ":1");
    EXPECT_EQ(Records(), expected);
    EXPECT_EQ(w.Snimky->count(), 7);
    Select({2});
    EXPECT_EQ(RgbOf(Shown()), (RgbImage{2, 1, {100, 50, 25, 0, 0, 255}}));
    EXPECT_EQ(SizeLabel(), SizeText(2, 1));
    EXPECT_TRUE(script.boxes.empty());
}

// Each pixel's colour says where it is, so a part painted from the wrong place shows.
QRgb PixelOfLarge(int x, int y)
{
    return qRgb(x & 255, y & 255, (x >> 8) * 16 + (y >> 8));
}

TEST_F(Panel, ALargePictureScrollsAndEveryPartShowsItsOwnPixels)
{
    const int width = 1600, height = 1200;
    Bytes large = {'B', 'M'};
    const std::uint32_t pixels = width * 3 * height;  // rows of 4800 bytes need no padding
    for (std::uint32_t field : {54 + pixels, 0u, 54u, 40u, std::uint32_t(width), std::uint32_t(height)})
        PutU32(large, field);
    PutU16(large, 1);
    PutU16(large, 24);
    for (int i = 0; i < 6; ++i)
        PutU32(large, 0);
    for (int y = height - 1; y >= 0; --y)  // bottom row first
        for (int x = 0; x < width; ++x)
            large.insert(large.end(), {std::uint8_t(qBlue(PixelOfLarge(x, y))), std::uint8_t(qGreen(PixelOfLarge(x, y))),
                                       std::uint8_t(qRed(PixelOfLarge(x, y)))});
    WriteBytes(Path("large.bmp"), large);

    TMainWindow& w = WithFrames({Path("large.bmp")});
    Select({0});
    EXPECT_EQ(SizeLabel(), "1600 x 1200");
    EXPECT_EQ(w.Image_Preview->size(), QSize(width, height));
    QScrollBar* across = w.ScrollBox_Picture->horizontalScrollBar();
    QScrollBar* down = w.ScrollBox_Picture->verticalScrollBar();
    ASSERT_GT(across->maximum(), 0);
    ASSERT_GT(down->maximum(), 0);
    for (QPoint scrolled : {QPoint(0, 0), QPoint(900, 700), QPoint(across->maximum(), down->maximum())}) {
        across->setValue(scrolled.x());
        down->setValue(scrolled.y());
        const QImage view = w.ScrollBox_Picture->viewport()->grab().toImage();
        const QPoint origin = w.Image_Preview->mapFrom(w.ScrollBox_Picture->viewport(), QPoint(0, 0));
        for (QPoint at : {QPoint(0, 0), QPoint(view.width() - 1, view.height() - 1), QPoint(37, 211)})
            EXPECT_EQ(view.pixel(at) & 0xFFFFFF, PixelOfLarge(origin.x() + at.x(), origin.y() + at.y()) & 0xFFFFFF)
                << "scrolled to " << scrolled.x() << "," << scrolled.y() << ", pixel " << at.x() << "," << at.y();
    }
}
