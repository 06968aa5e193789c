#include "platform/vfw/JpegHuffman.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int LookupBits = 9;  // codes up to this long decode in one table look-up

// The extra bits after a symbol: a DC symbol is their count, an AC symbol's low four bits are.
int ExtraBits(bool dc, int symbol)
{
    return dc ? symbol : symbol & 15;
}

// A Huffman table ready for decoding: codes up to LookupBits long straight from a table, longer
// ones by the standard's canonical search.
struct TDecoder {
    bool defined = false;
    bool dc = false;
    // symbol << 16 | extra bits << 8 | code length; 0: a longer code
    std::uint32_t lookup[1 << LookupBits] = {};
    std::int32_t maxCode[17];                    // largest code of each length, -1 when none
    std::int32_t minCode[17];
    int first[17];                               // index of the first symbol of each length
    std::vector<std::uint8_t> symbols;

    bool Build(const TJpegHuffmanRecoder::TTable& table, bool dcTable)
    {
        dc = dcTable;
        std::fill(std::begin(lookup), std::end(lookup), 0);
        symbols = table.symbols;
        std::int32_t code = 0;
        std::size_t k = 0;
        for (int length = 1; length <= 16; ++length) {
            first[length] = int(k);
            minCode[length] = code;
            for (int i = 0; i < table.counts[std::size_t(length)]; ++i, ++code, ++k) {
                if (k >= symbols.size() || code >= (1 << length))
                    return false;
                if (length <= LookupBits) {
                    const int span = 1 << (LookupBits - length);
                    for (int j = 0; j < span; ++j)
                        lookup[(code << (LookupBits - length)) + j] =
                            std::uint32_t(symbols[k] << 16 | ExtraBits(dc, symbols[k]) << 8 | length);
                }
            }
            maxCode[length] = table.counts[std::size_t(length)] ? code - 1 : -1;
            code <<= 1;
        }
        defined = true;
        return true;
    }
};

// A frame's Huffman tables: class 0 (DC) ids 0..3 at 0..3, class 1 (AC) at 4..7.
constexpr int TableSlots = 8;

int Slot(int tableClass, int id)
{
    return tableClass * 4 + id;
}

// Bytes readable past a scan's end: a symbol that runs past it (the scan is then refused) still
// leaves the reader 8 bytes to load at the position it ends at.
constexpr std::size_t ScanPadding = 16;

// Reads a scan's bits most significant first, keeping at least 31 of them (the longest code with
// its extra bits) at the top of a word.
struct TBitReader {
    const std::uint8_t* bytes;  // ScanPadding readable bytes past the scan
    std::size_t bit = 0;        // bits consumed
    std::uint64_t window = 0;
    int valid = 0;

    explicit TBitReader(const std::uint8_t* scan) : bytes(scan) { Refill(); }

    void Refill()
    {
        std::uint64_t word;
        std::memcpy(&word, bytes + bit / 8, 8);
        window = __builtin_bswap64(word) << (bit % 8);
        valid = 64 - int(bit % 8);
    }

    void Skip(int count)
    {
        bit += std::size_t(count);
        window <<= count;
        valid -= count;
        if (valid < 31)
            Refill();
    }
};

// The code length of the symbol at the top of the window, with the symbol and the count of its
// extra bits; length 0 when no code matches.
[[gnu::always_inline]] inline int Decode(const TDecoder& table, std::uint64_t window, int& symbol, int& extraBits)
{
    const std::uint32_t entry = table.lookup[window >> (64 - LookupBits)];
    if (entry) {
        symbol = int(entry >> 16);
        extraBits = int(entry >> 8) & 0xFF;
        return int(entry & 0xFF);
    }
    for (int length = LookupBits + 1; length <= 16; ++length) {
        const auto code = std::int32_t(window >> (64 - length));
        if (code <= table.maxCode[length]) {
            symbol = table.symbols[std::size_t(table.first[length] + code - table.minCode[length])];
            extraBits = ExtraBits(table.dc, symbol);
            return length;
        }
    }
    return 0;
}

