/*
 * Wraps small operating-system and runtime services in plain functions that share no state.
 * Channel numbers are probed against the unit table, memory figures are parsed from /proc/meminfo,
 * file existence is tested with stat, and the clock is read through HeskDateTime and formatted
 * with the fixed-width integer formatter. Each text builder fills a local string, then cuts or
 * blank-pads it to the requested length before handing it back. The byte unpackers assemble
 * integers with the first byte least significant, and the signed one reuses the unsigned sum.
 */
#include "HeskMod_SystemTools/HeskSystemTools.hpp"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "common/HeskDateTime.hpp"
#include "common/HeskFormat.hpp"
#include "common/HeskUnits.hpp"

namespace HeskSystemTools {

std::int32_t get_new_file_unit()
{
    // Starting at 90 and adding 10 before the first test makes 100 the first candidate; with 100
    // and 110 open, the loop returns 120.
    std::int32_t unit = 90;
    do {
        unit += 10;
    } while (hesk::units::is_open(unit));
    return unit;
}

SystemMemory system_memory_mb()
{
    SystemMemory mem;
    // When the file cannot be opened, the stream is failed, the loop never runs and both figures
    // stay -1.
    std::ifstream in("/proc/meminfo");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        std::int64_t kb = -1;
        // Lines without a numeric second word, or with a negative one, are skipped. Kilobytes are
        // truncated to whole MB, so 16384000 kB gives 16000.
        if (!(words >> key >> kb) || kb < 0) continue;
        if (key == "MemTotal:") mem.total_mb = kb / 1024;
        if (key == "MemAvailable:") mem.available_mb = kb / 1024;
    }
    return mem;
}

bool file_exists(std::string_view name)
{
    // An empty or all-blank name has no non-blank character, so it is reported absent without
    // calling stat.
    const std::size_t end = name.find_last_not_of(' ');
    if (end == std::string_view::npos) return false;
    const std::string path(name.substr(0, end + 1));
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

void get_time(ClockTime& clock)
{
    HeskDateTime::DateTime now;
    HeskDateTime::get_time(now);

    auto& v = clock.Values;
    v[0] = now.year;
    v[1] = now.month;
    v[2] = now.day;
    v[3] = now.utc_offset;
    v[4] = now.hour;
    v[5] = now.minute;
    v[6] = now.seconds;
    v[7] = now.sec1000;

    using hesk::fmt::I;
    clock.Date = I(v[0], 4, 4) + I(v[1], 2, 2) + I(v[2], 2, 2);
    clock.Time = I(v[4], 2, 2) + I(v[5], 2, 2) + I(v[6], 2, 2) + "." + I(v[7], 3, 3);
    // The sign is written separately and the magnitude is split by 60, so an offset of -330 gives
    // "-" with 5 and 30.
    const std::int32_t zone = v[3] < 0 ? -v[3] : v[3];
    clock.Zone = (v[3] < 0 ? "-" : "+") + I(zone / 60, 2, 2) + I(zone % 60, 2, 2);

    // Decimal hour in single precision; each division by 60 is a product with 1/60.
    const float r60 = 1.0f / 60.0f;
    // At 14:30:15.500, sec is 15.5, min is about 30.2583 and Hour is about 14.5043.
    float sec = static_cast<float>(v[6]) + static_cast<float>(v[7]) * 0.001f;
    float min = static_cast<float>(v[5]) + sec * r60;
    clock.Hour = static_cast<float>(v[4]) + min * r60;
}

float get_elapsed_time(float start, float& end)
{
    // The negated test also catches a NaN end. With start 23.5 and end 0.25, end becomes 24.25 and
    // the result is 0.75.
    if (!(end >= start)) end = end + 24.0f;
    return end - start;
}

void convert_hms_to_str(float hours, std::string& text, std::size_t length)
{
    std::string out = "**:**:**.***";
    // Outside 0..under 100 (or not a number) the digits would not be digits.
    if (hours >= 0.0f && hours < 100.0f) {
        const auto h = static_cast<std::int32_t>(hours);
        // Each remainder is scaled by 60 and truncated: 1.5125 hours gives h 1, mr 30.75, m 30, sr
        // 45, s 45, f 0.
        const float mr = (hours - static_cast<float>(h)) * 60.0f;
        const auto m = static_cast<std::int32_t>(mr);
        const float sr = (mr - static_cast<float>(m)) * 60.0f;
        const auto s = static_cast<std::int32_t>(sr);
        const auto f = static_cast<std::int32_t>((sr - static_cast<float>(s)) * 1000.0f);
        auto digit = [](std::int32_t d) { return static_cast<char>('0' + d); };
        // h is under 100 and m and s are under 60, so the truncated product with 0.1 is a single
        // tens digit.
        auto tens = [](std::int32_t x) { return static_cast<std::int32_t>(static_cast<float>(x) * 0.1f); };
        out[0] = digit(tens(h));
        out[1] = digit(h % 10);
        out[3] = digit(tens(m));
        out[4] = digit(m % 10);
        out[6] = digit(tens(s));
        out[7] = digit(s % 10);
        // f lies in 0..999, so the product with 0.01 truncates to its hundreds digit.
        out[9] = digit(static_cast<std::int32_t>(static_cast<float>(f) * 0.01f));
        out[10] = digit(tens(f % 100));
        out[11] = digit(f % 10);
    }
    // A length below 12 cuts the text from the end; a longer length pads it with blanks.
    out.resize(length, ' ');
    text = std::move(out);
}

void convert_ymd_to_str(std::int32_t year, std::int32_t month, std::int32_t day, std::string& text,
                        std::size_t length)
{
    using hesk::fmt::I;
    std::string out = I(year, 4) + " " + I(month, 0, 2) + " " + I(day, 0, 2);
    out.resize(length, ' ');
    text = std::move(out);
}

void int2str(std::int32_t value, std::string& text, std::size_t length)
{
    std::string out;
    if (value == 0) {
        out = "0";
    } else {
        // The magnitude is taken in 64 bits so that the most negative 32-bit value negates without
        // overflow.
        std::int64_t mag = value < 0 ? -static_cast<std::int64_t>(value) : value;
        while (mag > 0) {
            out.insert(out.begin(), static_cast<char>('0' + mag % 10));
            // Digits are inserted at the front and excess is dropped from the end, so the leading
            // digits survive: 123456 at length 4 keeps "1234". The final resize then cuts again
            // after the sign, giving "-123" for -123456.
            if (out.size() > length) out.resize(length);
            mag /= 10;
        }
        if (value < 0) out.insert(out.begin(), '-');
    }
    out.resize(length, ' ');
    text = std::move(out);
}

std::int32_t unpack_bytes(std::span<const std::int8_t> bytes)
{
    std::uint32_t sum = 0;
    const std::size_t n = bytes.size() < 4 ? bytes.size() : 4;
    for (std::size_t k = 0; k < n; ++k)
        sum += static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[k])) << (8 * k);
    return static_cast<std::int32_t>(sum);
}

std::int32_t signed_unpack_bytes(std::span<const std::int8_t> bytes)
{
    const std::int32_t sum = unpack_bytes(bytes);
    // A single byte 255 gives -1, and two bytes of 255 give 65535 read as -1.
    if (bytes.size() == 1) return static_cast<std::int8_t>(sum);
    if (bytes.size() == 2) return static_cast<std::int16_t>(sum);
    return sum;
}

}  // namespace HeskSystemTools
