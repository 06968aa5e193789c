#pragma once
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include "TestSupport.h"

// What libjpeg writes into memory when write has set it up and handed it the frame's data.
template <class Write>
Bytes Compressed(Write write)
{
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* block = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &block, &size);
    write(info);
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes coded(block, block + size);
    std::free(block);
    return coded;
}
