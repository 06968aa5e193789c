/*
 * Lends readers the file their thread already holds under that name, or opens it afresh.
 */
#include "pictures/PictureFile.h"

#include "platform/Exception.h"

namespace {

thread_local const TPictureFileHold* heldPicture = nullptr;

} // namespace

TPictureFileHold::TPictureFileHold(const std::string& fileName)
    : fileName_(fileName), file_(fileName, OpenMode::ReadExisting)
{
    heldPicture = this;
}

TPictureFileHold::~TPictureFileHold()
{
    heldPicture = nullptr;
}

TFile OpenPictureFile(const std::string& fileName)
{
    // A hold whose file failed to open is passed over, leaving the open below to succeed or throw.
    if (heldPicture && heldPicture->file_.IsOpen() && heldPicture->fileName_ == fileName)
        return heldPicture->file_.Borrow();
    TFile file(fileName, OpenMode::ReadExisting);
    if (!file.IsOpen())
        throw Exception("Can't open file " + fileName);
    return file;
}
