// Line prefixes of HIRS and MSU sounder areas and their coefficient files ("HIRSCRPF",
// "MSUSCRPF", "HIRSTAUL"), for tests. Every real is an IBM System/360 single-precision
// hexadecimal float (sign bit, 7-bit excess-64 exponent of 16, 24-bit fraction),
// big-endian.
//
// Prefix calibration part: HIRS 20 intercepts then 20 slopes (160 bytes); MSU 4 slopes
// then 4 intercepts (32 bytes). The area layer hands these bytes over as stored, so
// prefix_cal_value_bytes = 0 keeps them in an area of either byte order.
//
// "HIRSCRPF" and "MSUSCRPF": records of 48 words; record 1 word 1 the number of records
// N; records 2..N words 1-46 the constants, word 47 the satellite number, word 48 the
// first date (yyyddd) from which the record holds. HIRS reads word 45 (its visible
// coefficient), MSU words 13-24 (z1, z2, z3 of channels 1 to 4).
// "HIRSTAUL": records of 506 words, satellite n (5 and above) at word ((n - 4) x 20 - 1)
// x 506; words 1-100 the Planck block: for band k word 20 + k c1 nu^3, word 40 + k c2 nu,
// words 59 + 2k and 60 + 2k the band correction a and b (T = (c2 nu / ln(c1 nu^3 / R +
// 1) - a) / b).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace area_writer {

// The IBM pattern of VALUE (sign and magnitude), and its 4 stored bytes.
std::uint32_t ibm_pattern(double value);
std::array<std::uint8_t, 4> ibm_bytes(double value);

std::vector<std::uint8_t> hirs_prefix_cal(const std::array<double, 20>& intercepts, const std::array<double, 20>& slopes);
std::vector<std::uint8_t> msu_prefix_cal(const std::array<double, 4>& slopes, const std::array<double, 4>& intercepts);

// One record of HIRSCRPF or MSUSCRPF: words 1-46, the satellite and the first date.
struct ConstantsRecord {
    std::array<double, 46> words{};
    std::int32_t satellite = 0;
    std::int32_t date = 0;
};
// The bytes of a constants file holding RECORDS as records 2, 3, ...
std::vector<std::uint8_t> constants_file(const std::vector<ConstantsRecord>& records);

// The bytes of a HIRSTAUL file whose record of SATELLITE (5 or above) holds PLANCK as its
// words 1-100 (the other words and records 0).
std::vector<std::uint8_t> hirs_taul_file(std::int32_t satellite, const std::array<double, 100>& planck);

}  // namespace area_writer
