// Keyword validation: a program declares the keywords it accepts and has the command
// tested against them. Declarations that are malformed or ambiguous are the program's
// fault (-2); command keywords matching no declaration or matched twice are the
// user's (-1). The global keywords are always accepted. With the report flag 0
// nothing is written and the first fault returns at once. When system key 15 is
// positive the command check is skipped.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ImKeyValid {

std::int32_t M0legalkey(std::string_view key);
std::int32_t M0uniquekey(std::string_view a, std::string_view b);
std::int32_t chkvalkey(std::int32_t handle, const std::vector<std::string>& list, std::int32_t report);
std::int32_t chkcmdkey(std::int32_t handle, const std::vector<std::string>& list,
                       const std::vector<std::string>& command_keys, std::int32_t report);
std::int32_t Imargkey(std::int32_t handle, std::int32_t n, const std::vector<std::string>* keys, std::int32_t report);
std::int32_t Imcmdkey(std::int32_t n, const std::vector<std::string>* keys);
std::int32_t imargkey_(const std::int32_t& handle, const std::int32_t& n, std::span<const char> keys,
                       const std::int32_t& report, std::int32_t field_length);
std::int32_t imcmdkey_(const std::int32_t& n, std::span<const char> keys, std::int32_t field_length);

}  // namespace ImKeyValid
