#pragma once
#include <string>

// What ffmpeg or ffprobe printed on stderr at -v warning, without the notices FFmpeg 5.1 gives for
// files of its own making as well, so they say nothing about ours: the scaler's notice about the
// MJPEG decoder's full-range "yuvj" formats, and the MJPEG decoder's "EOI missing" on very
// compressible scans. FFmpeg folds repeats of a line into "Last message repeated" lines; those go
// with the line they repeat.
inline std::string FfmpegWarnings(const std::string& err)
{
    static const char* const known[] = {
        "deprecated pixel format used, make sure you did set range correctly",
        "EOI missing, emulating",
    };
    std::string kept;
    bool droppedLast = false;
    for (std::size_t start = 0; start < err.size();) {
        std::size_t end = err.find('\n', start);
        end = end == std::string::npos ? err.size() : end + 1;
        std::string line = err.substr(start, end - start);
        start = end;
        bool isKnown = false;
        for (const char* notice : known)
            isKnown = isKnown || line.find(notice) != std::string::npos;
        if (droppedLast && line.find("Last message repeated") != std::string::npos)
            continue;
        droppedLast = isKnown;
        if (!isKnown)
            kept += line;
    }
    return kept;
}
