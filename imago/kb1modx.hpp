// Calibration type "MODX": MODIS cloud-mask, cloud-top and atmospheric-profile products
// (stored as signed 16-bit values) to the physical parameter scaled to an integer
// ("PARM") or to grey brightness ("BRIT", "MODB").
//
// Product group by sensor source (Terra, Aqua): cloud mask 102, 112; cloud top 106, 116;
// atmospheric profile 107, 117 ("ATM"), 108, 118 ("GUE"), 109, 119 ("RET"). Each group
// but the mask has a fixed output scale and unit label per band (55, 29, 40 and 60
// bands) and names its bands in the parameter files by a prefix and the band number
// ("MOD06TOPBAND5"; "MOD07ATMBAND", "MOD07GUEBAND", "MOD07RETBAND").
//
// Calibration block (the first 512 bytes, at least 16): word 2 the scale x 10,000, word 3
// the offset, word 4 the fill value; the physical value of a stored s is (s - offset)
// x scale / 10,000. The block is read again when the area (its AreaKey) or the band
// changes.
//
// Parameter files (ImDefaultFiles; the list in MODISENVVAR, else "MODIS.USER",
// "MODIS.SITE", "MODIS.CORE"), per band entry: "RAW" the parameter's minimum and maximum;
// "BRIT" the grey values at the minimum and at the maximum (given high to low they invert
// the stretch); "FILL" the grey value of fill (default 0); "OFFSCALE" the grey values
// below and above the range (defaults the two "BRIT" values). Each converter keeps its
// look-up until the group or the band changes.
//
// "PARM": fill and values outside the range give 0, others nint(p x the band's scale) as
// 16-bit values. "BRIT": fill the grey fill, below and above the range the off-scale
// greys, inside trunc(low + (p - min) x factor) with factor = (high - low) / (max - min)
// (inverted: trunc(high - ...)); equal limits give the grey of the minimum. The cloud
// mask's grey comes from a 256-entry table of the band (stored values beyond it give 0).
// Both results are widened or narrowed from 2 bytes to the delivered size.
//
// Refused lines (zero-filled in the delivered size, -1, one error line per area): a
// stored unit other than "RAW", a sensor source outside the five groups, a band outside
// its group's tables, the cloud mask asked for "PARM", an area without a readable
// block, and a band whose parameter files lack the "RAW" or "BRIT" values. Init refuses
// stored sizes other than 2 bytes (values are read as 16-bit). No breakpoint table is
// kept: "MODB" delivers "BRIT" and "BRKP" answers -4.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "imago/ImAreaFormat.hpp"
#include "imago/ImCalContract.hpp"
#include "imago/ImSlotRow.hpp"

namespace kb1modx {

// Unit codes.
inline constexpr std::int32_t kRaw = 1;
inline constexpr std::int32_t kParm = 2;
inline constexpr std::int32_t kBrit = 3;

// Product groups.
enum class Group { None, CloudMask, CloudTop, AtmAtm, AtmGue, AtmRet };

inline constexpr std::int32_t kBlockBytes = 512;
inline constexpr std::int32_t kMaskEntries = 256;

// One converter's values from the parameter files, for its group and band.
struct Lookup {
    Group group = Group::None;
    std::int32_t band = -1;  // -1: none held
    double min = 0.0;
    double max = 0.0;
    std::int32_t low = 0;    // the smaller "BRIT" value
    std::int32_t high = 0;   // the larger
    bool inverted = false;   // "BRIT" given high to low
    std::int32_t fill = 0;
    std::int32_t below = 0;
    std::int32_t above = 0;
    double factor = 0.0;
};

struct State {
    std::int32_t in = 0;  // 0 before a successful init
    std::int32_t out = 0;
    std::array<std::int32_t, 5> iopt{};
    ImCalContract::AreaKey block_area;  // area and band of the block held
    std::int32_t block_band = -1;
    std::int32_t scale = 0;
    std::int32_t offset = 0;
    std::int32_t fill = 0;
    std::int32_t mask_band = -1;  // band of the mask table held
    std::array<std::int32_t, kMaskEntries> mask{};
    Lookup parm;
    Lookup brit;
    ImCalContract::RefusalNotes refusals;
};

// The group of a sensor source.
Group group_of(std::int32_t source) noexcept;
// The output scale and unit label of a band of a group; false for a band outside its
// tables (and for the cloud mask, which has none).
bool band_scale(Group group, std::int32_t band, std::int32_t& scale, std::string_view& label) noexcept;
// The parameter-file entry name of a band ("MOD06TOPBAND5"); empty for the mask.
std::string_view band_prefix(Group group) noexcept;

// Init: CIN "RAW" (first three characters), "PARM" or "BRIT"; COUT "RAW", "PARM",
// "BRIT" or "MODB"; stored size 2. 0 or -1.
std::int32_t kb1inimodx(State& s, const std::int32_t& cin, const std::int32_t& cout,
                        std::span<const std::int32_t, 5> iopt);
std::int32_t kb1calmodx(State& s, std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                        const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf);
// "KEYS" (sensor source IIN(1)), "INFO" (band IIN(1), sensor source IIN(2)); -4 for any
// other request, "BRKP" included.
std::int32_t kb1optmodx(State& s, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                        std::span<std::int32_t> iout);

// Converts NVAL 16-bit values in place with the block's SCALE, OFFSET and FILL: 0, -1
// the parameter files cannot be set up, -2 a required keyword is missing (the buffer
// then untouched).
std::int32_t rawtoparmmodxkb1(Lookup& lookup, Group group, std::int32_t band, std::int32_t scale,
                              std::int32_t offset, std::int32_t fill, std::int32_t nval, std::span<std::uint8_t> buf);
std::int32_t rawtobritmodxkb1(Lookup& lookup, Group group, std::int32_t band, std::int32_t scale,
                              std::int32_t offset, std::int32_t fill, std::int32_t nval, std::span<std::uint8_t> buf);
// The cloud-mask grey table of a band (zeroed first).
std::int32_t masktobritmodxkb1(std::int32_t band, std::span<std::int32_t, kMaskEntries> table);

// The type's row of the calibration slot table.
inline constexpr ImSlotRow::CalRow kRow =
    ImSlotRow::calibration_row<State, &kb1inimodx, &kb1calmodx, &kb1optmodx>("MODX");

}  // namespace kb1modx
