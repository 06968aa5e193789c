#include "pictures/PictureFile.h"

#include "platform/Exception.h"

TFile OpenPictureFile(const std::string& fileName)
{
    TFile file(fileName, OpenMode::ReadExisting);
    if (!file.IsOpen())
        throw Exception("Can't open file " + fileName);
    return file;
}
