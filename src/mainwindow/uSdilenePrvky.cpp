/*
 * Fills one shared dialog from a table row picked by the use number and ties it to a folder kept
 * per use in the registry. PrepareOpenDialog copies the row and, when the use has changed, clears
 * the name and calls RememberDialogFolder. That reads the starting folder at once, and installs a
 * callback that writes a folder back later.
 */
#include "mainwindow/uSdilenePrvky.h"

#include "registry/uRegisterKonst.h"

#include <filesystem>

TSdilenePrvky* SdilenePrvky = nullptr;

namespace {

struct DialogUse {
    const char* filter;
    int filterIndex;
    const char* defaultExt;
    unsigned options;
    const char* title;
    const char* folderValue;
};

// Indexed directly by TSdilenePrvky::Use, so the rows must keep the order of that enum.
const DialogUse uses[] = {
    {"Project files (*.AVIprj)|*.AVIprj|All files (*.*)|*.*", 1, ".AVIprj", ofHideReadOnly, "Select project...", "LastProjectFolder"},
    {"BMP files (*.BMP)|*.BMP|PCX files (*.PCX)|*.PCX|TGA files (*.TGA)|*.TGA|GIF files (*.GIF)|*.GIF|"
     "Graphics files |*.BMP;*.PCX;*.TGA;*.GIF;*.JPG;*.JPEG;*.PNG;*.WEBP;*.TIF;*.TIFF;*.HEIC;*.HEIF|All files (*.*)|*.*",
     5, "", ofAllowMultiSelect | ofFileMustExist, "Select pictures...", "LastPicturesFolder"},
    {"AVI files (*.AVI)|*.AVI|MP4 files (*.MP4)|*.MP4|MOV files (*.MOV)|*.MOV|MKV files (*.MKV)|*.MKV|"
     "WebM files (*.WEBM)|*.WEBM|All files (*.*)|*.*", 0, "avi", ofHideReadOnly, "Select AVI filename...", "LastAviFolder"},
};

std::string ReadFolder(const char* folderValue)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, ProgramKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    std::string folder = RegReadString(key, folderValue, "");
    RegCloseKey(key);
    std::error_code error;
    // The error_code overload does not throw: a folder that is gone or cannot be queried gives an
    // empty string, just as an unset value does.
    return !folder.empty() && std::filesystem::is_directory(folder, error) ? folder : std::string();
}

void WriteFolder(const char* folderValue, const std::string& folder)
{
    HKEY key = nullptr;
    if (RegCreateKeyA(HKEY_CURRENT_USER, ProgramKey, &key) != ERROR_SUCCESS)
        return;
    RegWriteString(key, folderValue, folder);
    RegCloseKey(key);
}

}  // namespace

void RememberDialogFolder(TFileDialog& dialog, const char* folderValue)
{
    if (std::string folder = ReadFolder(folderValue); !folder.empty())
        dialog.InitialDir = folder;
    // The lambda copies the pointer, not the text, so folderValue must outlive the callback; the
    // literals in uses do.
    dialog.FolderChosen = [folderValue](const std::string& folder) { WriteFolder(folderValue, folder); };
}

TSdilenePrvky::TSdilenePrvky()
{
    SdilenePrvky = this;
}

TSdilenePrvky::~TSdilenePrvky()
{
    if (SdilenePrvky == this)
        SdilenePrvky = nullptr;
}

void TSdilenePrvky::PrepareOpenDialog(int use)
{
    if (use < ProjectFile || use > AviFile)
        return;
    const DialogUse& chosen = uses[use];
    OpenDialog.Save = false;
    OpenDialog.Filter = chosen.filter;
    OpenDialog.FilterIndex = chosen.filterIndex;
    OpenDialog.DefaultExt = chosen.defaultExt;
    OpenDialog.Options = chosen.options;
    OpenDialog.Title = chosen.title;
    // use_ starts at -1, so the first valid call always enters here.
    if (use != use_) {
        // The folder stays; the name goes.
        if (OpenDialog.FileName.find('/') != std::string::npos)
            OpenDialog.InitialDir = std::filesystem::path(OpenDialog.FileName).parent_path().string();
        OpenDialog.FileName.clear();
        // Must follow the InitialDir assignment above, so that a remembered folder overrides the
        // one taken from the file name.
        RememberDialogFolder(OpenDialog, chosen.folderValue);
        use_ = use;
    }
}
