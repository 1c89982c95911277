// Typed fetchers: value number p of a keyword (or positional value p) as a number of
// a given kind, with a default and a range.
//
// Result code: S*1000 + the conversion's code (S: 0 default, 1 command, 2 string
// table); a failure -(S*1000 + |conversion code|); the range test gives -(code + 4)
// below the minimum and -(code + 5) above the maximum, and applies only when the
// minimum does not exceed the maximum (the default is tested like any value).
// kNoMemory and kBadParameter pass through unchanged.
//
// The Imarg family works on any list and prints nothing; the Imcmd family works on
// the current command and writes the argument message of a failed fetch. A defaulted
// argument is formatted as text and converted like the user's text (so the text out
// shows what the message will show); the value is then the default itself.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "imago/ImTokenConv.hpp"

namespace ImArgFetch {

using Now = ImTokenConv::Now;

std::int32_t Imargint(std::int32_t handle, const char* pattern, std::int32_t position, std::int32_t def,
                      std::int32_t minimum, std::int32_t maximum, std::int32_t* value, std::string* text = nullptr);
std::int32_t Imargdbl(std::int32_t handle, const char* pattern, std::int32_t position, double def, double minimum,
                      double maximum, double* value, std::string* text = nullptr);
std::int32_t Imargiyd(std::int32_t handle, const char* pattern, std::int32_t position, std::int32_t def,
                      std::int32_t minimum, std::int32_t maximum, std::int32_t* value, std::string* text = nullptr,
                      Now now = {});
std::int32_t Imargihr(std::int32_t handle, const char* pattern, std::int32_t position, std::int32_t def,
                      std::int32_t minimum, std::int32_t maximum, std::int32_t* value, std::string* text = nullptr,
                      Now now = {});
std::int32_t Imargdhr(std::int32_t handle, const char* pattern, std::int32_t position, double def, double minimum,
                      double maximum, double* value, std::string* text = nullptr, Now now = {});
std::int32_t Imargill(std::int32_t handle, const char* pattern, std::int32_t position, std::int32_t def,
                      std::int32_t minimum, std::int32_t maximum, std::int32_t* value, std::string* text = nullptr,
                      Now now = {});
std::int32_t Imargdll(std::int32_t handle, const char* pattern, std::int32_t position, double def, double minimum,
                      double maximum, double* value, std::string* text = nullptr, Now now = {});
std::int32_t Imargstr(std::int32_t handle, const char* pattern, std::int32_t position, const char* def,
                      std::string* text);
std::int32_t Imargquo(std::int32_t handle, std::string* text);

std::int32_t Imcmdint(const char* pattern, std::int32_t position, const char* caller, std::int32_t def,
                      std::int32_t minimum, std::int32_t maximum, std::int32_t* value);
std::int32_t Imcmddbl(const char* pattern, std::int32_t position, const char* caller, double def, double minimum,
                      double maximum, double* value);
std::int32_t Imcmdiyd(const char* pattern, std::int32_t position, const char* caller, std::int32_t def,
                      std::int32_t minimum, std::int32_t maximum, std::int32_t* value, Now now = {});
std::int32_t Imcmdihr(const char* pattern, std::int32_t position, const char* caller, std::int32_t def,
                      std::int32_t minimum, std::int32_t maximum, std::int32_t* value, Now now = {});
std::int32_t Imcmddhr(const char* pattern, std::int32_t position, const char* caller, double def, double minimum,
                      double maximum, double* value, Now now = {});
std::int32_t Imcmdill(const char* pattern, std::int32_t position, const char* caller, std::int32_t def,
                      std::int32_t minimum, std::int32_t maximum, std::int32_t* value, Now now = {});
std::int32_t Imcmddll(const char* pattern, std::int32_t position, const char* caller, double def, double minimum,
                      double maximum, double* value, Now now = {});
std::int32_t Imcmdstr(const char* pattern, std::int32_t position, const char* def, std::string* text);
std::int32_t Imcmdquo(std::string* text);

// By-reference text fetchers: the keyword and default as blank-padded fields, the
// value into a field; a text longer than the field is cut and gives -(code + 5).
// imcmdstr_ and imcmdquo_ then write the message (the field length as maximum).
std::int32_t imargstr_(const std::int32_t& handle, std::string_view keyword, const std::int32_t& position,
                       std::string_view def, std::span<char> value);
std::int32_t imargquo_(const std::int32_t& handle, std::span<char> value);
std::int32_t imcmdstr_(std::string_view keyword, const std::int32_t& position, std::string_view def,
                       std::span<char> value);
std::int32_t imcmdquo_(std::span<char> value);

// By-reference numeric fetchers: the keyword (blank = positional) and the caller text
// as blank-padded fields; the Imarg twins copy the converted text into a field
// (blank-padded, cut to the field). The real-valued twins turn a NaN value with a
// code of 0 or more into -(code + 3), so a NaN never passes as a good value.
std::int32_t imargint_(const std::int32_t& handle, std::string_view keyword, const std::int32_t& position,
                       const std::int32_t& def, const std::int32_t& minimum, const std::int32_t& maximum,
                       std::int32_t& value, std::span<char> text);
std::int32_t imargiyd_(const std::int32_t& handle, std::string_view keyword, const std::int32_t& position,
                       const std::int32_t& def, const std::int32_t& minimum, const std::int32_t& maximum,
                       std::int32_t& value, std::span<char> text);
std::int32_t imargihr_(const std::int32_t& handle, std::string_view keyword, const std::int32_t& position,
                       const std::int32_t& def, const std::int32_t& minimum, const std::int32_t& maximum,
                       std::int32_t& value, std::span<char> text);
std::int32_t imargill_(const std::int32_t& handle, std::string_view keyword, const std::int32_t& position,
                       const std::int32_t& def, const std::int32_t& minimum, const std::int32_t& maximum,
                       std::int32_t& value, std::span<char> text);
std::int32_t imargdbl_(const std::int32_t& handle, std::string_view keyword, const std::int32_t& position,
                       const double& def, const double& minimum, const double& maximum, double& value,
                       std::span<char> text);
std::int32_t imargdhr_(const std::int32_t& handle, std::string_view keyword, const std::int32_t& position,
                       const double& def, const double& minimum, const double& maximum, double& value,
                       std::span<char> text);
std::int32_t imargdll_(const std::int32_t& handle, std::string_view keyword, const std::int32_t& position,
                       const double& def, const double& minimum, const double& maximum, double& value,
                       std::span<char> text);

std::int32_t imcmdint_(std::string_view keyword, const std::int32_t& position, std::string_view caller,
                       const std::int32_t& def, const std::int32_t& minimum, const std::int32_t& maximum,
                       std::int32_t& value);
std::int32_t imcmdiyd_(std::string_view keyword, const std::int32_t& position, std::string_view caller,
                       const std::int32_t& def, const std::int32_t& minimum, const std::int32_t& maximum,
                       std::int32_t& value);
std::int32_t imcmdihr_(std::string_view keyword, const std::int32_t& position, std::string_view caller,
                       const std::int32_t& def, const std::int32_t& minimum, const std::int32_t& maximum,
                       std::int32_t& value);
std::int32_t imcmdill_(std::string_view keyword, const std::int32_t& position, std::string_view caller,
                       const std::int32_t& def, const std::int32_t& minimum, const std::int32_t& maximum,
                       std::int32_t& value);
std::int32_t imcmddbl_(std::string_view keyword, const std::int32_t& position, std::string_view caller,
                       const double& def, const double& minimum, const double& maximum, double& value);
std::int32_t imcmddhr_(std::string_view keyword, const std::int32_t& position, std::string_view caller,
                       const double& def, const double& minimum, const double& maximum, double& value);
std::int32_t imcmddll_(std::string_view keyword, const std::int32_t& position, std::string_view caller,
                       const double& def, const double& minimum, const double& maximum, double& value);

}  // namespace ImArgFetch
