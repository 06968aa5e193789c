#include "platform/vfw/JpegHuffman.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The natural (row by row) index of each position of the zigzag order a block is coded in, and
// the other way round.
struct TZigzag {
    std::uint8_t natural[64] = {};
    std::uint8_t position[64] = {};

    constexpr TZigzag()
    {
        int k = 0;
        for (int diagonal = 0; diagonal < 15; ++diagonal)
            for (int i = 0; i <= diagonal; ++i) {
                const int row = diagonal % 2 ? i : diagonal - i;
                const int column = diagonal - row;
                if (row < 8 && column < 8) {
                    natural[k] = std::uint8_t(row * 8 + column);
                    position[row * 8 + column] = std::uint8_t(k++);
                }
            }
    }
};
constexpr TZigzag Zigzag;

// Bit i set where coefficient i (natural order) is not zero.
std::uint64_t NonZero(const std::int16_t* block)
{
#if defined(__SSE2__)
    // Saturating to bytes keeps every non-zero coefficient non-zero.
    std::uint64_t zero = 0;
    for (int i = 0; i < 4; ++i) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i + 8));
        const __m128i bytes = _mm_packs_epi16(low, high);
        zero |= std::uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())))) << (16 * i);
    }
    return ~zero;
#else
    std::uint64_t mask = 0;
    for (int i = 0; i < 64; ++i)
        mask |= std::uint64_t(block[i] != 0) << i;
    return mask;
#endif
}

// The magnitude category of a coefficient or DC difference (its count of extra bits).
int Category(int value)
{
    return value == 0 ? 0 : 32 - __builtin_clz(unsigned(value < 0 ? -value : value));
}

// The extra bits of a value of its category: the value itself, or one less in two's complement
// for a negative one, in the category's low bits.
std::uint32_t ExtraOf(int value, int category)
{
    return std::uint32_t(value - (value < 0)) & ((1u << category) - 1);
}

int ExtraBits(bool dc, int symbol)
{
    return dc ? symbol : symbol & 15;
}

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

    // Whether a 0xFF byte was written.
    bool Stuffed() const { return stuffed_; }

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
        if (byte == 0xFF) {
            *at_++ = 0;
            stuffed_ = true;
        }
    }

    std::uint8_t* at_;
    std::uint64_t buffer_ = 0;
    int count_ = 0;
    bool stuffed_ = false;
};


std::size_t Length(const std::vector<std::uint8_t>& in, std::size_t at)
{
    return std::size_t(in[at]) << 8 | in[at + 1];
}

} // namespace

TJpegHuffmanCoder::TTable TJpegHuffmanCoder::OptimalTable(const std::array<std::uint32_t, 256>& counts)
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

void TJpegHuffmanCoder::Start()
{
    for (auto& table : freq_)
        table.fill(0);
    count_ = 0;
    std::fill(std::begin(lastDc_), std::end(lastDc_), 0);
}

// A symbol as kept: the extra bits that follow its code, their count, its table, the symbol.
inline void TJpegHuffmanCoder::Emit(int slot, int symbol, int extraBits, std::uint32_t extra)
{
    ++freq_[std::size_t(slot)][std::size_t(symbol)];
    symbols_[count_++] = extra << 15 | std::uint32_t(extraBits) << 11 | std::uint32_t(slot) << 8 | std::uint32_t(symbol);
}

void TJpegHuffmanCoder::Add(const std::int16_t* block, int component, int dc, int ac)
{
    // A block gives at most 64 symbols: each covers one coefficient or more.
    if (symbols_.size() < count_ + 64)
        symbols_.resize(symbols_.size() * 2 + 4096);
    const int difference = block[0] - lastDc_[component];
    lastDc_[component] = block[0];
    const int dcCategory = Category(difference);
    Emit(dc, dcCategory, dcCategory, ExtraOf(difference, dcCategory));

    // The non-zero coefficients in zigzag order, mostly few: the rest of the block is runs of zeros.
    std::uint64_t natural = NonZero(block) & ~std::uint64_t(1);
    std::uint64_t zigzag = 0;
    for (; natural; natural &= natural - 1)
        zigzag |= std::uint64_t(1) << Zigzag.position[__builtin_ctzll(natural)];
    const int acSlot = 4 + ac;
    int last = 0;  // the zigzag position of the last coefficient coded
    for (; zigzag; zigzag &= zigzag - 1) {
        const int k = __builtin_ctzll(zigzag);
        int run = k - last - 1;
        for (; run >= 16; run -= 16)
            Emit(acSlot, 0xF0, 0, 0);
        const int value = block[Zigzag.natural[k]];
        const int category = Category(value);
        Emit(acSlot, run << 4 | category, category, ExtraOf(value, category));
        last = k;
    }
    if (last < 63)
        Emit(acSlot, 0x00, 0, 0);  // end of block
}

