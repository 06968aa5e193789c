#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The readers take file names, so every fuzz input is written to a file first. The files live in
// one private folder per fuzzing process and are rewritten for each input.
std::string WriteFuzzInput(const std::string& name, const std::uint8_t* data, std::size_t size);
