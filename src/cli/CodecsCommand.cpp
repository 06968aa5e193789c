/*
 * Prints a table of the codecs that the registry holds, one line each, for people choosing a codec
 * for the make command. Small helpers each build one piece of the line, and a piece with nothing
 * to say comes back empty so that the line closes up around it.
 */
#include "cli/Commands.h"

#include "platform/vfw/CodecRegistry.h"
#include "project/ProjectFile.h"

#include <cstdio>
#include <string>
#include <utility>

namespace {

const char* const usage = "Usage: framotix-cli codecs\n"
                          "Lists the codecs `make --codec ID` takes: ID, name, the colour depths of the frames it\n"
                          "takes, what it needs of their size, the containers it goes into (the extension of make's\n"
                          "-o: .avi, .mp4, .mov, .mkv, .webm), and the settings it honours (quality, key frames:\n"
                          "--keyframe, data rate: --data-rate).\n";

// Joins the depths with commas only between them: 8 and 24 give "8,24".
std::string DepthList(const TCodecInfo& codec)
{
    std::string list;
    for (int depth : codec.depths) {
        if (!list.empty())
            list += ',';
        list += std::to_string(depth);
    }
    return list;
}

// The still empty list picks the lead-in, so quality and data rate give "; honours quality, data
// rate", and a codec that honours none adds nothing.
std::string HonouredList(const TCodecInfo& codec)
{
    std::string list;
    for (auto [honoured, name] : {std::pair{codec.honours.quality, "quality"}, std::pair{codec.honours.keyFrames, "key frames"},
                                  std::pair{codec.honours.dataRate, "data rate"}})
        if (honoured)
            list += (list.empty() ? "; honours " : ", ") + std::string(name);
    return list;
}

// What the codec asks of the frames' size.
std::string SizeNote(const TCodecInfo& codec)
{
    std::string note = codec.needsEvenSize ? "even width and height" : "";
    // A minimum of 1 is no restriction, so it is left out.
    if (codec.minimumSide > 1)
        note += (note.empty() ? "" : ", ") + std::string("at least ") + SizeText(codec.minimumSide, codec.minimumSide);
    return note.empty() ? note : " (" + note + ")";
}

} // namespace

int RunCodecs(const std::vector<std::string>& args)
{
    if (WantsHelp(args)) {
        std::fputs(usage, stdout);
        return ExitSuccess;
    }
    if (!args.empty()) {
        std::fputs(usage, stderr);
        return ExitUsage;
    }
    // The column widths only pad: a longer id or name shifts the rest of its line and is not cut.
    for (const TCodecInfo& codec : Codecs())
        std::printf("%-14s %-40s %s%s; into %s%s\n", codec.id.c_str(), codec.name.c_str(), DepthList(codec).c_str(),
                    SizeNote(codec).c_str(), ContainerList(codec).c_str(), HonouredList(codec).c_str());
    return ExitSuccess;
}
