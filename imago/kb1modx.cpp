/*
 * Converts lines of MODIS product areas, stored as signed 16-bit values, into scaled parameter
 * values ("PARM") or grey levels ("BRIT"), and answers unit queries. Init records the input and
 * output units and the size options. Each line call then checks that set-up and picks the product
 * group from the directory's sensor-source word. Cloud-mask values go through a per-band grey
 * table. For the other groups the band is checked against its group's runs, the area's block
 * supplies scale, offset and fill, and a converter combines these with range values from the
 * parameter files. The block, the mask table and both file look-ups stay cached in State until
 * their keys change, and results are written as 2-byte values before being resized.
 */
#include "imago/kb1modx.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/HeskConvert.hpp"
#include "imago/ImByteOrder.hpp"
#include "imago/ImCalTables.hpp"
#include "imago/ImDefaultFiles.hpp"
#include "imago/ImTransport.hpp"

namespace kb1modx {

namespace {

// A run of bands of one label and output scale.
struct BandRun {
    // Last band of the run, inclusive. Runs are listed in ascending order, and the first run
    // starts at band 1.
    std::int32_t last;
    std::string_view label;
    std::int32_t scale;
};

// For example, band 10 is past the run ending at 9 and inside the run ending at 11, so it gets
// scale 1 and a blank label. Band 56 is past every run and is rejected.
constexpr BandRun kTopRuns[] = {{8, "K   ", 100},    {9, "HPA ", 10},  {11, "    ", 1},    {14, "HPA ", 10},
                                {17, "K   ", 100},   {18, "HPA ", 10}, {24, "    ", 100},  {25, "HPA ", 10},
                                {30, "WM**", 1000},  {35, "HPA ", 10}, {36, "    ", 1},    {43, "WM**", 1000},
                                {45, "K   ", 100},   {55, "    ", 1}};
constexpr BandRun kAtmRuns[] = {{15, "K   ", 100}, {16, "    ", 1},  {17, "K   ", 100}, {18, "HPA ", 10},
                                {19, "M   ", 1},   {20, "    ", 1},  {21, "HPA ", 10},  {22, "DOBS", 10},
                                {25, "    ", 1},   {29, "CM  ", 1000}};
constexpr BandRun kGueRuns[] = {{40, "K   ", 100}};
constexpr BandRun kRetRuns[] = {{40, "K   ", 100}, {60, "M   ", 1}};

// CloudMask and None get an empty list, so band_scale finds no run for them.
std::span<const BandRun> runs_of(Group group)
{
    switch (group) {
    case Group::CloudTop: return kTopRuns;
    case Group::AtmAtm: return kAtmRuns;
    case Group::AtmGue: return kGueRuns;
    case Group::AtmRet: return kRetRuns;
    default: return {};
    }
}

constexpr std::array<const char*, 3> kParameterFiles = {"MODIS.USER", "MODIS.SITE", "MODIS.CORE"};

void trace(const std::string& text) { ImTransport::M0sxtrce(text); }

// Reads the i-th 2-byte value in host byte order. memcpy avoids any alignment requirement on the
// buffer, which must hold at least 2(i+1) bytes.
std::int16_t value16(std::span<const std::uint8_t> buf, std::int32_t i)
{
    std::int16_t v = 0;
    std::memcpy(&v, buf.data() + 2 * static_cast<std::size_t>(i), 2);
    return v;
}

// Only the low 16 bits are kept, so 70000 is stored as 4464 and -1 as 0xFFFF.
void put16(std::span<std::uint8_t> buf, std::int32_t i, std::int32_t v)
{
    const auto h = static_cast<std::uint16_t>(static_cast<std::uint32_t>(v) & 0xFFFFu);
    std::memcpy(buf.data() + 2 * static_cast<std::size_t>(i), &h, 2);
}

// Evaluated in double. For example s = 1500, scale 100 and offset 0 give 1500 x 100 / 10000 =
// 15.0.
double physical(std::int16_t s, std::int32_t scale, std::int32_t offset)
{
    return (static_cast<double>(s) - offset) * scale / 10000.0;
}

// Sets the file list and reads "RAW" (and, for grey, the other keywords) of the band's
// entry into LOOKUP, unless it already holds that group and band. 0, -1, -2.
std::int32_t look_up(Lookup& lookup, Group group, std::int32_t band, bool grey)
{
    if (lookup.band == band && lookup.group == group) return 0;
    // The cache is invalidated before any read, so a failed read leaves no stale hit and the next
    // call tries again.
    lookup.band = -1;
    if (ImDefaultFiles::M0SetDefaultFiles("MODISENVVAR", kParameterFiles.data(), 3) != 0) return -1;
    const std::string entry = std::string(band_prefix(group)) + std::to_string(band);
    // Values are gathered in a fresh Lookup and copied into the caller's only after every required
    // keyword was read.
    Lookup l;
    // Index 1 of "RAW" is the minimum, index 2 the maximum. The plain "PARM" path needs nothing
    // more.
    if (ImDefaultFiles::M0GetDefaultArgDbl(entry.c_str(), "RAW", 1, &l.min) != 0) {
        trace("KBXMODX: FAILED -- GET PARM_MIN");
        return -2;
    }
    if (ImDefaultFiles::M0GetDefaultArgDbl(entry.c_str(), "RAW", 2, &l.max) != 0) {
        trace("KBXMODX: FAILED -- GET PARM_MAX");
        return -2;
    }
    if (grey) {
        std::int32_t first = 0;
        std::int32_t second = 0;
        if (ImDefaultFiles::M0GetDefaultArgInt(entry.c_str(), "BRIT", 1, &first) != 0 ||
            ImDefaultFiles::M0GetDefaultArgInt(entry.c_str(), "BRIT", 2, &second) != 0) {
            trace("KBXMODX: FAILED -- GET BRIT_MAX");
            return -2;
        }
        if (ImDefaultFiles::M0GetDefaultArgInt(entry.c_str(), "FILL", 1, &l.fill) != 0) {
            trace("KBXMODX: WARNING -- USING DEFAULT BRIT_FILL");
            l.fill = 0;
        }
        if (ImDefaultFiles::M0GetDefaultArgInt(entry.c_str(), "OFFSCALE", 1, &l.below) != 0) {
            trace("KBXMODX: WARNING -- USING DEFAULT BRIT_OFFLO");
            // The off-scale defaults follow the "BRIT" values in the order given: below gets the
            // grey at the minimum, above the grey at the maximum.
            l.below = first;
        }
        if (ImDefaultFiles::M0GetDefaultArgInt(entry.c_str(), "OFFSCALE", 2, &l.above) != 0) {
            trace("KBXMODX: WARNING -- USING DEFAULT BRIT_OFFHI");
            l.above = second;
        }
        // For example, "BRIT" 255 and 0 give inverted, low 0 and high 255. With min 200 and max
        // 300 the factor is 255 / 100 = 2.55.
        l.inverted = first > second;
        l.low = std::min(first, second);
        l.high = std::max(first, second);
        // Equal limits leave one value in range: it takes the grey of the minimum.
        l.factor = l.max != l.min ? (l.high - l.low) / (l.max - l.min) : 0.0;
        std::array<char, 120> line{};
        std::snprintf(line.data(), line.size(), "KBXMODX: CONTEXT FILE = %10.2f%10.2f%5d%5d%5d%5d", l.min, l.max,
                      static_cast<int>(first), static_cast<int>(second), static_cast<int>(l.below),
                      static_cast<int>(l.above));
        trace(line.data());
        std::snprintf(line.data(), line.size(), "KBXMODX: FACTOR = %10.4f", l.factor);
        trace(line.data());
    }
    // The cache key is set last, so it only ever names a complete read.
    l.group = group;
    l.band = band;
    lookup = l;
    return 0;
}

// The result of refuse_line is what kb1calmodx returns for the line.
std::int32_t refuse(State& s, const ImAreaFormat::AreaDirectory& idir, std::int32_t nval,
                    std::span<std::uint8_t> ibuf, const std::string& reason)
{
    return ImCalContract::refuse_line(s.refusals, "MODX", idir, reason, nval, s.iopt[0], s.iopt[1], ibuf);
}

// Reads scale, offset and fill of the area's block when the area or the band changed.
bool load_block(State& s, const ImAreaFormat::AreaDirectory& idir, std::int32_t band)
{
    const ImCalContract::AreaKey area = ImCalContract::area_key(idir);
    // A cache hit needs both the same AreaKey and the same band.
    if (area == s.block_area && band == s.block_band) return true;
    s.block_band = -1;
    // At most 512 bytes are read, and fewer when the area's CAL section is smaller; anything under
    // 16 bytes cannot hold the four words and is rejected next.
    const std::int32_t nbytes = std::min(kBlockBytes, ImAreaFormat::m0arasize("CAL", idir));
    std::array<std::uint8_t, kBlockBytes> block{};
    if (nbytes < 16 || !ImCalContract::read_cal_block(idir, nbytes, block)) return false;
    std::array<std::int32_t, 4> w{};
    // Words are taken in host order. Word 0 is unused; words 1 to 3 are scale, offset and fill.
    std::memcpy(w.data(), block.data(), sizeof w);
    s.scale = w[1];
    s.offset = w[2];
    s.fill = w[3];
    s.block_area = area;
    s.block_band = band;
    return true;
}

// "RAW" is matched on its first three characters, so any code starting with it counts. "MODB" is
// mapped by the caller for output only.
std::int32_t code_of_in(std::int32_t word)
{
    const std::string u = ImByteOrder::clit(word);
    if (u.compare(0, 3, "RAW") == 0) return kRaw;
    if (u == "PARM") return kParm;
    if (u == "BRIT") return kBrit;
    return 0;
}

}  // namespace

// Terra and Aqua codes of one product differ by 10; every other source gives None.
Group group_of(std::int32_t source) noexcept
{
    switch (source) {
    case 102: case 112: return Group::CloudMask;
    case 106: case 116: return Group::CloudTop;
    case 107: case 117: return Group::AtmAtm;
    case 108: case 118: return Group::AtmGue;
    case 109: case 119: return Group::AtmRet;
    default: return Group::None;
    }
}

// Scans the ascending runs and takes the first whose last band is at least BAND. For example,
// AtmAtm band 22 gives scale 10 and "DOBS", while band 30 gives false.
bool band_scale(Group group, std::int32_t band, std::int32_t& scale, std::string_view& label) noexcept
{
    if (band < 1) return false;
    for (const BandRun& r : runs_of(group)) {
        if (band <= r.last) {
            scale = r.scale;
            label = r.label;
            return true;
        }
    }
    return false;
}

std::string_view band_prefix(Group group) noexcept
{
    switch (group) {
    case Group::CloudTop: return "MOD06TOPBAND";
    case Group::AtmAtm: return "MOD07ATMBAND";
    case Group::AtmGue: return "MOD07GUEBAND";
    case Group::AtmRet: return "MOD07RETBAND";
    default: return "";
    }
}

std::int32_t kb1inimodx(State& s, const std::int32_t& cin, const std::int32_t& cout,
                        std::span<const std::int32_t, 5> iopt)
{
    const std::int32_t in = code_of_in(cin);
    std::int32_t out = code_of_in(cout);
    // "MODB" is accepted only as the output unit and delivers grey levels.
    if (cout == ImCalContract::kModb) out = kBrit;
    // Both converters read the stored values as 16-bit: another stored size is misread.
    if (in == 0 || out == 0 || iopt[ImCalContract::kOptPrec] != 2) return -1;
    s.in = in;
    s.out = out;
    std::copy(iopt.begin(), iopt.end(), s.iopt.begin());
    trace("CALIBRATION: INITIALIZED KBXMODX");
    return 0;
}

std::int32_t kb1calmodx(State& s, std::span<const std::uint8_t>, const ImAreaFormat::AreaDirectory& idir,
                        const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf)
{
    // A non-positive count returns 0 with the buffer untouched.
    if (nval < 1) return 0;
    if (s.in == 0 || !ImCalContract::line_fits(nval, s.iopt[0], s.iopt[1], ibuf))
        return refuse(s, idir, nval, ibuf, "buffer or set-up unusable");
    // Init accepts "PARM" and "BRIT" as input, but only raw stored values can be converted, so
    // such lines are refused here.
    if (s.in != kRaw) return refuse(s, idir, nval, ibuf, "stored unit " + ImByteOrder::clit(idir(53)) + " is not RAW");
    if (s.out == kRaw) {
        // Raw to raw only resizes each value from the stored size to the delivered size.
        ImByteOrder::mpixel(nval, s.iopt[0], s.iopt[1], ibuf.data());
        return 0;
    }
    const Group group = group_of(idir(3));
    if (group == Group::None)
        return refuse(s, idir, nval, ibuf, "sensor source " + std::to_string(idir(3)) + " is no MODX product");
    if (group == Group::CloudMask) {
        if (s.out == kParm) return refuse(s, idir, nval, ibuf, "the cloud mask has no parameter values");
        // The mask table is rebuilt only when the band changes.
        if (iband != s.mask_band) {
            masktobritmodxkb1(iband, s.mask);
            s.mask_band = iband;
        }
        ImCalTables::mpixtb(nval, s.iopt[0], s.iopt[1], ibuf.data(), s.mask);
        return 0;
    }
    std::int32_t scale = 0;
    std::string_view label;
    // The band is checked before the block is read, so a band outside the tables costs no read.
    if (!band_scale(group, iband, scale, label))
        return refuse(s, idir, nval, ibuf, "band " + std::to_string(iband) + " is not a band of the product");
    if (!load_block(s, idir, iband)) return refuse(s, idir, nval, ibuf, "no readable calibration block");
    if (s.out == kBrit) {
        std::array<char, 40> line{};
        std::snprintf(line.data(), line.size(), "CALIBRATION: SS=%03d BAND=%02d", static_cast<int>(idir(3)),
                      static_cast<int>(iband));
        trace(line.data());
    }
    // PARM and BRIT keep separate Lookup caches, each keyed by group and band.
    const std::int32_t status =
        s.out == kParm ? rawtoparmmodxkb1(s.parm, group, iband, s.scale, s.offset, s.fill, nval, ibuf)
                       : rawtobritmodxkb1(s.brit, group, iband, s.scale, s.offset, s.fill, nval, ibuf);
    // Status -1 means the file list could not be set; -2 means a keyword is missing.
    if (status != 0)
        return refuse(s, idir, nval, ibuf,
                      status == -1 ? "parameter files cannot be set up"
                                   : "parameter files lack the range of " + std::string(band_prefix(group)) +
                                         std::to_string(iband));
    // Both converters wrote 2-byte values, so the resize starts from 2 bytes; init already forced
    // the stored size to 2.
    ImByteOrder::mpixel(nval, 2, s.iopt[1], ibuf.data());
    return 0;
}

// The band is checked again because the function can be called on its own. Fill values and values
// outside [min, max] (bounds included) give 0. For example, p = 15.0 with band scale 100 gives
// 1500.
std::int32_t rawtoparmmodxkb1(Lookup& lookup, Group group, std::int32_t band, std::int32_t scale,
                              std::int32_t offset, std::int32_t fill, std::int32_t nval, std::span<std::uint8_t> buf)
{
    std::int32_t out_scale = 0;
    std::string_view label;
    if (!band_scale(group, band, out_scale, label)) return -2;
    const std::int32_t status = look_up(lookup, group, band, false);
    if (status != 0) return status;
    std::array<char, 80> line{};
    std::snprintf(line.data(), line.size(), "KBXMODX: OFFSET, SCALE, FILL = %10d%10d%10d", static_cast<int>(offset),
                  static_cast<int>(scale), static_cast<int>(fill));
    trace(line.data());
    for (std::int32_t i = 0; i < nval; ++i) {
        const std::int16_t v = value16(buf, i);
        std::int32_t out = 0;
        if (v != fill) {
            const double p = physical(v, scale, offset);
            if (!(p < lookup.min) && !(p > lookup.max)) out = hesk::nint(p * out_scale);
        }
        put16(buf, i, out);
    }
    return 0;
}

// Fill gives the grey fill, and out-of-range values give the off-scale greys. With min 200, max
// 300, low 0, high 255 and p = 250, the grey is trunc(0 + 50 x 2.55) = 127. When inverted it is
// trunc(255 - 127.5) = 127.
std::int32_t rawtobritmodxkb1(Lookup& lookup, Group group, std::int32_t band, std::int32_t scale,
                              std::int32_t offset, std::int32_t fill, std::int32_t nval, std::span<std::uint8_t> buf)
{
    const std::int32_t status = look_up(lookup, group, band, true);
    if (status != 0) return status;
    const Lookup& l = lookup;
    for (std::int32_t i = 0; i < nval; ++i) {
        const std::int16_t v = value16(buf, i);
        std::int32_t out = l.fill;
        if (v != fill) {
            const double p = physical(v, scale, offset);
            if (p < l.min) out = l.below;
            else if (p > l.max) out = l.above;
            else if (l.inverted) out = hesk::trunc_int(l.high - (p - l.min) * l.factor);
            else out = hesk::trunc_int(l.low + (p - l.min) * l.factor);
        }
        put16(buf, i, out);
    }
    return 0;
}

// The table is indexed by stored value. Bands 1 to 6 have their own settings and all other bands
// share the default case; every unset entry stays 0. For example, band 2 maps value 1 to 224.
std::int32_t masktobritmodxkb1(std::int32_t band, std::span<std::int32_t, kMaskEntries> table)
{
    std::fill(table.begin(), table.end(), 0);
    const auto set = [&table](std::size_t value, std::int32_t grey) { table[value] = grey; };
    switch (band) {
    case 1: set(8, 128); set(9, 255); break;
    case 2: set(1, 224); set(9, 160); set(17, 96); set(25, 32); break;
    case 3: case 4: case 5: set(0, 128); set(8, 255); break;
    case 6: set(0, 224); set(8, 160); set(16, 96); set(24, 32); break;
    default: set(1, 255); set(9, 128); break;
    }
    return 0;
}

// "KEYS" takes the sensor source from IIN(1) and answers the unit list of its group; an unknown
// source answers nothing but still returns 0.
std::int32_t kb1optmodx(State&, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                        std::span<std::int32_t> iout)
{
    using ImCalContract::UnitAnswer;
    const bool info = cfunc == ImCalContract::unit_word("INFO");
    if (cfunc == ImCalContract::unit_word("KEYS")) {
        if (iin.empty()) return -4;
        const Group group = group_of(iin[0]);
        static constexpr std::array<UnitAnswer, 2> kMask{{{"RAW ", "    ", 1}, {"BRIT", "    ", 1}}};
        static constexpr std::array<UnitAnswer, 3> kProduct{
            {{"RAW ", "    ", 1}, {"PARM", "    ", 1}, {"BRIT", "    ", 1}}};
        if (group == Group::CloudMask) ImCalContract::answer_units(iout, kMask, false);
        else if (group != Group::None) ImCalContract::answer_units(iout, kProduct, false);
        // A breakpoint table named from word 38 on cannot be installed: none is kept.
        if (iin.size() >= 38 && ImByteOrder::ischar(iin[37]) != 0) return -4;
        return 0;
    }
    if (info) {
        if (iin.size() < 2) return -4;
        // "ALL " as the band word is refused with -1.
        if (iin[0] == ImCalContract::unit_word("ALL ")) return -1;
        const Group group = group_of(iin[1]);
        if (group == Group::CloudMask) {
            static constexpr std::array<UnitAnswer, 2> kMask{{{"RAW ", "    ", 1}, {"BRIT", "    ", 1}}};
            ImCalContract::answer_units(iout, kMask, true);
        } else if (group != Group::None) {
            std::int32_t scale = 1;
            std::string_view label = "    ";
            // A band outside the tables still gets a "PARM" answer, with scale 1 and a blank
            // label.
            if (!band_scale(group, iin[0], scale, label)) {
                scale = 1;
                label = "    ";
            }
            const std::array<UnitAnswer, 3> units{{{"RAW ", "    ", 1}, {"PARM", label, scale}, {"BRIT", "    ", 1}}};
            ImCalContract::answer_units(iout, units, true);
        }
        return 0;
    }
    // Every other request, "BRKP" included, answers -4.
    return -4;
}

}  // namespace kb1modx
