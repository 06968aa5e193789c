#include "avi/PictureReadAhead.h"

#include "pictures/LoadPicture.h"

#include <exception>

TPictureReadAhead::~TPictureReadAhead()
{
    if (loading_.valid())
        loading_.wait();
}

void TPictureReadAhead::Start(const std::string& fileName)
{
    loading_ = std::async(std::launch::async, [fileName]() -> TLoaded {
        try {
            return {LoadPicture(fileName), {}};
        } catch (const std::exception& e) {
            return {nullptr, e.what()};
        }
    });
}

TPictureReadAhead::TLoaded TPictureReadAhead::Take()
{
    return loading_.get();
}
