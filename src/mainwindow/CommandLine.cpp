/*
 * Sorts the raw arguments into an exit code or a list for the main window. A leading /register or
 * /unregister is carried out at once; otherwise a single pass runs from left to right, and the
 * first argument that ends the program decides the result. Qt's options are checked against the
 * tables and skipped, while argv itself stays as it was for QApplication.
 */
#include "mainwindow/CommandLine.h"

#include "platform/ProgramVersion.h"
#include "registry/uRegisterKonst.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace {

const char* const usage =
    "Usage: framotix [PROJECT.AVIprj]   opens the project, or the last one\n"
    "       framotix /register          opens .AVIprj files with framotix from now on\n"
    "       framotix /unregister        undoes /register\n"
    "       framotix --help | --version\n"
    "A project whose name begins with \"-\" is named with its folder: framotix ./-name.AVIprj\n";

// The options that QApplication takes out of the command line (Qt 6, the xcb platform's
// included), each written with one dash or two.
const std::string_view qtOptionsWithValue[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowtitle",
    "qwindowicon", "geometry", "title", "icon", "session", "display", "name", "visual", "style", "stylesheet"};
const std::string_view qtFlags[] = {"reverse", "testability", "widgetcount", "nograb", "dograb", "qdevel", "qdebug"};
// Matched by prefix, since the value is part of the same argument: "-style=fusion" becomes
// "style=fusion" and passes.
const std::string_view qtOptionsWithAttachedValue[] = {"style=", "stylesheet=", "qmljsdebugger="};

// The option's name without its dashes.
std::string_view OptionName(std::string_view argument)
{
    // The argument must begin with a dash. A lone "-" leaves an empty name, which is in no table
    // and so is refused.
    argument.remove_prefix(argument.starts_with("--") ? 2 : 1);
    return argument;
}

template <typename List>
bool Contains(const List& list, std::string_view name)
{
    return std::find(std::begin(list), std::end(list), name) != std::end(list);
}

bool IsQtFlag(std::string_view name)
{
    return Contains(qtFlags, name) || std::any_of(std::begin(qtOptionsWithAttachedValue), std::end(qtOptionsWithAttachedValue),
                                                  [&](std::string_view prefix) { return name.starts_with(prefix); });
}

int Refuse(const std::string& argument, const char* why)
{
    std::fprintf(stderr, "framotix: %s: %s\n%s", argument.c_str(), why, usage);
    return 2;
}

int Registration(bool registering)
{
    if (registering ? RegisterProjectExtension() : UnregisterProjectExtension())
        return 0;
    std::fprintf(stderr, "framotix: .AVIprj could not be %s: a settings file could not be read or written\n",
                 registering ? "registered" : "unregistered");
    return 1;
}

}  // namespace

StartRequest ReadCommandLine(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    // Only the first place counts: a later "/register" has no dash and goes to the window like a
    // file name.
    if (!arguments.empty() && (arguments[0] == "/register" || arguments[0] == "/unregister"))
        return {Registration(arguments[0] == "/register"), {}};
    StartRequest request;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            std::fputs(usage, stdout);
            return {0, {}};
        }
        if (argument == "--version") {
            std::printf("framotix %s\n", ProgramVersion);
            return {0, {}};
        }
        if (argument.empty() || argument[0] != '-') {
            request.arguments.push_back(argument);
            continue;
        }
        std::string_view name = OptionName(argument);
        if (Contains(qtOptionsWithValue, name)) {
            // Steps onto the value, and the loop then steps past it: in "-platform xcb" the word
            // "xcb" is never examined, even if a value looks like an option. With "-platform"
            // last, the index reaches the size and the option is refused.
            if (++i == arguments.size())
                return {Refuse(argument, "needs a value"), {}};
        } else if (!IsQtFlag(name)) {
            return {Refuse(argument, "unknown option"), {}};
        }
    }
    return request;
}
