#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// The AVI file on disk: pieces appended at the end in system calls of up to 2 MB each, 32-bit
// values patched into what was written before, and a way back to an earlier end after a failed
// write. A write beyond a file size limit fails with EFBIG instead of ending the program.

struct TAviPiece {
    const void* data;
    std::size_t size;
};

class TAviOutput {
public:
    TAviOutput() = default;
    ~TAviOutput() { Close(); }
    TAviOutput(TAviOutput&& other) noexcept : fd_(other.fd_), end_(other.end_) { other.fd_ = -1; }
    TAviOutput& operator=(TAviOutput&&) = delete;
    TAviOutput(const TAviOutput&) = delete;

    // Creates the file or empties it.
    bool Create(const std::string& path);
    void Close();

    std::uint64_t End() const { return end_; }

    // Appends the pieces in order; on failure the end stays where it was (nothing of them counts).
    bool Append(std::initializer_list<TAviPiece> pieces);
    bool Append(const std::vector<std::uint8_t>& bytes) { return Append({{bytes.data(), bytes.size()}}); }

    bool Patch(std::uint64_t offset, std::uint32_t value);
    bool Patch(std::uint64_t offset, const std::vector<std::uint8_t>& bytes);

    // Drops everything from offset on.
    bool CutAt(std::uint64_t offset);

private:
    int fd_ = -1;
    std::uint64_t end_ = 0;
};

// Little-endian building of header and index blocks.
class TRiffBytes {
public:
    std::vector<std::uint8_t> bytes;
    std::size_t Size() const { return bytes.size(); }
    void U16(std::uint16_t value);
    void U32(std::uint32_t value);
    void U64(std::uint64_t value);
    void Block(const void* data, std::size_t size);
    void Zeros(std::size_t count) { bytes.insert(bytes.end(), count, 0); }
    // Writes a value at an offset already in the block.
    void U32At(std::size_t offset, std::uint32_t value);
};
