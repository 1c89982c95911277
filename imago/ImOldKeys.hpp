// Old-style keyword fetchers: the value is the function result.
//
// The keyword comes as a field: when its last character is not a blank, any keyword
// the user typed that begins with it matches ("CALB" matches CALB and CALBRATE, not
// CAL); a field ending in a blank must match exactly; an empty keyword reads the
// positional values (the positional twins cpp, ipp, ... use that). An absent argument
// gives the default unchanged. Every fetch consults the string-table defaults while it
// runs. Latitude/longitude, time and date fetchers end the process through imabort
// (130, 129, 131) when the value is wrong.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "imago/ImTokenConv.hpp"

namespace ImOldKeys {

using Now = ImTokenConv::Now;

// The text result, blank-padded or cut to result_length.
std::string ckwp(std::string_view keyword, const std::int32_t& position, std::string_view def,
                 std::size_t result_length);
std::int32_t ikwp(std::string_view keyword, const std::int32_t& position, const std::int32_t& def, Now now = {});
double dkwp(std::string_view keyword, const std::int32_t& position, const double& def, Now now = {});
std::int32_t ikwpll(std::string_view keyword, const std::int32_t& position, const std::int32_t& def);
double dkwpll(std::string_view keyword, const std::int32_t& position, const double& def);
std::int32_t ikwphr(std::string_view keyword, const std::int32_t& position, const std::int32_t& def);
double dkwphr(std::string_view keyword, const std::int32_t& position, const double& def);
std::int32_t mkwp(std::string_view keyword, const std::int32_t& position, const std::int32_t& def);
std::int32_t ikwpyd(std::string_view keyword, const std::int32_t& position, const std::int32_t& def, Now now = {});
std::int32_t nkwp(std::string_view keyword);

std::string cpp(const std::int32_t& position, std::string_view def, std::size_t result_length);
std::int32_t ipp(const std::int32_t& position, const std::int32_t& def, Now now = {});
double dpp(const std::int32_t& position, const double& def, Now now = {});
std::int32_t ippll(const std::int32_t& position, const std::int32_t& def);
double dppll(const std::int32_t& position, const double& def);
std::int32_t ipphr(const std::int32_t& position, const std::int32_t& def);
double dpphr(const std::int32_t& position, const double& def);
std::int32_t mpp(const std::int32_t& position, const std::int32_t& def);
std::int32_t ippyd(const std::int32_t& position, const std::int32_t& def, Now now = {});

// The quote field from the field's second character on; the first character is '"'
// when the quote field came from the command, else a blank.
void cqfld(std::span<char> field);

}  // namespace ImOldKeys
