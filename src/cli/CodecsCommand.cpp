#include "cli/Commands.h"

#include "platform/vfw/CodecRegistry.h"

#include <cstdio>
#include <string>

namespace {

const char* const usage = "Usage: framotix-cli codecs\n"
                          "Lists the codecs `make --codec ID` takes: ID, name, the colour depths of the frames it\n"
                          "takes, and whether it needs an even width and height.\n";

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
    for (const TCodecInfo& codec : Codecs())
        std::printf("%-14s %-40s %s%s\n", codec.id.c_str(), codec.name.c_str(), DepthList(codec).c_str(),
                    codec.needsEvenSize ? " (even width and height)" : "");
    return ExitSuccess;
}
