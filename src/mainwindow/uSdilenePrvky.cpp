#include "mainwindow/uSdilenePrvky.h"

TSdilenePrvky* SdilenePrvky = nullptr;

namespace {

struct DialogUse {
    const char* filter;
    int filterIndex;
    const char* defaultExt;
    unsigned options;
    const char* title;
};

const DialogUse uses[] = {
    {"Project files (*.AVIprj)|*.AVIprj|All files (*.*)|*.*", 1, ".AVIprj", ofHideReadOnly, "Select project..."},
    {"BMP files (*.BMP)|*.BMP|PCX files (*.PCX)|*.PCX|TGA files (*.TGA)|*.TGA|GIF files (*.GIF)|*.GIF|"
     "Graphics files |*.BMP;*.PCX;*.TGA;*.GIF|All files (*.*)|*.*",
     5, "", ofAllowMultiSelect | ofFileMustExist, "Select pictures..."},
    {"AVI files (*.AVI)|*.AVI|All files (*.*)|*.*", 0, "avi", ofHideReadOnly, "Select AVI filename..."},
};

}  // namespace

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
}
