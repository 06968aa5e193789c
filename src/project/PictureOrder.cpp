/*
 * Chooses an order for a batch of picture paths and sorts them by it. The mode from AskSortMode
 * goes to SortPictures, which has SortKey make one text key per path and compares the keys as
 * text; zero padding is what makes that text order follow the numbers.
 */
#include "project/PictureOrder.h"

#include "project/ProjectFile.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// When one text begins with the other, the shorter comes first. The casts matter because tolower
// is undefined for negative char values.
int CompareNoCase(const std::string& a, const std::string& b)
{
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        int ca = std::tolower(static_cast<unsigned char>(a[i])), cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca - cb;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

}  // namespace

SortMode AskSortMode(const std::vector<std::string>& paths, const SortQuestion& ask)
{
    SortMode mode = SortMode::Name;
    if (paths.size() < 2 || !ask)
        return mode;
    const std::string name = FileNamePart(paths.front());
    const auto dot = name.rfind('.');
    const std::size_t stemLength = dot == std::string::npos ? name.size() : dot;
    if (!name.empty() && IsDigit(name.front()) && ask(StartNumberQuestion, SortQuestionCaption))
        mode = SortMode::NumberAtStart;
    // Asked even after a Yes to the first question, and a Yes here overrides it. The length test
    // guards names such as ".jpg", which have nothing before the dot.
    if (stemLength > 0 && IsDigit(name[stemLength - 1]) && ask(EndNumberQuestion, SortQuestionCaption))
        mode = SortMode::NumberAtEnd;
    return mode;
}

std::string SortKey(const std::string& path, SortMode mode)
{
    const std::string base = FileBaseName(path);
    if (mode == SortMode::Name)
        return base;
    std::string digits;
    if (mode == SortMode::NumberAtStart)
        digits = base.substr(0, std::size_t(std::find_if_not(base.begin(), base.end(), IsDigit) - base.begin()));
    else
        digits = base.substr(base.size() - std::size_t(std::find_if_not(base.rbegin(), base.rend(), IsDigit) - base.rbegin()));
    // Puts pictures without a number behind those numbered up to 999999998. Below, "IMG_0042"
    // sorted by its end gives "0042" and then "000000042".
    if (digits.empty())
        return "999999999";
    return digits.size() >= 9 ? digits : std::string(9 - digits.size(), '0') + digits;
}

std::vector<std::string> SortPictures(std::vector<std::string> paths, SortMode mode)
{
    // Keys worked out once: a batch may hold thousands of pictures.
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(paths.size());
    // The key is made before the path is moved from: std::move is only a cast, and the move itself
    // happens when the pair is built, after both arguments are evaluated.
    for (auto path = paths.rbegin(); path != paths.rend(); ++path)
        keyed.emplace_back(SortKey(*path, mode), std::move(*path));
    // Reversed first, so that the stable sort puts the later of equal keys first.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return CompareNoCase(a.first, b.first) < 0; });
    paths.clear();
    for (auto& [key, path] : keyed)
        paths.push_back(std::move(path));
    return paths;
}