std::uint8_t* TJpegHuffmanCoder::WriteScan(std::uint8_t* at)
{
    TBitWriter writer(at);
    const std::uint32_t* symbol = symbols_.data();
    for (const std::uint32_t* end = symbol + count_; symbol < end; ++symbol) {
        // The table and the symbol side by side in the low 11 bits are the place of the code.
        const std::uint32_t code = codes_[*symbol & 0x7FF];
        const int extraBits = (*symbol >> 11) & 15;
        writer.Put((code >> 8) << extraBits | *symbol >> 15, int(code & 0xFF) + extraBits);
    }
    std::uint8_t* end = writer.Finish();
    stuffed_ = writer.Stuffed();
    return end;
}

bool TJpegHuffmanCoder::WriteFrame(const std::vector<std::uint8_t>& frame, std::vector<std::uint8_t>& out)
{
    if (frame.size() < 4 || frame[0] != 0xFF || frame[1] != 0xD8)
        return false;
    std::uint64_t scanBits = 0;  // extra bits included
    for (int slot = 0; slot < Slots; ++slot) {
        tables_[slot] = OptimalTable(freq_[std::size_t(slot)]);
        std::uint32_t code = 0;
        std::size_t k = 0;
        for (int length = 1; length <= 16; ++length, code <<= 1)
            for (int i = 0; i < tables_[slot].counts[std::size_t(length)]; ++i, ++code, ++k) {
                const std::uint8_t symbol = tables_[slot].symbols[k];
                codes_[slot * 256 + symbol] = code << 8 | std::uint32_t(length);
                scanBits += std::uint64_t(freq_[std::size_t(slot)][symbol]) * std::uint64_t(length + ExtraBits(slot < 4, symbol));
            }
    }

    out.clear();
    out.insert(out.end(), {0xFF, 0xD8});
    for (std::size_t at = 2;;) {
        if (at + 4 > frame.size() || frame[at] != 0xFF)
            return false;
        const std::uint8_t marker = frame[at + 1];
        const std::size_t length = Length(frame, at + 2);
        if (length < 2 || at + 2 + length > frame.size())
            return false;
        if (marker != 0xC4) {
            out.insert(out.end(), frame.begin() + std::ptrdiff_t(at), frame.begin() + std::ptrdiff_t(at + 2 + length));
            at += 2 + length;
            if (marker == 0xDA)
                break;
            continue;
        }
        // The same tables in the same order, each with the codes of its symbols here.
        const std::size_t lengthAt = out.size() + 2;
        out.insert(out.end(), {0xFF, 0xC4, 0, 0});
        for (std::size_t p = at + 4; p < at + 2 + length;) {
            if (p + 17 > at + 2 + length || (frame[p] >> 4) > 1 || (frame[p] & 15) > 3)
                return false;
            std::size_t count = 0;
            for (int i = 1; i <= 16; ++i)
                count += frame[p + std::size_t(i)];
            const TTable& table = tables_[(frame[p] >> 4) * 4 + (frame[p] & 15)];
            out.push_back(frame[p]);
            out.insert(out.end(), table.counts.begin() + 1, table.counts.end());
            out.insert(out.end(), table.symbols.begin(), table.symbols.end());
            p += 17 + count;
        }
        const std::size_t segmentLength = out.size() - lengthAt;
        out[lengthAt] = std::uint8_t(segmentLength >> 8);
        out[lengthAt + 1] = std::uint8_t(segmentLength);
        at += 2 + length;
    }
    // At most two bytes for each byte of bits, and the writer's 8 more.
    const std::size_t scanAt = out.size();
    out.resize(scanAt + 2 * std::size_t((scanBits + 7) / 8) + 8);
    out.resize(std::size_t(WriteScan(out.data() + scanAt) - out.data()));
    out.insert(out.end(), {0xFF, 0xD9});
    return true;
}
