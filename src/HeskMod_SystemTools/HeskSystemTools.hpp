// Small services taken from the operating system and the runtime: a free output
// channel number, a file-existence test, wall-clock readings and elapsed times,
// texts of a date, a duration and an integer, integers assembled from bytes, and the
// system's memory for the diagnostic reports.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/HeskDateTime.hpp"

namespace HeskSystemTools {

inline constexpr std::string_view module_name = "HeskMod_SystemTools/HeskSystemTools";

// One reading of the wall clock; the record lives in common/ beside the other date records.
using HeskDateTime::ClockTime;

// A channel number on which no file is open: the first free one of 100, 110, 120, ...
// The number is only tested, not reserved.
std::int32_t get_new_file_unit();

// True when a file of that name exists (trailing blanks are not part of the name).
bool file_exists(std::string_view name);

// Total and available memory of the system in MB, as the system reports them; -1 for a
// figure it does not give.
struct SystemMemory {
    std::int64_t total_mb = -1;
    std::int64_t available_mb = -1;
};
SystemMemory system_memory_mb();

// Read the local date, time and zone from the clock.
void get_time(ClockTime& clock);

// Hours from start to end. An end that is not at least the start is taken to lie
// after one midnight: 24 is added to it and the sum stored back into end.
float get_elapsed_time(float start, float& end);

// "hh:mm:ss.fff" of a duration in hours (0 to under 100; milliseconds truncated),
// cut or blank-padded to length characters. A duration outside that range, or not a
// number, is written as asterisks in the digit places.
void convert_hms_to_str(float hours, std::string& text, std::size_t length = 12);

// "CCYY MM DD": the year right-aligned in four characters (asterisks beyond four
// characters), month and day with at least two digits; cut or blank-padded to length.
void convert_ymd_to_str(std::int32_t year, std::int32_t month, std::int32_t day, std::string& text,
                        std::size_t length = 10);

// Decimal text of the value, left-aligned and blank-padded to length characters. The
// digits are cut to the length before the sign is put in front, so a number too long
// for the text keeps its leading digits.
void int2str(std::int32_t value, std::string& text, std::size_t length);

// Integer from bytes, the first byte least significant, each taken as 0..255; bytes
// after the fourth add nothing.
std::int32_t unpack_bytes(std::span<const std::int8_t> bytes);

// As unpack_bytes, then one byte is read as a signed 8-bit value and two bytes as a
// signed 16-bit value; other counts give the 32-bit sum unchanged.
std::int32_t signed_unpack_bytes(std::span<const std::int8_t> bytes);

}  // namespace HeskSystemTools
