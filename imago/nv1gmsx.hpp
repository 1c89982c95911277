// Navigation type "GMSX": spin-scan images of GMS-5 and MTSAT navigated from the
// satellite's own orbit-and-attitude (OA) data.
//
// The navigation block (640 words, five 512-byte records) is a byte stream and reaches
// the module in its stored byte order. Its OA data is record 1 without its first word
// (the type) and every record without its last word: 2,536 bytes of sign-magnitude
// decimal fields (R4 and R6: 4 or 6 bytes, most significant first, top bit the sign,
// value = magnitude / 10^p). A load decodes them into the one core record that every
// slot's GMSX navigation uses (ImGms5Core::State): loading a GMSX block in any slot
// changes what all of them navigate. The slot keeps only its output mode and height.
//
// sae and eas go through ImGms5Core::mgivsr with sensor 1. They refuse (-1) a block
// whose spin rate, detector count, line step or sampling angle is not positive, instead
// of dividing by zero. A refused sae leaves its outputs as the caller had them.
// "SPOS" gives the decoded sub-satellite point (longitude west positive); "HGT " takes
// km; "ANG " is not offered (result 1, the caller computes angles its own way), nor is
// any other code.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "imago/ImGms5Core.hpp"
#include "imago/ImSlotRow.hpp"

namespace nv1gmsx {

inline constexpr std::int32_t kBlockWords = 640;
inline constexpr std::int32_t kRecordBytes = 512;
inline constexpr std::int32_t kOaBytes = 2536;

// Per-slot state of the type.
struct State {
    std::int32_t mode = 0;  // 1 x, y, z; anything else latitude/longitude
    float height = 0.0f;    // m
};

// IFUNC 1: decodes the block (word 1 is not checked) into CORE; 2: "XY" -> x, y, z,
// then "LL" -> latitude/longitude. Every call returns the height to 0. Result 0.
std::int32_t nv1inigmsx(State& state, ImGms5Core::State& core, const std::int32_t& ifunc,
                        std::span<const std::int32_t> iparms);
// Image to earth: latitude and longitude (west positive), or x, y, z (km).
std::int32_t nv1saegmsx(const State& state, const ImGms5Core::State& core, const float& line, const float& elem,
                        const float& dummy, float& out1, float& out2, float& out3);
// Earth to image.
std::int32_t nv1easgmsx(const State& state, const ImGms5Core::State& core, const float& in1, const float& in2,
                        const float& in3, float& line, float& elem, float& dummy);
std::int32_t nv1optgmsx(State& state, const ImGms5Core::State& core, const std::int32_t& cfunc,
                        std::span<const float> xin, std::span<float> xout);

// The type's row of the navigation slot table (every slot of the type navigates the one
// decoded block: the dispatch keeps the core record once and hands it in).
inline constexpr ImSlotRow::NavRow kRow =
    ImSlotRow::navigation_row<State, ImGms5Core::State, &nv1inigmsx, &nv1saegmsx, &nv1easgmsx, &nv1optgmsx>("GMSX");

// The 2,536 OA bytes of a navigation block (bytes beyond a shorter block count as 0).
void oa_bytes(std::span<const std::int32_t> block, std::span<std::uint8_t, kOaBytes> oa);

// Decodes OA data in the "short" or "long " form into CORE (all fields zeroed first).
// 0, or -1 when the form is neither or its fields reach past the data given (the long
// form needs more than a block's 2,536 bytes).
std::int32_t decode_oa_block(std::span<const std::uint8_t> oa, std::string_view form, ImGms5Core::State& core);
// Writes the misalignment angles and matrix of CORE back into OA data (R4 fields at 62
// to 106): 0, or -1 when a value does not fit its field or OA is too short.
std::int32_t encode_oa_block(const ImGms5Core::State& core, std::span<std::uint8_t> oa);

// A sign-magnitude field of N bytes (4 or 6) at scale 10^P: the 64-bit value, also as
// 32-bit.
void sv0100(const std::int32_t& n, std::span<const std::uint8_t> bytes, const std::int32_t& p, double& value,
            float& value4);
// Builds an R4 field (magnitude truncated) or an R6 field (rounded half up): 0, or -1
// when the magnitude does not fit.
std::int32_t encode_real4(const double& value, const std::int32_t& p, std::span<std::uint8_t, 4> out);
std::int32_t encode_real8(const double& value, const std::int32_t& p, std::span<std::uint8_t, 6> out);

}  // namespace nv1gmsx
