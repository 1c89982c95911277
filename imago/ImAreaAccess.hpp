// AREA file access: the names of area files and the fatal-error routine that every
// part of the runtime uses. The directory, open, option, line and block routines join
// this module.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ImAreaAccess {

// Writes "Program called imabort" (code 0) or "Program called imabort U" and the code
// to the error destination and ends the process with exit status 1.
[[noreturn]] void imabort(const std::int32_t& code);

// The file name of area IAREA. Without a full path, or with one ending in '/': the
// number must be 1 to 9999 (else result 1 and CFILE unchanged) and the name is
// "AREA" and the number in four digits, behind the full path when its first 20
// characters are not blank. A full path not ending in '/' names every area. Result 0.
std::int32_t aranam(const std::int32_t& iarea, std::string& cfile);

// Remembers PATH (at most 512 characters, trailing blanks dropped) for aranam;
// -1 for a blank PATH (nothing remembered), else 0.
std::int32_t fullpathname(std::string_view path);

}  // namespace ImAreaAccess
