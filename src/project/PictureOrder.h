#pragma once
#include <functional>
#include <string>
#include <vector>

// The order in which Add pictures appends a batch of pictures: by the number at the start or the
// end of their names, or by name.

enum class SortMode { NumberAtStart = 0, NumberAtEnd = 1, Name = 2 };

constexpr const char* SortQuestionCaption = "Question";
constexpr const char* StartNumberQuestion =
    "Detected number at the begin of filename\r\nShall added files be sorted by this number?";
constexpr const char* EndNumberQuestion =
    "Detected number at the end of filename\r\nShall added files be sorted by this number?";

// Asks a Yes/No/Cancel question with the question icon: the text and the caption. True for Yes;
// No and Cancel both only decline the offered order.
using SortQuestion = std::function<bool(const std::string& text, const std::string& caption)>;

// The order for a batch, asked about its first name only: the number at the start when that name
// begins with a digit and the answer is Yes, the number at the end (which wins when both are
// taken) when it ends with a digit before its extension, else by name. A single picture, or no
// question callback, asks nothing.
SortMode AskSortMode(const std::vector<std::string>& paths, const SortQuestion& ask);

// The key a picture is ordered by: its base name, or the run of digits at its start or end padded
// with zeros to 9 characters ("999999999" when there is none; a longer run is kept whole).
std::string SortKey(const std::string& path, SortMode mode);

// The paths in ascending key order, keys compared without regard to letter case; among equal keys
// the path that came later comes first.
std::vector<std::string> SortPictures(std::vector<std::string> paths, SortMode mode);