// A symbol as read: the extra bits that follow its code, their count, its table, the symbol.
std::uint32_t Record(std::uint32_t extra, int extraBits, int slot, int symbol)
{
    return extra << 15 | std::uint32_t(extraBits) << 11 | std::uint32_t(slot) << 8 | std::uint32_t(symbol);
}

struct TComponent {
    int id = 0, h = 1, v = 1;
    int dc = 0, ac = 0;  // table slots in the scan
};

// Writes bits most significant first from a position on, a zero byte after every 0xFF as a scan
// requires, four bytes at a time where none of them is 0xFF. The caller makes the room: at most
// two bytes for each byte of bits, and 8 more. The state is the writer's own, not a vector's, so
// that the bytes it stores leave it in registers.
class TBitWriter {
public:
    explicit TBitWriter(std::uint8_t* at) : at_(at) {}

    // Up to 31 bits.
    void Put(std::uint32_t bits, int count)
    {
        buffer_ = buffer_ << count | bits;
        count_ += count;
        if (count_ < 32)
            return;
        count_ -= 32;
        const auto word = std::uint32_t(buffer_ >> count_);
        const std::uint32_t inverse = ~word;
        if (((inverse - 0x01010101u) & ~inverse & 0x80808080u) == 0) {
            const std::uint32_t bigEndian = __builtin_bswap32(word);
            std::memcpy(at_, &bigEndian, 4);
            at_ += 4;
            return;
        }
        for (int shift = 24; shift >= 0; shift -= 8)
            Byte(std::uint8_t(word >> shift));
    }

    // The last byte filled up with one bits, as the scan ends; where the written bytes end.
    std::uint8_t* Finish()
    {
        while (count_ >= 8) {
            count_ -= 8;
            Byte(std::uint8_t(buffer_ >> count_));
        }
        if (count_ > 0)
            Byte(std::uint8_t(buffer_ << (8 - count_) | ((1u << (8 - count_)) - 1)));
        return at_;
    }

private:
    void Byte(std::uint8_t byte)
    {
        *at_++ = byte;
        if (byte == 0xFF)
            *at_++ = 0;
    }

    std::uint8_t* at_;
    std::uint64_t buffer_ = 0;
    int count_ = 0;
};

using TCounts = std::array<std::array<std::uint32_t, 256>, TableSlots>;

// One symbol with its extra bits, counted and kept at out; false when no code matches or the
// scan ends first.
[[gnu::always_inline]] inline bool Take(const TDecoder& table, int slot, TBitReader& reader, std::size_t bits, TCounts& freq,
                                        std::uint32_t*& out, int& symbol)
{
    int extraBits;
    const int length = Decode(table, reader.window, symbol, extraBits);
    if (length == 0 || extraBits > 15)
        return false;
    // Shifted in two steps so that no extra bits give 0.
    const auto extra = std::uint32_t((reader.window << length >> 1) >> (63 - extraBits));
    reader.Skip(length + extraBits);
    if (reader.bit > bits)
        return false;
    ++freq[std::size_t(slot)][std::size_t(symbol)];
    *out++ = Record(extra, extraBits, slot, symbol);
    return true;
}

// Reads the symbols of every block of the scan (bits long, ScanPadding readable bytes past its end) into
// coded, which grows as needed, and counts them per table; how many were read, 0 when the scan
// does not decode.
std::size_t ReadScan(const TDecoder* decoders, const std::vector<TComponent>& scan, std::size_t mcus, const std::uint8_t* bytes,
                     std::size_t bits, TCounts& freq, std::vector<std::uint32_t>& coded)
{
    TBitReader reader(bytes);
    std::uint32_t* out = coded.data();
    for (std::size_t mcu = 0; mcu < mcus; ++mcu)
        for (const TComponent& c : scan)
            for (int block = 0; block < c.h * c.v; ++block) {
                // A block has at most 64 symbols.
                const std::size_t read = std::size_t(out - coded.data());
                if (read + 64 > coded.size()) {
                    coded.resize(coded.size() * 2 + 4096);
                    out = coded.data() + read;
                }
                int symbol;
                if (!Take(decoders[c.dc], c.dc, reader, bits, freq, out, symbol))
                    return 0;
                const TDecoder& ac = decoders[c.ac];
                for (int k = 1; k < 64;) {
                    if (!Take(ac, c.ac, reader, bits, freq, out, symbol))
                        return 0;
                    if (symbol & 15)
                        k += (symbol >> 4) + 1;
                    else if (symbol == 0xF0)
                        k += 16;
                    else
                        break;  // end of block
                    if (k > 64)
                        return 0;
                }
            }
    return std::size_t(out - coded.data());
}

