#include "ReaderTestSupport.h"
#include "pictures/HeifPicture.h"
namespace {
}
