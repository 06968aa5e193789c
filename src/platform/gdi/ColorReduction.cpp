#include "platform/gdi/ColorReduction.h"

#include "platform/Exception.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int LevelBits = 6;              // per channel in the lookup table
constexpr int Levels = 1 << LevelBits;
constexpr int DropBits = 8 - LevelBits;

TPalette TwoColors()
{
    return {{0, 0, 0, 0}, {255, 255, 255, 0}};
}

TPalette VgaColors()
{
    return {{0, 0, 0, 0},       {128, 0, 0, 0},   {0, 128, 0, 0},   {128, 128, 0, 0},
            {0, 0, 128, 0},     {128, 0, 128, 0}, {0, 128, 128, 0}, {192, 192, 192, 0},
            {128, 128, 128, 0}, {255, 0, 0, 0},   {0, 255, 0, 0},   {255, 255, 0, 0},
            {0, 0, 255, 0},     {255, 0, 255, 0}, {0, 255, 255, 0}, {255, 255, 255, 0}};
}

TPalette CubeAndGreys()
{
    TPalette table;
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                table.push_back({std::uint8_t(51 * r), std::uint8_t(51 * g), std::uint8_t(51 * b), 0});
    // Eight greys in each of the five steps between the cube's greys: pictures are often grey.
    for (int step = 0; step < 5; ++step)
        for (int j = 1; j <= 8; ++j) {
            std::uint8_t level = std::uint8_t(51 * step + (51 * j + 4) / 9);
            table.push_back({level, level, level, 0});
        }
    return table;
}

int Distance(const TPaletteEntry& c, int r, int g, int b)
{
    int dr = c.peRed - r, dg = c.peGreen - g, db = c.peBlue - b;
    return dr * dr + dg * dg + db * db;
}

// For each cell of the colour space, the entry nearest to the cell's middle; the lowest index
// among equally near entries. The entries are searched outward from the cell's red level, which
// stops as soon as the red difference alone is larger than the best distance found.
std::unique_ptr<std::uint8_t[]> BuildLookup(const TPalette& table)
{
    std::vector<int> byRed(table.size());
    for (std::size_t i = 0; i < table.size(); ++i)
        byRed[i] = int(i);
    std::stable_sort(byRed.begin(), byRed.end(), [&](int a, int b) { return table[std::size_t(a)].peRed < table[std::size_t(b)].peRed; });

    auto lookup = std::make_unique<std::uint8_t[]>(Levels * Levels * Levels);
    const int half = (1 << DropBits) / 2;
    for (int r = 0; r < Levels; ++r) {
        const int cr = (r << DropBits) + half;
        const auto start = std::lower_bound(byRed.begin(), byRed.end(), cr, [&](int i, int red) { return table[std::size_t(i)].peRed < red; }) - byRed.begin();
        for (int g = 0; g < Levels; ++g)
            for (int b = 0; b < Levels; ++b) {
                const int cg = (g << DropBits) + half, cb = (b << DropBits) + half;
                int best = -1, bestDistance = 0;
                auto consider = [&](int i) {
                    const int d = Distance(table[std::size_t(i)], cr, cg, cb);
                    if (best < 0 || d < bestDistance || (d == bestDistance && i < best)) {
                        best = i;
                        bestDistance = d;
                    }
                };
                auto redGap = [&](std::ptrdiff_t k) { int dr = table[std::size_t(byRed[std::size_t(k)])].peRed - cr; return dr * dr; };
                for (std::ptrdiff_t up = start, down = start - 1; up < std::ptrdiff_t(byRed.size()) || down >= 0;) {
                    const bool upOpen = up < std::ptrdiff_t(byRed.size()) && (best < 0 || redGap(up) <= bestDistance);
                    const bool downOpen = down >= 0 && (best < 0 || redGap(down) <= bestDistance);
                    if (!upOpen && !downOpen)
                        break;
                    if (upOpen)
                        consider(byRed[std::size_t(up++)]);
                    if (downOpen)
                        consider(byRed[std::size_t(down--)]);
                }
                lookup[std::size_t((r * Levels + g) * Levels + b)] = std::uint8_t(best);
            }
    }
    return lookup;
}

constexpr int LevelSums = 3 * (Levels - 1) + 1;

struct Reduction {
    TPalette table;
    std::unique_ptr<std::uint8_t[]> lookup;
    // Between black and white the nearer one depends only on how bright a cell is, the sum of its
    // three levels: one small table by that sum serves the 1-bit frames, which then need no trip to
    // the large table (meaningful for the black and white table only).
    std::array<std::uint8_t, LevelSums> byLevelSum;
};

Reduction MakeReduction(TPalette table)
{
    Reduction reduction;
    reduction.lookup = BuildLookup(table);
    reduction.table = std::move(table);
    for (int sum = 0; sum < LevelSums; ++sum) {
        const int r = std::min(sum, Levels - 1), g = std::min(sum - r, Levels - 1), b = sum - r - g;
        reduction.byLevelSum[std::size_t(sum)] = reduction.lookup[std::size_t((r * Levels + g) * Levels + b)];
    }
    return reduction;
}

// Each table is built the first time its depth is asked for, and only then.
const Reduction& ReductionFor(int depth)
{
    switch (depth) {
    case 1: { static const Reduction one = MakeReduction(TwoColors()); return one; }
    case 4: { static const Reduction four = MakeReduction(VgaColors()); return four; }
    case 8: { static const Reduction eight = MakeReduction(CubeAndGreys()); return eight; }
    }
    throw Exception("No colour table for depth " + std::to_string(depth));
}

