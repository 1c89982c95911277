/*
 * Loads the string table's directory from the file "STRTABLE" through the file cache into the two
 * blocks of the process record, then writes the built-in entries 1 and 2 and the current time and
 * date into their fixed slots. lbchek resets both blocks before it reads, so each call rebuilds
 * them completely. lbcom1 and entry_name only read what the last lbchek left, and answer an index
 * out of range with 0 or a blank name instead of failing.
 */
#include "imago/ImStringTable.hpp"

#include <algorithm>
#include <array>

#include "imago/ImByteOrder.hpp"
#include "imago/ImFileCache.hpp"
#include "imago/ImNumberText.hpp"
#include "imago/ImProcess.hpp"

namespace ImStringTable {

namespace {

constexpr std::string_view kFile = "STRTABLE";

ImProcess::StringTableState& table() { return ImProcess::process_state().strtable; }

// Writes exactly WIDTH characters: the text cut at WIDTH or padded with blanks, so the block never
// changes size. Example: "H" in 12 becomes "H" and 11 blanks.
void put_text(std::string& block, std::size_t at, std::string_view text, std::size_t width)
{
    std::string f(width, ' ');
    std::copy_n(text.begin(), std::min(text.size(), width), f.begin());
    block.replace(at, width, f);
}

}  // namespace

void lbchek(ImDateTime::Now now)
{
    ImProcess::StringTableState& t = table();
    t.lbcom1.fill(0);
    // 184 bytes of time, date and other slots followed by 256 names of 12 characters: 3256 blanks.
    t.lbcom2.assign(static_cast<std::size_t>(kNamesOffset + kEntries * kNameChars), ' ');

    std::array<unsigned char, 4 * kEntries> header{};
    std::string names(static_cast<std::size_t>(kEntries * kNameChars), ' ');
    // Both reads must succeed before anything is copied: the header words start at word 0, and the
    // names start at word 256 (768 words).
    if (ImFileCache::lwi(kFile, 0, kEntries, header.data()) == 0 &&
        ImFileCache::lwi(kFile, kEntries, kEntries * kNameChars / 4, names.data()) == 0) {
        for (std::int32_t j = 0; j < kEntries; ++j) t.lbcom1[static_cast<std::size_t>(3 + j)] = ImByteOrder::big_endian_word(&header[4 * j]);
        t.lbcom2.replace(kNamesOffset, names.size(), names);
    }
    // Otherwise the table stays empty: a failed read does not leave stale entries.

    std::int32_t highest = 2;
    // Entries 1 and 2 are the built-ins, so the scan starts at 3; entry j's header word sits at
    // index j + 2.
    for (std::int32_t j = 3; j <= kEntries; ++j)
        if (t.lbcom1[static_cast<std::size_t>(3 + j - 1)] > 0) highest = j;
    t.lbcom1[2] = highest;

    // Written after the copy from the file, so the built-ins replace whatever the file holds for
    // entries 1 and 2.
    put_text(t.lbcom2, kNamesOffset, "H", kNameChars);
    t.lbcom1[3] = 10;
    put_text(t.lbcom2, kNamesOffset + kNameChars, "Y", kNameChars);
    t.lbcom1[4] = 5;

    std::int32_t hms = 0;
    ImDateTime::gettim(hms, now);
    // The added 1000000 keeps leading zeros. Example: hms 93005 gives "1093005", the last six are
    // "093005", and the field becomes " 9:30:05".
    std::string digits = ImNumberText::cfi(hms + 1000000);  // "...1hhmmss"
    std::string clock = digits.substr(digits.size() - 6);
    if (clock[0] == '0') clock[0] = ' ';
    put_text(t.lbcom2, kTimeOffset, clock.substr(0, 2) + ":" + clock.substr(2, 2) + ":" + clock.substr(4, 2), 12);

    std::int32_t cyd = 0;
    ImDateTime::imgetday_(cyd, now);
    const std::string day = ImByteOrder::cfj(cyd);
    put_text(t.lbcom2, kDateOffset, day.substr(day.size() - 7), 12);
}

std::int32_t lbcom1(std::int32_t i)
{
    // lbcom1 is 1-based: word i is element i - 1.
    if (i < 1 || i > static_cast<std::int32_t>(table().lbcom1.size())) return 0;
    return table().lbcom1[static_cast<std::size_t>(i - 1)];
}

std::string entry_name(std::int32_t j)
{
    if (j < 1 || j > kEntries) return std::string(kNameChars, ' ');
    // Entry j's name starts at 184 + 12 * (j - 1); entry 3 starts at 208.
    return table().lbcom2.substr(static_cast<std::size_t>(kNamesOffset + kNameChars * (j - 1)), kNameChars);
}

}  // namespace ImStringTable
