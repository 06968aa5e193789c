// framotix-demo-project OUT.AVIprj PICTURE...: writes a project holding the pictures in the order
// given, by their absolute paths, for the README's demonstration to open in the window. Built
// beside the programs, never installed.
#include "project/ProjectSession.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fputs("usage: framotix-demo-project OUT.AVIprj PICTURE...\n", stderr);
        return 2;
    }
    std::vector<std::string> pictures;
    for (int i = 2; i < argc; ++i)
        pictures.push_back(std::filesystem::absolute(argv[i]).lexically_normal().string());
    TProjectSession session;
    ProjectResult result = session.New(std::filesystem::absolute(argv[1]).lexically_normal().string());
    if (result)
        result = session.AddPictures(pictures);
    if (result)
        result = session.Save();
    if (!result) {
        std::fprintf(stderr, "framotix-demo-project: %s\n", result.error.c_str());
        return 1;
    }
    return 0;
}