inline std::uint8_t Lookup(const std::uint8_t* lookup, const std::uint8_t* bgr)
{
    return lookup[(std::size_t(bgr[2] >> DropBits) << (2 * LevelBits)) | (std::size_t(bgr[1] >> DropBits) << LevelBits)
                  | std::size_t(bgr[0] >> DropBits)];
}

// The indices of a row's pixels, left to right, through the large table.
class TCellReader {
public:
    TCellReader(const Reduction& reduction, const std::uint8_t* row) : lookup_(reduction.lookup.get()), at_(row) {}

    std::uint8_t Next()
    {
        const std::uint8_t* bgr = at_;
        at_ += 3;
        return Lookup(lookup_, bgr);
    }

private:
    const std::uint8_t* lookup_;
    const std::uint8_t* at_;
};

// The brightness (sum of the three levels) of each pixel of a row. Written so that the compiler
// vectorises it; the AVX2 version is taken where the processor has it.
__attribute__((target_clones("avx2", "default")))
void LevelSumsOfRow(const std::uint8_t* bgr, int width, std::uint8_t* sums)
{
    for (int x = 0; x < width; ++x)
        sums[x] = std::uint8_t((bgr[3 * x] >> DropBits) + (bgr[3 * x + 1] >> DropBits) + (bgr[3 * x + 2] >> DropBits));
}

// The indices of black and white by brightness, from the sums of a row.
class TLevelSumReader {
public:
    TLevelSumReader(const Reduction& reduction, const std::uint8_t* sums) : byLevelSum_(reduction.byLevelSum.data()), at_(sums) {}

    std::uint8_t Next() { return byLevelSum_[*at_++]; }

private:
    const std::uint8_t* byLevelSum_;
    const std::uint8_t* at_;
};

// Indices packed at 1, 4 or 8 bits, leftmost pixel in the highest bits; each packed byte is put
// together in a register and stored once. Answers the bytes written.
template <class Reader>
std::size_t PackRow(Reader pixels, int depth, int width, std::uint8_t* out)
{
    std::size_t written = 0;
    switch (depth) {
    case 8:
        for (int x = 0; x < width; ++x)
            out[x] = pixels.Next();
        return std::size_t(width);
    case 4: {
        int x = 0;
        for (; x + 1 < width; x += 2) {
            const unsigned left = pixels.Next();
            out[written++] = std::uint8_t(left << 4 | pixels.Next());
        }
        if (x < width)
            out[written++] = std::uint8_t(pixels.Next() << 4);
        return written;
    }
    default: {
        int x = 0;
        for (; x + 8 <= width; x += 8) {
            unsigned byte = 0;
            for (int bit = 7; bit >= 0; --bit)
                byte |= unsigned(pixels.Next()) << bit;
            out[written++] = std::uint8_t(byte);
        }
        if (x < width) {
            unsigned byte = 0;
            for (int bit = 7; x < width; ++x, --bit)
                byte |= unsigned(pixels.Next()) << bit;
            out[written++] = std::uint8_t(byte);
        }
        return written;
    }
    }
}

// One row of true-colour pixels to a DIB row of the depth, its padding up to stride bytes cleared;
// sums holds a byte for each pixel of the row.
void ReduceRow(const Reduction& reduction, int depth, const std::uint8_t* in, int width, std::uint8_t* out, std::size_t stride,
               std::uint8_t* sums)
{
    std::size_t written;
    if (depth == 1) {
        LevelSumsOfRow(in, width, sums);
        written = PackRow(TLevelSumReader(reduction, sums), depth, width, out);
    } else {
        written = PackRow(TCellReader(reduction, in), depth, width, out);
    }
    std::memset(out + written, 0, stride - written);
}

} // namespace

const TPalette& FixedColorTable(int depth)
{
    static const TPalette none;
    return depth == 24 ? none : ReductionFor(depth).table;
}

void WriteColorTable(int depth, std::uint8_t* out)
{
    for (const TPaletteEntry& c : FixedColorTable(depth)) {
        *out++ = c.peBlue;
        *out++ = c.peGreen;
        *out++ = c.peRed;
        *out++ = 0;
    }
}

std::uint8_t NearestColorIndex(int depth, std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    const std::uint8_t bgr[3] = {blue, green, red};
    return Lookup(ReductionFor(depth).lookup.get(), bgr);
}

void GetDIBits(const TBitmap& bitmap, int depth, std::uint8_t* bits)
{
    if (bitmap.PixelFormat() != pf24bit)
        throw Exception("Colour reduction needs a true-colour bitmap");
    if (bitmap.BitsSize() == 0)
        return;  // a bitmap without pixels has no rows to write (and no pixel memory to read)
    if (depth == 24) {
        std::memcpy(bits, bitmap.Bits(), bitmap.BitsSize());
        return;
    }
    const Reduction& reduction = ReductionFor(depth);
    const std::size_t stride = RowStride(depth, bitmap.Width());
    std::vector<std::uint8_t> sums(depth == 1 ? std::size_t(bitmap.Width()) : 0);
    for (int row = 0; row < bitmap.Height(); ++row)
        ReduceRow(reduction, depth, bitmap.Bits() + std::size_t(row) * bitmap.Stride(), bitmap.Width(), bits + std::size_t(row) * stride,
                  stride, sums.data());
}