std::size_t Length(const std::vector<std::uint8_t>& in, std::size_t at)
{
    return std::size_t(in[at]) << 8 | in[at + 1];
}

} // namespace

TJpegHuffmanRecoder::TTable TJpegHuffmanRecoder::OptimalTable(const std::array<std::uint32_t, 256>& counts)
{
    // Code sizes by repeatedly joining the two least frequent entries (the later one of equals
    // first); a reserved entry 256 of frequency 1 keeps any code from being all ones. A joined
    // pair goes on as the first of the two. A heap ordered that way gives the pairs a search of
    // every entry would, in far fewer steps.
    // A code can be as long as there are entries, with counts that grow like Fibonacci numbers.
    constexpr int Entries = 257, MaxLength = Entries;
    int size[Entries] = {}, next[Entries];
    std::fill(std::begin(next), std::end(next), -1);
    struct TEntry {
        std::int64_t freq;
        int index;
    };
    const auto afterInTurn = [](const TEntry& x, const TEntry& y) {
        return x.freq != y.freq ? x.freq > y.freq : x.index < y.index;
    };
    TEntry heap[Entries];
    int live = 0;
    for (int i = 0; i < Entries; ++i) {
        const std::int64_t freq = i < 256 ? std::int64_t(counts[std::size_t(i)]) : 1;
        if (freq)
            heap[live++] = {freq, i};
    }
    std::make_heap(heap, heap + live, afterInTurn);
    while (live > 1) {
        std::pop_heap(heap, heap + live--, afterInTurn);
        const TEntry first = heap[live];
        std::pop_heap(heap, heap + live, afterInTurn);
        const TEntry second = heap[live - 1];
        heap[live - 1] = {first.freq + second.freq, first.index};
        std::push_heap(heap, heap + live, afterInTurn);
        int a = first.index, b = second.index;
        for (++size[a]; next[a] >= 0; ++size[a])
            a = next[a];
        next[a] = b;
        for (++size[b]; next[b] >= 0; ++size[b])
            b = next[b];
    }
    int lengths[MaxLength + 1] = {};
    for (int i = 0; i < Entries; ++i)
        if (size[i])
            ++lengths[size[i]];
    // Codes longer than 16 bits move up the tree: two of them become one a bit shorter and a
    // shorter code splits into two.
    for (int i = MaxLength; i > 16; --i)
        while (lengths[i] > 0) {
            int j = i - 2;
            while (lengths[j] == 0)
                --j;
            lengths[i] -= 2;
            ++lengths[i - 1];
            lengths[j + 1] += 2;
            --lengths[j];
        }
    // The reserved entry gives up the longest code.
    int longest = 16;
    while (longest > 0 && lengths[longest] == 0)
        --longest;
    if (longest > 0)
        --lengths[longest];

    TTable table;
    for (int i = 1; i <= 16; ++i)
        table.counts[std::size_t(i)] = std::uint8_t(lengths[i]);
    // Shorter codes first, and within a length in the order of the symbols.
    for (int s = 0; s < 256; ++s)
        if (size[s])
            table.symbols.push_back(std::uint8_t(s));
    std::stable_sort(table.symbols.begin(), table.symbols.end(), [&](std::uint8_t x, std::uint8_t y) { return size[x] < size[y]; });
    return table;
}

