#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// Codes the scan of a baseline JPEG frame with Huffman tables made for its own symbols (the JPEG
// standard's procedure, code lengths limited to 16 bits). The blocks' symbols are counted and
// kept as the quantised blocks come, then written once with the tables their counts give. That
// is what libjpeg's optimize_coding makes, byte for byte, but libjpeg keeps the coefficients of
// the whole frame and goes over all 64 of every block twice, which costs more than the coding
// itself; a block here costs about as many steps as it has non-zero coefficients.
class TJpegHuffmanCoder {
public:
    // Starts a scan: no symbols, every component's DC prediction at 0.
    void Start();

    // One block of quantised coefficients in the natural (row by row) order of the 8 x 8 block,
    // of a component (0..3) coded with DC table dc and AC table ac (0..3 each), in the order of
    // the scan. The coefficients and the DC differences fit in 15 bits, as those of 8-bit samples
    // do (in 11).
    void Add(const std::int16_t* block, int component, int dc, int ac);

    // The frame: the segments of frame up to and including its scan header (the rest of it is
    // not read), every Huffman table among them given anew for the symbols added, then the
    // scan and the end of the picture. False, with out unspecified, when frame has no scan
    // header after well-formed segments.
    bool WriteFrame(const std::vector<std::uint8_t>& frame, std::vector<std::uint8_t>& out);

    // Whether the last scan written holds a 0xFF byte, which is followed by a stuffed zero.
    bool Stuffed() const { return stuffed_; }

    // A Huffman table as a DHT segment holds it: how many codes of each length 1..16, and the
    // symbols in the order of their codes.
    struct TTable {
        std::array<std::uint8_t, 17> counts{};  // counts[length], counts[0] unused
        std::vector<std::uint8_t> symbols;
    };

    // The table for symbols of the given frequencies (freq[s] for s in 0..255; zero: not used).
    static TTable OptimalTable(const std::array<std::uint32_t, 256>& freq);

private:
    // DC tables 0..3 at 0..3, AC tables at 4..7.
    static constexpr int Slots = 8;

    void Emit(int slot, int symbol, int extraBits, std::uint32_t extra);
    std::uint8_t* WriteScan(std::uint8_t* at);

    std::array<std::array<std::uint32_t, 256>, Slots> freq_{};
    std::vector<std::uint32_t> symbols_;  // the scan's symbols in order, as Emit packs them
    std::size_t count_ = 0;               // of them, added since Start
    std::int16_t lastDc_[4] = {};
    bool stuffed_ = false;
    TTable tables_[Slots];
    std::uint32_t codes_[Slots * 256] = {};  // of table t's symbol s at t * 256 + s: code << 8 | its length
};
