#pragma once

// The least size a caller needs of a picture. A picture that is only going to be shrunk onto a
// frame of this size may be decoded smaller by a reader that can scale as it decodes (JPEG's DCT
// scaling and the like), never below this in either dimension; the stretch onto the frame then
// does the rest. The default, zero, asks for the picture at its own size, which is what every
// reader that cannot scale gives anyway.
struct TPictureSizeNeed {
    int Width = 0;
    int Height = 0;
};
