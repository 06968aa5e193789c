// How long selecting a frame takes until its picture is on screen, for the largest pictures the
// preview must show without a visible pause (4096 x 4096, and a camera's 4000 x 3000 JPEG, as it
// lies and turned upright by its EXIF orientation), and where that time goes: the reader decoding
// into the image control's bitmap, and painting the part of it in view; a first selection also
// pays for the bitmap's memory. Converting the whole picture for Qt is measured beside them, as
// what the control saves.
#include "BenchSupport.h"

#include "platform/qt/BitmapImage.h"
#include "platform/qt/Image.h"
#include "project/FramePreview.h"

#include <QApplication>
#include <QScrollArea>

namespace {

const char* const inputs[] = {
    "preview_4096_24.bmp", "preview_4096_8.bmp", "preview_4096_rle8.bmp",
    "preview_4096_24.pcx", "preview_4096_24_rle.tga", "preview_4096_256.gif",
    "preview_4000x3000.jpg", "preview_4000x3000_turned.jpg",
};

bool Preview(benchmark::State& state, const std::string& file, TBitmap& bitmap)
{
    if (PreviewFramePicture(file, bitmap).Decoded)
        return true;
    state.SkipWithError(("cannot decode " + file).c_str());
    return false;
}

// The image control in a scroll area of the preview's size, as the main window has it.
struct PreviewArea {
    PreviewArea()
    {
        area.setWidget(image);
        area.resize(400, 400);
        area.show();
    }
    QScrollArea area;
    TImage* image = new TImage;
};

void SelectLine(benchmark::State& state, const std::string& file)
{
    PreviewArea preview;
    for (auto _ : state) {
        if (!Preview(state, file, preview.image->Bitmap()))
            return;
        preview.image->PictureChanged();
        benchmark::DoNotOptimize(preview.area.grab().cacheKey());
    }
}

// The first selection, or one after a smaller picture: the bitmap's memory is new to the process.
void FirstSelection(benchmark::State& state, const std::string& file)
{
    for (auto _ : state) {
        PreviewArea preview;
        if (!Preview(state, file, preview.image->Bitmap()))
            return;
        preview.image->PictureChanged();
        benchmark::DoNotOptimize(preview.area.grab().cacheKey());
    }
}

void DecodeOnly(benchmark::State& state, const std::string& file)
{
    TBitmap bitmap;
    for (auto _ : state)
        if (!Preview(state, file, bitmap))
            return;
}

void PaintOnly(benchmark::State& state, const std::string& file)
{
    PreviewArea preview;
    if (!Preview(state, file, preview.image->Bitmap()))
        return;
    preview.image->PictureChanged();
    for (auto _ : state)
        benchmark::DoNotOptimize(preview.area.grab().cacheKey());
}

void WholeImage(benchmark::State& state, const std::string& file)
{
    TBitmap bitmap;
    if (!Preview(state, file, bitmap))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(BitmapImage(bitmap).constBits());
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    for (const char* input : inputs) {
        const std::string file = BenchInput(input);
        const std::pair<const char*, void (*)(benchmark::State&, const std::string&)> stages[] = {
            {"select", SelectLine}, {"first-select", FirstSelection}, {"decode", DecodeOnly}, {"paint", PaintOnly}, {"whole-image", WholeImage}};
        for (auto [stage, run] : stages)
            benchmark::RegisterBenchmark((std::string(input) + "/" + stage).c_str(),
                                         [file, run](benchmark::State& s) { run(s, file); })
                ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
