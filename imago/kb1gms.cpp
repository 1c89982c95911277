/*
 * Turns 1-byte GMS counts into temperature, albedo, radiance or grey brightness through 256-entry
 * tables, one slice per detector. kb1inigms checks the byte sizes and the unit pair and stores a
 * conversion code. kb1calgms classifies each line's band by sensor source (directory word 3) and
 * band, and rebuilds the table only when the area, code or band changes. The rebuild, rdcalgmskb1,
 * tries the area's calibration block and then the user and system table files as the method bits
 * in meth allow, leaving table values in raw and radiances in rad. build_table then scales these
 * to output units, and kb1optgms answers unit queries and sets meth.
 */
#include "imago/kb1gms.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "common/HeskConvert.hpp"
#include "imago/ImByteOrder.hpp"
#include "imago/ImCalSupport.hpp"
#include "imago/ImCalTableBlock.hpp"
#include "imago/ImCalTables.hpp"
#include "imago/ImFileCache.hpp"
#include "imago/ImFileNames.hpp"
#include "imago/ImMessages.hpp"
#include "imago/ImSession.hpp"

namespace kb1gms {

namespace {

using ImCalContract::kAlb;
using ImCalContract::kBrit;
using ImCalContract::kModb;
using ImCalContract::kRad;
using ImCalContract::kRaw;
using ImCalContract::kTemp;

constexpr std::string_view kGmsType = "GMS ";
// Words read from the head of a table file; only word 0, the table count, is used.
constexpr std::int32_t kFileDirectoryWords = 512;

// Conversion codes.
constexpr std::int32_t kToTemp = 1;
constexpr std::int32_t kToAlb = 2;
constexpr std::int32_t kToRad = 3;
// The three codes kBritToModb, kToBrit and kRawToModb all build a grey-scale table in build_table;
// kToRaw needs no table.
constexpr std::int32_t kBritToModb = 4;
constexpr std::int32_t kToRaw = 5;
constexpr std::int32_t kToBrit = 6;
constexpr std::int32_t kRawToModb = 7;

enum class BandClass { Unknown, Visible, Infrared };

// Source 12 is visible and 13 infrared whatever the band number, while 82 and 83 are split by band
// and only 83 serves bands 3 and 4; kb1calgms refuses Unknown lines.
BandClass class_of(std::int32_t ss, std::int32_t band)
{
    if (ss == 12) return BandClass::Visible;
    if (ss == 13) return BandClass::Infrared;
    if (ss == 82 || ss == 83) {
        if (band == 1) return BandClass::Visible;
        if (band == 2 || band == 8 || (ss == 83 && (band == 3 || band == 4))) return BandClass::Infrared;
    }
    return BandClass::Unknown;
}

// Table number of a source and band (0: none).
std::int32_t table_number(std::int32_t ss, std::int32_t band)
{
    // The number is the table index in a GMSCAL file and, for 4..7, also selects the block table
    // name in read_block; for example source 83 band 3 gives 6, which names 5IR2.
    if (ss == 12) return 1;
    if (ss == 13) return 3;
    if (ss == 82) return band == 1 ? 1 : (band == 2 || band == 8) ? 3 : 0;
    if (ss == 83) {
        if (band == 1) return 4;
        if (band == 2 || band == 8) return 5;
        if (band == 3) return 6;
        if (band == 4) return 7;
    }
    return 0;
}

// Infrared band 2..4 of the Planck sets and power series (band 8 is band 2); 0 for others.
std::int32_t series_band(std::int32_t band) { return band == 8 ? 2 : (band >= 2 && band <= 4) ? band : 0; }

// Pads or cuts the name to 12 characters for the fixed-width error messages.
std::string padded(std::string_view name)
{
    std::string s(name);
    s.resize(12, ' ');
    return s;
}

// A 4-byte field of the coefficient section: sign and magnitude, times 1e-6.
double sign_magnitude(const std::uint8_t* p)
{
    // The word is taken in host byte order; for example bits 0x80000001 give -1e-6 and 0x000F4240
    // give 1.0.
    std::uint32_t bits = 0;
    std::memcpy(&bits, p, 4);
    const double mag = static_cast<double>(bits & 0x7FFFFFFFu) * 1e-6;
    return (bits & 0x80000000u) != 0 ? -mag : mag;
}

// The block of the area as words (7,168 bytes); the reason when it is not a GMS-5 block.
struct Block {
    // The words hold the block bytes unconverted; word(n) is 1-based, so word(1) is the first four
    // bytes.
    std::array<std::int32_t, kBlockBytes / 4> words{};
    const std::uint8_t* bytes() const { return reinterpret_cast<const std::uint8_t*>(words.data()); }
    std::int32_t word(std::int32_t n) const { return words[static_cast<std::size_t>(n - 1)]; }
};

// Byte offset of the table NAME in the block's directory (the last match), -1 when none.
// Word 2 is the byte length of the directory that starts at word 3, so the directory
// ends at word 2 + length / 4; stopping at word length / 4 would miss the last two
// entries (the last table of a block with "COEF" and four tables). A block whose word 2
// counts from the block start is searched a little further and still found.
std::int32_t table_offset(const Block& b, std::int32_t name)
{
    // From word 5 on, every word is compared with the name and the word after a match is taken as
    // the offset, the last match winning.
    const std::int32_t last = 2 + b.word(2) / 4;
    std::int32_t offset = -1;
    for (std::int32_t w = 5; w <= last && w < kBlockBytes / 4; ++w)
        if (b.word(w) == name) offset = b.word(w + 1);
    // The bound keeps the 4*kCounts-byte table copy in read_block inside the block.
    if (offset < 0 || offset > kBlockBytes - 4 * kCounts) return -1;
    return offset;
}

// Power-series radiances of band 2..4 from the coefficient section at COEF.
void power_series(State& s, const std::uint8_t* coef, std::int32_t band)
{
    // Byte offsets within the coefficient section for bands 2, 3 and 4: the term count, the first
    // of seven beta coefficients, and the gain followed by the two fields read as v and c.
    static constexpr std::array<std::int32_t, 3> kTerms{11, 56, 101};
    static constexpr std::array<std::int32_t, 3> kBeta{12, 57, 102};
    static constexpr std::array<std::int32_t, 3> kGain{40, 85, 130};
    const auto k = static_cast<std::size_t>(band - 2);
    const double g = sign_magnitude(coef + kGain[k]);
    const double v = sign_magnitude(coef + kGain[k] + 4);
    const double c = sign_magnitude(coef + kGain[k] + 8);
    // Terms used are the stored byte plus one, at most 7; for example a stored 3 uses
    // beta0..beta3.
    const std::int32_t n = std::min<std::int32_t>(coef[kTerms[k]] + 1, 7);
    std::array<double, 7> beta{};
    for (std::int32_t i = 0; i < 7; ++i) beta[static_cast<std::size_t>(i)] = sign_magnitude(coef + kBeta[k] + 4 * i);
    for (std::int32_t j = 1; j <= 255; ++j) {
        // Counts run reversed: j = 1 evaluates the series at x = 254 + c and j = 255 at x = c.
        const double x = (255 - j) + c;
        double sum = 0.0;
        double p = 1.0;
        for (std::int32_t i = 0; i < n; ++i) {
            sum += beta[static_cast<std::size_t>(i)] * p;
            p *= x;
        }
        // Radiance is kept in thousandths, truncated toward zero; the loop writes rad entries
        // 0..254 for j = 1..255, and entry 255 keeps its previous value.
        const double r = ((sum - v) / g) * 0.5 / kWavenumberFactor[k];
        s.rad[static_cast<std::size_t>(j - 1)] = hesk::trunc_int(1000.0 * r);
    }
}

// Replaces each rad entry by the Planck radiance of the raw temperature at the same index, using
// the set s.planck points to; raw 290000 is 290 K, and the result is kept in thousandths.
void planck_radiances(State& s, std::int32_t band)
{
    for (std::int32_t j = 0; j < kCounts; ++j)
        s.rad[static_cast<std::size_t>(j)] =
            hesk::trunc_int(1000.0 * gmtradgmskb1(s, s.raw[static_cast<std::size_t>(j)] * 0.001, band));
}

// The 4 x 64 albedos of the visible table expanded to 4 x 256 counts.
void expand_visible(State& s)
{
    // The 4 x 64 source is copied first because the expansion writes over the raw entries it reads
    // from; with the copy, the loop order has no effect on the result.
    std::array<std::int32_t, kCounts> v{};
    std::copy_n(s.raw.begin(), kCounts, v.begin());
    for (std::int32_t d = 4; d >= 1; --d) {
        for (std::int32_t c = 255; c >= 0; --c) {
            // Count c maps to x = 63c/252, so count 126 gives x = 31.5 and the mean of albedos 31
            // and 32; counts 252 to 255 reach x >= 63, where the upper neighbour is taken as
            // 1000000.
            const double x = (c / 252.0) * 63.0;
            const auto i = static_cast<std::int32_t>(x);
            const std::int32_t lo = v[static_cast<std::size_t>(64 * (d - 1) + i)];
            const std::int32_t hi = i >= 63 ? 1000000 : v[static_cast<std::size_t>(64 * (d - 1) + i + 1)];
            const double f = x - std::floor(x);
            // Rounded by adding 0.5 before truncation; detector d fills entries kCounts*(d-1)
            // onward.
            s.raw[static_cast<std::size_t>(kCounts * (d - 1) + c)] = hesk::trunc_int(lo + (hi - lo) * f + 0.5);
        }
    }
}

// The block steps. True when the block served; false to go on to the files.
bool read_block(State& s, const ImAreaFormat::AreaDirectory& idir, std::int32_t band, std::int32_t ltab)
{
    using ImByteOrder::lit;
    Block b;
    std::array<std::uint8_t, kBlockBytes> bytes{};
    ImCalContract::read_cal_block(idir, kBlockBytes, bytes);
    std::memcpy(b.words.data(), bytes.data(), bytes.size());
    // The GMS5 tag and a directory length within kMaxDirectoryBytes are checked before any offset
    // in the block is used.
    if (b.word(1) != lit("GMS5") || b.word(2) > kMaxDirectoryBytes) {
        ImMessages::edest("Calibration block is not GMS-5 format.", 0);
        ImMessages::edest("It cannot be used by the GMS calibration module.        ", 0);
        ImMessages::edest("Will attempt to use GMSCAL file tables instead.", 0);
        return false;
    }
    // The coefficient offset in word 4 is rounded down to a multiple of 4 (1030 becomes 1028) and
    // must leave kCoefBytes inside the block.
    const std::int32_t coef_at = b.word(4) - b.word(4) % 4;
    if (b.word(3) != lit("COEF") || coef_at < 0 || coef_at > kBlockBytes - kCoefBytes) return false;
    const std::uint8_t* coef = b.bytes() + coef_at;
    // Byte 10 of the coefficient section picks Planck set B when it is 2 and set A otherwise;
    // gmtradgmskb1 and planck_radiances read this choice later.
    s.planck = coef[10] == 2 ? &kSetB : &kSetA;
    const std::int32_t ir = series_band(band);
    // Power-series radiances are computed for infrared bands before the table is located, so a
    // later Planck step overwrites them.
    if (ir != 0) power_series(s, coef, ir);

    static constexpr std::array<const char*, 4> kNames{"5VIS", "5IR1", "5IR2", "5IR3"};
    // Only table numbers 4..7 (source 83) name a block table; the numbers 1 and 3 of source 82 get
    // -1 and fall through to the files.
    const std::int32_t at = ltab >= 4 && ltab <= 7 ? table_offset(b, lit(kNames[static_cast<std::size_t>(ltab - 4)])) : -1;
    if (at < 0) {
        ImMessages::edest("KBYT cannot be set -- no table exists", 0);
        return false;
    }
    std::memcpy(s.raw.data(), b.bytes() + at, 4 * kCounts);
    // The first and last table entries are replaced by their neighbours.
    s.raw[0] = s.raw[1];
    s.raw[255] = s.raw[254];
    if (band == 1) expand_visible(s);
    s.method_used = kMethodSeries;
    // The check runs only when meth is exactly the series bit: rad entries 1..254 are compared as
    // unsigned, so negative radiances also count as out of range, and more than five such entries
    // reject the block.
    if (s.meth == kMethodSeries && ir != 0) {
        const auto out = std::count_if(s.rad.begin() + 1, s.rad.begin() + 255, [](std::int32_t r) {
            return static_cast<std::uint32_t>(r) > static_cast<std::uint32_t>(kRadianceLimit);
        });
        if (out > 5) {
            ImMessages::edest("Too many of the real-time power series radiances         are", 0);
            ImMessages::edest("outside expected limits and are likely to be in         error.", 0);
            s.method_used = 0;
            return false;
        }
    }
    // With the Planck bit set, Planck radiances from the table temperatures replace the power
    // series and method_used records Planck.
    if ((s.meth & kMethodPlanck) != 0) {
        if (ir != 0) planck_radiances(s, ir);
        s.method_used = kMethodPlanck;
    }
    return true;
}

enum class FileRead { Served, Next, Failed };

// One file step: table LTAB of file NAME. LAST: the system file, whose failures end the read.
FileRead read_file(State& s, std::string_view name, std::int32_t ltab, std::int32_t ss, std::int32_t band, bool last)
{
    std::array<std::int32_t, kFileDirectoryWords> dir{};
    // A missing or unreadable user file moves on to the system file only when the system-file bit
    // is set; otherwise, and always for the system file, it ends the read.
    if (ImFileCache::lwi(name, 0, kFileDirectoryWords, dir.data()) != 0) {
        if (last || (s.meth & kMethodSystemFile) == 0) {
            ImMessages::edest("ERROR reading calibration tables from file " + padded(name), 0);
            return FileRead::Failed;
        }
        return FileRead::Next;
    }
    // Word 0 of the file, big-endian, is the table count; a user file with too few tables is
    // skipped without a message.
    if (ltab > ImByteOrder::big_endian_word(&dir[0])) {
        if (!last) return FileRead::Next;
        ImMessages::edest("RD_CAL ERROR -- Unrecognized Table ID=", ltab);
        ImMessages::edest("The table index is greater than number of tables in      in the file " + padded(name), 0);
        ImMessages::edest("Check SS and band number for consistency with the t     e table ID", 0);
        ImMessages::edest("                                   SS=", ss);
        ImMessages::edest("                                 Band=", band);
        return FileRead::Failed;
    }
    std::array<std::int32_t, kCounts> t{};
    // Table n is read as kCounts words starting at word kCounts*(n + 1).
    const std::int32_t status = ImFileCache::lwi(name, kCounts * (ltab + 1), kCounts, t.data());
    if (status != 0) {
        if (!last) return FileRead::Next;
        ImMessages::edest("File status error reading file" + padded(name), status);
        return FileRead::Failed;
    }
    // A file table has one set of values; each word is converted from big-endian and copied to all
    // four detector slices.
    for (std::int32_t d = 0; d < 4; ++d)
        for (std::int32_t c = 0; c < kCounts; ++c)
            s.raw[static_cast<std::size_t>(kCounts * d + c)] = ImByteOrder::big_endian_word(&t[static_cast<std::size_t>(c)]);
    // Only source 83 stores radiances here; sources 13 and 82 take theirs from the fixed formula
    // in vplancgmskb1.
    if (ss == 83 && series_band(band) != 0) planck_radiances(s, series_band(band));
    s.method_used = last ? kMethodSystemFile : kMethodUserFile;
    return FileRead::Served;
}

void build_table(State& s, BandClass cls, std::int32_t ss, std::int32_t band)
{
    const bool grey = s.code == kToBrit || s.code == kBritToModb || s.code == kRawToModb;
    // Visible grey values are (raw / 4000, integer division) x 0.8 + 35, so raw 50000 gives 12 x
    // 0.8 + 35 = 44.6, truncated to 44; other visible values are raw / 1000 rounded, so 123456
    // gives 123.
    if (cls == BandClass::Visible) {
        for (std::size_t i = 0; i < s.table.size(); ++i)
            s.table[i] = grey ? hesk::trunc_int(static_cast<double>(s.raw[i] / 4000) * 0.8 + 35.0)
                              : hesk::trunc_int(s.raw[i] / 1000.0 + 0.5);
        return;
    }
    // Infrared fills only the first kCounts entries, which is the slice kb1calgms uses, since
    // infrared lines always take detector 1.
    for (std::int32_t i = 0; i < kCounts; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const double t = s.raw[k] / 1000.0;
        if (grey) {
            ImCalSupport::gryscl(static_cast<float>(t), s.table[k]);
        } else if (s.code == kToTemp) {
            // Temperature is kept in tenths of kelvin: raw 290456 becomes 2905 before
            // temperature_for_bytes fits it to the destination size.
            s.table[k] = ImCalContract::temperature_for_bytes(hesk::trunc_int(s.raw[k] / 100.0 + 0.5), s.dst);
        } else {
            // Radiance comes from vplancgmskb1 with the 1-based entry number and is scaled by 100.
            s.table[k] = ImCalContract::scaled(vplancgmskb1(s, t, i + 1, ss, band), 100.0);
        }
    }
}

}  // namespace

double gmtradgmskb1(const State& s, const double& temperature, const std::int32_t& band) noexcept
{
    // Planck radiance k1 / (exp(k2 / (a + b T)) - 1) with the band-corrected temperature a + b T,
    // from the band 2, 3 or 4 row of the set read_block chose; band 8 uses band 2's row, and any
    // other band returns 0.
    const std::int32_t b = series_band(band);
    if (b == 0) return 0.0;
    const PlanckRow& p = (*s.planck)[static_cast<std::size_t>(b - 2)];
    return p.k1 / (std::exp(p.k2 / (p.a + p.b * temperature)) - 1.0);
}

double vplancgmskb1(const State& s, const double& temperature, const std::int32_t& entry, const std::int32_t& source,
                    const std::int32_t& band)
{
    // Sources 13 and 82 (bands 2 and 8) use one fixed Planck formula; sources 83 to 86 read the
    // stored rad entry, so entry 1 is rad[0] / 1000; anything else is reported and returns 0.
    if (source == 13 || (source == 82 && (band == 2 || band == 8)))
        return 8102.1 / (std::exp(1265.4 / (0.99528 * temperature + 0.6207)) - 1.0);
    if (source >= 83 && source <= 86 && entry >= 1 && entry <= kCounts)
        return s.rad[static_cast<std::size_t>(entry - 1)] / 1000.0;
    ImMessages::edest("V_PLANC:  Unrecognized SS or BAND", 0);
    ImMessages::edest("              ISS=", source);
    ImMessages::edest("            IBAND=", band);
    return 0.0;
}

std::int32_t rdcalgmskb1(State& s, const ImAreaFormat::AreaDirectory& idir, const std::int32_t& band)
{
    const std::int32_t ss = idir(3);
    const std::int32_t ltab = table_number(ss, band);
    s.method_used = 0;
    if (ltab == 0) {
        ImMessages::edest("RD_CAL: Unrecognized data band or SS", 0);
        return -1;
    }
    // A meth outside 1..15 is taken from the session word, and when that too is out of range it
    // becomes 7 for sources 83 and above and 3 for earlier ones.
    if (s.meth < 1 || s.meth > 15) {
        s.meth = ImSession::ksys(kMethodWord);
        if (s.meth < 1 || s.meth > 15) s.meth = ss >= 83 ? 7 : 3;
    }
    if (ss < 83 && s.meth > 3) {
        ImMessages::edest("Invalid calibration option for SS=", ss);
        ImMessages::edest("     ...was", s.meth);
        ImMessages::edest("     ...reset to", 3);
        ImMessages::edest("Options > 3 valid for GMS-5 and later only!", 0);
        s.meth = 3;
    }
    bool served = false;
    // Order of steps: the calibration block when a series or Planck bit is set, then GMSCALU when
    // its bit is set, then GMSCAL only while the step before asked to go on; a Failed user-file
    // step stops before the system file.
    if ((s.meth & (kMethodSeries | kMethodPlanck)) != 0) served = read_block(s, idir, band, ltab);
    FileRead step = FileRead::Next;
    if (!served && (s.meth & kMethodUserFile) != 0) step = read_file(s, "GMSCALU", ltab, ss, band, false);
    if (!served && step == FileRead::Next && (s.meth & kMethodSystemFile) != 0)
        step = read_file(s, "GMSCAL", ltab, ss, band, true);
    served = served || step == FileRead::Served;
    if (!served) s.method_used = 0;
    // The method that served, 0 on failure, is written to the session word for callers to read.
    ImSession::sysin(kMethodUsedWord, s.method_used);
    return served ? 0 : -1;
}

std::int32_t kb1inigms(State& s, const std::int32_t& cin, const std::int32_t& cout,
                       std::span<const std::int32_t, 5> iopt)
{
    // Resetting meth and code means a failed init leaves code 0, so kb1calgms refuses every line,
    // and meth 0 lets the next table read choose a method afresh.
    std::copy(iopt.begin(), iopt.end(), s.iopt.begin());
    s.src = iopt[ImCalContract::kOptPrec];
    s.dst = iopt[ImCalContract::kOptSpac];
    s.meth = 0;
    s.code = 0;
    std::int32_t result = 0;
    // Each check only sets result, so every failing check reports its message before init returns.
    if (s.src != 1 || (s.dst != 1 && s.dst != 2 && s.dst != 4)) {
        ImMessages::edest("KBX_INI: Invalid byte sizes specified.", 0);
        ImMessages::edest("Source (must be 1)=", s.src);
        ImMessages::edest("Destination (must be 1,2, or 4)=", s.dst);
        result = -1;
    }
    const bool counts = cin == kRaw || cin == kBrit;
    std::int32_t code = 0;
    // RAW and BRIT input are treated alike except toward MODB, where each has its own code.
    if (counts && cout == kTemp) code = kToTemp;
    else if (counts && cout == kAlb) code = kToAlb;
    else if (counts && cout == kRad) code = kToRad;
    else if (cin == kBrit && cout == kModb) code = kBritToModb;
    else if (counts && cout == kRaw) code = kToRaw;
    else if (counts && cout == kBrit) code = kToBrit;
    else if (cin == kRaw && cout == kModb) code = kRawToModb;
    if (code == 0) {
        ImMessages::edest("KBX_CAL Data conversion unrecognized:", 0);
        ImMessages::edest("          Input  type-->" + ImByteOrder::clit(cin) + "<--", 0);
        ImMessages::edest("          Output type-->" + ImByteOrder::clit(cout) + "<--", 0);
        result = -1;
    }
    // Only GMSCAL must exist; the result for GMSCALU is ignored, and its absence is handled when
    // read_file cannot read it.
    if (ImFileNames::lwfile("GMSCAL") != 1) {
        ImMessages::edest("KBX_INI Error, LW file GMSCAL not found", 0);
        result = -1;
    }
    ImFileNames::lwfile("GMSCALU");
    if (result == 0) s.code = code;
    return result;
}

std::int32_t kb1calgms(State& s, std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                       const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf)
{
    const auto refuse = [&](const std::string& reason) {
        return ImCalContract::refuse_line(s.refusals, kGmsType, idir, reason, nval, s.src, s.dst, ibuf);
    };
    // With no values, nothing is written and 0 is returned.
    if (nval < 1) return 0;
    if (s.code == 0 || !ImCalContract::line_fits(nval, s.src, s.dst, ibuf)) return refuse("buffer or set-up unusable");
    const std::int32_t ss = idir(3);
    const BandClass cls = class_of(ss, iband);
    if (cls == BandClass::Unknown) {
        ImMessages::edest("KBX_CAL: Unrecognized data band or SS", 0);
        return refuse("sensor source " + std::to_string(ss) + " band " + std::to_string(iband) + " not served");
    }
    // RAW output uses no table: the counts are only moved to the destination size by mpixel.
    if (s.code == kToRaw) {
        ImByteOrder::mpixel(nval, s.src, s.dst, ibuf.data());
        return 0;
    }
    const bool visible = cls == BandClass::Visible;
    // Temperature and radiance have no visible table, and albedo has no infrared one.
    if ((visible && (s.code == kToTemp || s.code == kToRad)) || (!visible && s.code == kToAlb))
        return refuse("unit not served for band " + std::to_string(iband));

    const ImCalContract::AreaKey area = ImCalContract::area_key(idir);
    // The table is rebuilt only when the area, code or band changes; a METH request alone does not
    // rebuild it, and a failed read is remembered so later lines with the same key are refused
    // without rereading.
    if (area != s.last_area || s.code != s.last_code || iband != s.last_band) {
        s.last_area = area;
        s.last_code = s.code;
        s.last_band = iband;
        s.table_failed = rdcalgmskb1(s, idir, iband) != 0;
        if (s.table_failed) ImMessages::edest("KBX_CAL: RD_CAL call failed.", 0);
        else build_table(s, cls, ss, iband);
    }
    if (s.table_failed) return refuse("calibration tables cannot be read");
    // The detector number from a visible line's prefix picks its kCounts-entry slice of the table,
    // and every value of the line is then mapped through that slice.
    const std::int32_t d = visible ? ImCalTableBlock::detector(prefix) : 1;
    ImCalTables::mpixtb(nval, s.src, s.dst, ibuf.data(),
                        std::span<const std::int32_t>(s.table).subspan(static_cast<std::size_t>(kCounts * (d - 1)), kCounts));
    return 0;
}

std::int32_t kb1optgms(State& s, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                       std::span<std::int32_t> iout)
{
    using ImCalContract::UnitAnswer;
    static constexpr std::array<UnitAnswer, 3> kVisible{{{"RAW ", "    ", 1}, {"ALB ", "  % ", 10}, {"BRIT", "    ", 1}}};
    static constexpr std::array<UnitAnswer, 4> kInfrared{
        {{"RAW ", "    ", 1}, {"RAD ", "MW**", 100}, {"TEMP", "  K ", 10}, {"BRIT", "    ", 1}}};
    const bool info = cfunc == ImCalContract::unit_word("INFO");
    if (info || cfunc == ImCalContract::unit_word("KEYS")) {
        // INFO passes the band first and the source second and needs 2 words; KEYS passes the
        // source first and the band fourth and needs 4; shorter input returns -1.
        if (iin.size() < (info ? 2u : 4u)) return -1;
        const std::int32_t ss = info ? iin[1] : iin[0];
        const std::int32_t band = info ? iin[0] : iin[3];
        // The scale factors match build_table, with radiance scaled by 100 and temperature in
        // tenths; an unidentified source still returns 0 after its message.
        if (ss == 12 || (ss >= 82 && band == 1)) {
            ImCalContract::answer_units(iout, kVisible, info);
        } else if (ss == 13 || (ss >= 82 && band >= 2)) {
            ImCalContract::answer_units(iout, kInfrared, info);
        } else {
            ImMessages::edest(std::string("KBX_OPT: Cannot identify vis or IR for ") + (info ? "INFO" : "KEYS") +
                                  " opti        on.",
                              0);
        }
        return 0;
    }
    if (cfunc == ImCalContract::unit_word("METH")) {
        // METH accepts 0..15, where 0 lets the next table read choose the method; any other value
        // resets meth to 0 and returns -4.
        const std::int32_t m = iin.empty() ? -1 : iin[0];
        if (m >= 0 && m <= 15) {
            s.meth = m;
            return 0;
        }
        s.meth = 0;
        ImMessages::edest("KB1OPTgms                                               : Invalid calibration table method!  ", m);
        ImMessages::edest("        Must be 1-15", 0);
        return -4;
    }
    if (cfunc == ImCalContract::unit_word("BRKP")) return -3;  // no breakpoint table is kept
    ImMessages::edest("Unknown KBX_OPT Function-->" + ImByteOrder::clit(cfunc) + "<--", 0);
    return -1;
}

}  // namespace kb1gms
