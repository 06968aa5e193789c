#include "cli/Commands.h"
#include "platform/ProgramVersion.h"

#include <cstdio>
#include <cstring>

// x265 keeps a block of its own from its first encoder to the end of the process, which the leak
// checker of a sanitised build would report at every exit.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libx265\n";
}

// Nor does it list the suppression on the standard error, which is the program's own.
extern "C" const char* __lsan_default_options()
{
    return "print_suppressions=0";
}

namespace {

const Command commands[] = {
    {"decode", "decode PICTURE OUT.ppm    (binary PPM, P6, palette resolved)", RunDecode},
    {"make", "make -o OUT.avi [OPTIONS] PICTURE...  or  make PROJECT.AVIprj [OPTIONS]", RunMake},
    {"codecs", "codecs                    (ID, name, depths it takes)", RunCodecs},
};

void PrintUsage(std::FILE* to)
{
    std::fprintf(to, "Usage: framotix-cli COMMAND [ARGUMENTS]\n\nCommands:\n");
    for (const Command& command : commands)
        std::fprintf(to, "  framotix-cli %s\n", command.synopsis);
    std::fprintf(to, "\nframotix-cli COMMAND --help describes one command; framotix-cli --version tells the version.\n");
}

} // namespace

bool WantsHelp(const std::vector<std::string>& args)
{
    for (const std::string& arg : args)
        if (arg == "--help" || arg == "-h")
            return true;
    return false;
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        PrintUsage(stderr);
        return ExitUsage;
    }
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        PrintUsage(stdout);
        return ExitSuccess;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("framotix-cli %s\n", ProgramVersion);
        return ExitSuccess;
    }
    for (const Command& command : commands)
        if (std::strcmp(argv[1], command.name) == 0)
            return command.run(std::vector<std::string>(argv + 2, argv + argc));
    std::fprintf(stderr, "framotix-cli: unknown command '%s'\n", argv[1]);
    PrintUsage(stderr);
    return ExitUsage;
}
