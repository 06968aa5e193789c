#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// Gives a baseline JPEG frame the Huffman tables made for its own symbols (the JPEG standard's
// procedure, code lengths limited to 16 bits), from the symbols of the frame as it was coded with
// any tables. That is what libjpeg's optimize_coding makes, byte for byte, but libjpeg counts the
// symbols in a pass over all 64 coefficients of every block, which costs as much as the coding
// itself; reading them back from the coded frame costs a fraction of it.
class TJpegHuffmanRecoder {
public:
    // Writes the recoded frame into out (replacing its content). False, with out unspecified, when
    // in is not a single-scan baseline frame without restart intervals whose scan decodes.
    bool Recode(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out);

    // A Huffman table as a DHT segment holds it: how many codes of each length 1..16, and the
    // symbols in the order of their codes.
    struct TTable {
        std::array<std::uint8_t, 17> counts{};  // counts[length], counts[0] unused
        std::vector<std::uint8_t> symbols;
    };

    // The table for symbols of the given frequencies (freq[s] for s in 0..255; zero: not used).
    static TTable OptimalTable(const std::array<std::uint32_t, 256>& freq);

private:
    std::vector<std::uint8_t> scan_;     // the scan's bytes with stuffing removed
    std::vector<std::uint32_t> coded_;   // the scan's symbols as read, in order
};
