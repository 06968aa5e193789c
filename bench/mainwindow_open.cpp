// How long the main window takes to open a project of 10,000 frames and fill its list (Qt's
// offscreen platform), beside the part of it that reads the records from the working copy, and
// how long removing many selected lines from that list takes.
#include "mainwindow/uMainWindow.h"
#include "mainwindow/uSdilenePrvky.h"
#include "platform/qt/MessageBox.h"
#include "project/ProjectFile.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QItemSelection>
#include <QListWidget>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

constexpr int Frames = 10000;

// A folder of its own for the settings store, the working copies and the project.
struct Scratch {
    Scratch()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "framotix-bench-XXXXXX").string();
        folder = mkdtemp(pattern.data());
        setenv("FRAMOTIX_REGISTRY_DIR", (folder + "/registry").c_str(), 1);
        setenv("TMPDIR", folder.c_str(), 1);
        project = folder + "/large.AVIprj";
        WriteProjectHeader(project, NewProjectHeader());
        for (int i = 0; i < Frames; ++i) {
            FrameRecord record = NewFrameRecord();
            char path[64];
            std::snprintf(path, sizeof path, "/home/user/pictures/frame%05d.bmp", i);
            SetTextField(record.PictureFileName, path);
            WriteFrameRecord(project, i, record);
        }
    }
    ~Scratch() { std::filesystem::remove_all(folder); }
    std::string folder;
    std::string project;
};

Scratch& Inputs()
{
    static Scratch scratch;
    return scratch;
}

QApplication& Application()
{
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: destroyed with the other statics at exit, it crashes in Qt's clean-up.
    static QApplication* application = new QApplication(argc, argv);
    return *application;
}

void OpenInTheWindow(benchmark::State& state)
{
    Application();
    const std::string project = Inputs().project;
    TSdilenePrvky dataModule;
    TMainWindow window({});
    window.show();
    for (auto _ : state) {
        window.OpenWorkingCopy(project);
        if (window.Snimky->count() != Frames)
            state.SkipWithError("the list is not full");
        window.menu_ZavritClick();
    }
    state.counters["frames"] = Frames;
}

// Removes every line, or every second one (state.range(0) = 1 or 2), of the opened project, as
// Remove items does once the user said Yes; opening is not timed.
void RemoveSelectedLines(benchmark::State& state)
{
    Application();
    const int step = int(state.range(0));
    TSdilenePrvky dataModule;
    TMainWindow window({});
    window.show();
    // Yes to removing, No to saving when the project is closed for the next round.
    SetMessageBoxHook([](const MessageBoxCall& box) { return box.caption == "Confirm" ? IDYES : IDNO; });
    for (auto _ : state) {
        state.PauseTiming();
        window.OpenWorkingCopy(Inputs().project);
        // In one selection change: Ctrl+A, or every second line as clicks with Ctrl pick them.
        if (step == 1) {
            window.Snimky->selectAll();
        } else {
            QItemSelection lines;
            for (int i = 0; i < Frames; i += step)
                lines.select(window.Snimky->model()->index(i, 0), window.Snimky->model()->index(i, 0));
            window.Snimky->selectionModel()->select(lines, QItemSelectionModel::Select);
        }
        state.ResumeTiming();
        window.menu_Snimek_OdebratClick();
        state.PauseTiming();
        if (window.Snimky->count() != Frames - (Frames + step - 1) / step)
            state.SkipWithError("the wrong number of lines is left");
        window.menu_ZavritClick();
        state.ResumeTiming();
    }
    SetMessageBoxHook({});
    state.counters["removed"] = (Frames + step - 1) / step;
}

void ReadTheRecords(benchmark::State& state)
{
    TProjectSession session;
    session.Open(Inputs().project);
    for (auto _ : state)
        benchmark::DoNotOptimize(session.FrameDisplayNames());
    state.counters["frames"] = Frames;
}

}  // namespace

BENCHMARK(OpenInTheWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(RemoveSelectedLines)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadTheRecords)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
