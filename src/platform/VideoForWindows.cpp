/*
 * Reports failure from the calls that open, create, compress, set a format or write. Where such a
 * call returns a handle, it is nulled first, so callers must check the HRESULT.
 */
#include "platform/VideoForWindows.h"

// Placeholder until the writer lands: every call fails cleanly.

std::uint32_t VideoForWindowsVersion() { return 0x010A0000; }
void AVIFileInit() {}
void AVIFileExit() {}
HRESULT AVIFileOpen(PAVIFILE* file, const char*, unsigned, const void*) { if (file) *file = nullptr; return AVIERR_FILEOPEN; }
HRESULT AVIFileCreateStream(PAVIFILE, PAVISTREAM* stream, const AVISTREAMINFOA*) { if (stream) *stream = nullptr; return AVIERR_ERROR; }
HRESULT AVIMakeCompressedStream(PAVISTREAM* compressed, PAVISTREAM, const AVICOMPRESSOPTIONS*, const void*) { if (compressed) *compressed = nullptr; return AVIERR_NOCOMPRESSOR; }
HRESULT AVIStreamSetFormat(PAVISTREAM, std::int32_t, const void*, std::int32_t) { return AVIERR_BADFORMAT; }
HRESULT AVIStreamWrite(PAVISTREAM, std::int32_t, std::int32_t, const void*, std::int32_t, unsigned, std::int32_t*, std::int32_t*) { return AVIERR_FILEWRITE; }
// Taken by reference, so the caller's own variable becomes null and cannot pass for a live stream.
std::uint32_t AVIStreamRelease(PAVISTREAM& stream) { stream = nullptr; return 0; }
std::uint32_t AVIFileRelease(PAVIFILE& file) { file = nullptr; return 0; }
TCompressorChooser SetCompressorChooser(TCompressorChooser chooser) { return chooser; }
// Zero means no compressor was chosen, as when the user cancels; the COMPVARS stay untouched.
int ICCompressorChoose(void*, unsigned, const void*, const void*, COMPVARS*, const char*) { return 0; }
void ICCompressorFree(COMPVARS*) {}