bool TJpegHuffmanRecoder::Recode(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out)
{
    if (in.size() < 4 || in[0] != 0xFF || in[1] != 0xD8)
        return false;
    TDecoder decoders[TableSlots];
    std::vector<TComponent> frame, scan;
    int width = 0, height = 0;
    // The segments before the scan; each DHT among them is written anew with the same tables.
    struct TSegment {
        std::size_t at, length;
        bool tables;
    };
    std::vector<TSegment> segments;
    std::vector<int> tableOrder;  // the slots in the order the DHT segments define them
    std::size_t at = 2;
    for (;;) {
        if (at + 4 > in.size() || in[at] != 0xFF)
            return false;
        const std::uint8_t marker = in[at + 1];
        const std::size_t length = Length(in, at + 2);
        if (length < 2 || at + 2 + length > in.size())
            return false;
        const std::uint8_t* body = in.data() + at + 4;
        const std::size_t bodyLength = length - 2;
        segments.push_back({at, length + 2, marker == 0xC4});
        if (marker == 0xC0 || marker == 0xC1) {
            if (bodyLength < 6 || body[0] != 8 || bodyLength < 6 + 3 * std::size_t(body[5]))
                return false;
            height = body[1] << 8 | body[2];
            width = body[3] << 8 | body[4];
            for (int i = 0; i < body[5]; ++i) {
                const std::uint8_t* c = body + 6 + 3 * i;
                frame.push_back({c[0], c[1] >> 4, c[1] & 15});
                if (frame.back().h < 1 || frame.back().h > 4 || frame.back().v < 1 || frame.back().v > 4)
                    return false;
            }
        } else if (marker == 0xC4) {
            for (std::size_t p = 0; p < bodyLength;) {
                if (p + 17 > bodyLength || (body[p] >> 4) > 1 || (body[p] & 15) > 3)
                    return false;
                TTable table;
                std::size_t count = 0;
                for (int i = 1; i <= 16; ++i)
                    count += table.counts[std::size_t(i)] = body[p + std::size_t(i)];
                if (p + 17 + count > bodyLength)
                    return false;
                table.symbols.assign(body + p + 17, body + p + 17 + count);
                const int slot = Slot(body[p] >> 4, body[p] & 15);
                if (!decoders[slot].Build(table, slot < 4))
                    return false;
                tableOrder.push_back(slot);
                p += 17 + count;
            }
        } else if (marker == 0xDD) {
            if (bodyLength < 2 || (body[0] | body[1]) != 0)
                return false;  // restart intervals
        } else if (marker == 0xDA) {
            if (bodyLength < 1 || bodyLength != 4 + 2 * std::size_t(body[0]))
                return false;
            for (int i = 0; i < body[0]; ++i) {
                auto c = std::find_if(frame.begin(), frame.end(), [&](const TComponent& f) { return f.id == body[1 + 2 * i]; });
                if (c == frame.end() || (body[2 + 2 * i] >> 4) > 3 || (body[2 + 2 * i] & 15) > 3)
                    return false;
                TComponent used = *c;
                used.dc = Slot(0, body[2 + 2 * i] >> 4);
                used.ac = Slot(1, body[2 + 2 * i] & 15);
                if (!decoders[used.dc].defined || !decoders[used.ac].defined)
                    return false;
                scan.push_back(used);
            }
            const std::uint8_t* spectral = body + 1 + 2 * body[0];
            if (scan.size() != frame.size() || scan.size() < 2 || spectral[0] != 0 || spectral[1] != 63 || spectral[2] != 0)
                return false;  // one interleaved sequential scan of every component
            at += 2 + length;
            break;
        } else if (marker < 0xE0 && marker != 0xDB && marker != 0xFE) {
            return false;  // a frame of another kind
        }
        at += 2 + length;
    }
    if (width == 0 || height == 0)
        return false;

    // The scan ends at the first marker; stuffed zero bytes go.
    scan_.clear();
    for (;;) {
        const auto* ff = static_cast<const std::uint8_t*>(std::memchr(in.data() + at, 0xFF, in.size() - at));
        const std::size_t end = ff ? std::size_t(ff - in.data()) : in.size();
        scan_.insert(scan_.end(), in.begin() + std::ptrdiff_t(at), in.begin() + std::ptrdiff_t(end));
        if (!ff || end + 1 >= in.size() || in[end + 1] != 0x00)
            break;
        scan_.push_back(0xFF);
        at = end + 2;
    }
    const std::size_t scanBits = scan_.size() * 8;
    scan_.resize(scan_.size() + ScanPadding, 0);

    int hMax = 1, vMax = 1;
    for (const TComponent& c : frame) {
        hMax = std::max(hMax, c.h);
        vMax = std::max(vMax, c.v);
    }
    const std::size_t mcus = std::size_t((width + 8 * hMax - 1) / (8 * hMax)) * std::size_t((height + 8 * vMax - 1) / (8 * vMax));
    TCounts freq{};
    const std::size_t symbols = ReadScan(decoders, scan, mcus, scan_.data(), scanBits, freq, coded_);
    if (symbols == 0)
        return false;

    TTable tables[TableSlots];
    std::uint32_t codes[TableSlots][256];  // code << 8 | its length
    std::uint64_t scanBitsOut = 0;          // the recoded scan's bits, extra bits included
    for (int slot = 0; slot < TableSlots; ++slot) {
        if (!decoders[slot].defined)
            continue;
        tables[slot] = OptimalTable(freq[std::size_t(slot)]);
        std::uint32_t code = 0;
        std::size_t k = 0;
        for (int length = 1; length <= 16; ++length, code <<= 1)
            for (int i = 0; i < tables[slot].counts[std::size_t(length)]; ++i, ++code, ++k) {
                const std::uint8_t symbol = tables[slot].symbols[k];
                codes[slot][symbol] = code << 8 | std::uint32_t(length);
                scanBitsOut += std::uint64_t(freq[std::size_t(slot)][symbol]) * std::uint64_t(length + ExtraBits(slot < 4, symbol));
            }
    }

    out.clear();
    out.reserve(in.size());
    out.insert(out.end(), {0xFF, 0xD8});
    std::size_t defined = 0;
    for (const TSegment& segment : segments) {
        if (!segment.tables) {
            out.insert(out.end(), in.begin() + std::ptrdiff_t(segment.at), in.begin() + std::ptrdiff_t(segment.at + segment.length));
            continue;
        }
        // As many tables as the segment defined, in its order.
        std::size_t inSegment = 0;
        for (std::size_t p = segment.at + 4; p < segment.at + segment.length; ++inSegment) {
            std::size_t count = 0;
            for (int i = 1; i <= 16; ++i)
                count += in[p + std::size_t(i)];
            p += 17 + count;
        }
        const std::size_t lengthAt = out.size() + 2;
        out.insert(out.end(), {0xFF, 0xC4, 0, 0});
        for (std::size_t t = 0; t < inSegment; ++t) {
            const int slot = tableOrder[defined++];
            out.push_back(std::uint8_t((slot / 4) << 4 | (slot % 4)));
            out.insert(out.end(), tables[slot].counts.begin() + 1, tables[slot].counts.end());
            out.insert(out.end(), tables[slot].symbols.begin(), tables[slot].symbols.end());
        }
        const std::size_t segmentLength = out.size() - lengthAt;
        out[lengthAt] = std::uint8_t(segmentLength >> 8);
        out[lengthAt + 1] = std::uint8_t(segmentLength);
    }
    const std::size_t scanAt = out.size();
    out.resize(scanAt + 2 * std::size_t((scanBitsOut + 7) / 8) + 8);
    TBitWriter writer(out.data() + scanAt);
    const std::uint32_t* record = coded_.data();
    for (std::size_t i = 0; i < symbols; ++i) {
        const std::uint32_t symbol = record[i];
        const std::uint32_t code = codes[(symbol >> 8) & 7][symbol & 0xFF];
        const int extraBits = (symbol >> 11) & 15;
        writer.Put((code >> 8) << extraBits | symbol >> 15, int(code & 0xFF) + extraBits);
    }
    out.resize(std::size_t(writer.Finish() - out.data()));
    out.insert(out.end(), {0xFF, 0xD9});
    return true;
}
