// Loading of the string table's directory.
//
// "STRTABLE" (32-bit words from 0): words 0-255 one header word per entry 1..256,
// big-endian, positive = in use (the entry's length); words 256-1023 the names, 12
// characters each. `lbchek` copies them into the process record:
//   lbcom1 (words from 1): 1 = 0, 2 = base word offset (0), 3 = highest entry in use
//          (at least 2), 4-259 the header words in host order;
//   lbcom2 (bytes from 0): 160-171 the time "hh:mm:ss" (a leading 0 blanked), 172-183
//          the date ccyyddd, from 184 the 256 names.
// Entries 1 and 2 are always the built-in "H" (time, length 10) and "Y" (date,
// length 5). A header that cannot be read leaves an empty table, never the blocks of
// an earlier load.
#pragma once

#include <cstdint>
#include <string>

#include "imago/ImDateTime.hpp"

namespace ImStringTable {

inline constexpr std::int32_t kEntries = 256;
inline constexpr std::int32_t kNameChars = 12;
inline constexpr std::int32_t kTimeOffset = 160;
inline constexpr std::int32_t kDateOffset = 172;
inline constexpr std::int32_t kNamesOffset = 184;

void lbchek(ImDateTime::Now now = {});

// lbcom1 word i (1..259) and the name of entry j (1..256, 12 characters).
std::int32_t lbcom1(std::int32_t i);
std::string entry_name(std::int32_t j);

}  // namespace ImStringTable
