#pragma once
#include <string>
#include <string_view>

// The files a video can be written into. AVI is our own writer; the others are FFmpeg's muxers,
// chosen by the extension of the video's name.

enum class TContainer : unsigned { Avi = 1, Mp4 = 2, Mov = 4, Mkv = 8, Webm = 16 };

// A set of containers, as a codec row lists those it goes into.
using TContainerSet = unsigned;
constexpr TContainerSet operator|(TContainer a, TContainer b) { return unsigned(a) | unsigned(b); }
constexpr TContainerSet operator|(TContainerSet a, TContainer b) { return a | unsigned(b); }
constexpr bool Holds(TContainerSet set, TContainer container) { return (set & unsigned(container)) != 0; }

struct TContainerInfo {
    TContainer kind;
    std::string name;       // as the codec list and the messages say it: "MP4"
    std::string extension;  // lower case, with its dot
    std::string muxer;      // FFmpeg's muxer; empty for AVI
    // Frames players on the web and on phones take: 4:2:0 (so an even width and height), limited
    // range, BT.709, said so in the stream.
    bool webFrames = false;
    std::string defaultCodec;  // the codec id a video takes when none is chosen
};

const TContainerInfo& ContainerInfo(TContainer container);

// The container a video name's extension names, in any letter case; AVI for every other name, as
// every name was before there were others.
const TContainerInfo& ContainerOfFileName(std::string_view name);
