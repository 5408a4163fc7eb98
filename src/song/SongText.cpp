#include "song/SongText.h"

#include "bms/CalculationsUnit.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace tarnwell {

namespace {

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// The title without one trailing bracketed part: "[...]", "(...)", "<...>",
// full-width "（...）", "【...】", "［...］", or "-...-" / "~...~".
std::string_view withoutTrailingBracket(std::string_view title)
{
    title = trimmed(title);
    static const std::array<std::pair<std::string_view, std::string_view>, 8> pairs{{
        {"[", "]"}, {"(", ")"}, {"<", ">"}, {"\xEF\xBC\x88", "\xEF\xBC\x89"},
        {"\xE3\x80\x90", "\xE3\x80\x91"}, {"\xEF\xBC\xBB", "\xEF\xBC\xBD"}, {"-", "-"}, {"~", "~"}}};
    for (const auto& [open, close] : pairs) {
        if (title.size() <= close.size() || title.substr(title.size() - close.size()) != close)
            continue;
        const std::string_view inner = title.substr(0, title.size() - close.size());
        const std::size_t at = inner.rfind(open);
        if (at == std::string_view::npos || at == 0)
            continue;
        const std::string_view rest = trimmed(title.substr(0, at));
        if (!rest.empty())
            return rest;
    }
    return title;
}

// Length of the longest common start of a and b that ends on a UTF-8
// character boundary.
std::size_t commonStart(std::string_view a, std::string_view b)
{
    std::size_t n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n])
        ++n;
    while (n > 0 && n < a.size() && (static_cast<unsigned char>(a[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

} // namespace

std::string SongTitle(const std::vector<std::string>& chartTitles)
{
    std::vector<std::string_view> titles;
    for (const auto& title : chartTitles)
        if (!trimmed(title).empty())
            titles.push_back(withoutTrailingBracket(title));
    if (titles.empty())
        return {};
    std::string_view shared = titles.front();
    for (const auto title : titles)
        shared = shared.substr(0, commonStart(shared, title));
    if (shared.size() == titles.front().size() || std::all_of(titles.begin(), titles.end(),
                                                              [&](auto t) { return t == shared; }))
        return std::string(trimmed(shared));
    // Cut back to whole words, then drop a dangling opening bracket.
    const bool wholeWord = std::all_of(titles.begin(), titles.end(), [&](auto t) {
        return t.size() == shared.size() || t[shared.size()] == ' ';
    });
    if (!wholeWord) {
        const std::size_t blank = shared.rfind(' ');
        shared = blank == std::string_view::npos ? shared : shared.substr(0, blank);
    }
    shared = withoutTrailingBracket(shared);
    shared = trimmed(shared);
    while (!shared.empty() && std::string_view("[(<-~/:").find(shared.back()) != std::string_view::npos)
        shared = trimmed(shared.substr(0, shared.size() - 1));
    return shared.empty() ? std::string(titles.front()) : std::string(shared);
}

std::vector<std::string> DistinctSongTitles(const std::vector<std::string>& chartTitles)
{
    std::vector<std::string> titles;
    for (const auto& title : chartTitles) {
        if (trimmed(title).empty())
            continue;
        std::string plain(withoutTrailingBracket(title));
        if (std::find(titles.begin(), titles.end(), plain) == titles.end())
            titles.push_back(std::move(plain));
    }
    return titles;
}

int GenreFromText(std::string_view genre)
{
    // Checked in this order: the first keyword found decides.
    struct Keyword {
        std::string_view word;
        int genre;
    };
    static constexpr std::array<Keyword, 40> keywords{{
        {"BALLAD", 0}, {"ROCK", 1}, {"METAL", 1}, {"PUNK", 1}, {"GRUNGE", 1},
        {"HIP HOP", 4}, {"HIPHOP", 4}, {"HIP-HOP", 4}, {"RAP", 4},
        {"SOUL", 5}, {"R&B", 5}, {"RNB", 5}, {"GOSPEL", 5},
        {"JAZZ", 6}, {"SWING", 6}, {"BIG BAND", 6}, {"FUNK", 7}, {"DISCO", 7},
        {"CLASSIC", 8}, {"ORCHESTRA", 8}, {"BAROQUE", 8}, {"SYMPHON", 8}, {"PIANO", 8},
        {"TRADITIONAL", 9}, {"FOLK", 9}, {"ETHNIC", 9}, {"WORLD", 9},
        {"TECHNO", 3}, {"TRANCE", 3}, {"ELECTRO", 3}, {"HARDCORE", 3}, {"DRUM", 3}, {"DNB", 3},
        {"BREAKBEAT", 3}, {"IDM", 3}, {"DUBSTEP", 3}, {"HOUSE", 2}, {"DANCE", 2}, {"EUROBEAT", 2}, {"POP", 2}}};
    const std::string text = UpperAscii(genre);
    for (const auto& keyword : keywords)
        if (text.find(keyword.word) != std::string::npos)
            return keyword.genre;
    return 10;
}

} // namespace tarnwell
