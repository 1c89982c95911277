// What the table-block calibration types "MTST", "FY2 " and "COMS" share: a 26,112-byte
// calibration block holding ready-made tables, per infrared band 1,024 brightness
// temperatures (kelvin x 1,000) indexed by the count, and the visible band's albedos.
//
// MTST and FY2 block (32-bit words, 1-based): word 5 the visible table kind ("MVSH" or
// "HSVM" selects the linear visible calibration, MTST only); word 4 + 2b the byte
// offset of infrared band b's table; words 193-256, 257-320, 321-384, 385-448 the 64
// albedos (percent x 10,000) of visible detectors 1 to 4. COMS block: band b's 1,024
// values from byte 764 + 4,096 (b - 1); band 1 albedo in percent x 1,000.
//
// Delivered: "TEMP" 100 T, "RAD " 1000 R by the type's Planck constants, "BRIT"
// gryscl(T) (infrared) or 25.5 sqrt(A) (visible, held within 0..255), "ALB " 100 A
// (MTST, FY2) or 10 A (COMS), "RAW " resized only. Visible MTST/FY2 lines use the
// table of the detector named by prefix bytes 4-7 (00 00 6C 6C, B4 B4, D8 D8, FC FC;
// anything else detector 1); a detector table covers counts 0..255 (each block value
// serves four counts) and a higher count is delivered as missing (albedo -1, grey 0).
// A count beyond the 1,024 of a full table is missing too (temperature, radiance and
// grey 0, albedo -1).
//
// The block is read once per area; the tables are built once per area and band. A line
// the type cannot calibrate is zero-filled in the delivered size and refused (-1), with
// one error line per area naming the file and the reason: no block or one that cannot
// be read in full, a band outside 1..5, a band table reaching past the block, a unit
// the band cannot serve ("ALB " on an infrared band, "TEMP" or "RAD " on band 1).
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "imago/ImAreaFormat.hpp"
#include "imago/ImCalContract.hpp"

namespace ImCalTableBlock {

enum class Kind { Mtst, Fy2, Coms };

inline constexpr std::int32_t kBlockBytes = 26112;
inline constexpr std::int32_t kBlockWords = kBlockBytes / 4;
inline constexpr std::int32_t kCounts = 1024;      // entries of a full table
inline constexpr std::int32_t kDetCounts = 256;    // entries of a detector table
inline constexpr std::int32_t kDetectors = 4;
inline constexpr std::int32_t kNone = INT32_MIN;

// Planck constants of one band: R = fk1 / (exp(fk2 / (tc1 + tc2 T)) - 1).
struct PlanckRow {
    std::int32_t band;
    double tc1;
    double tc2;
    double fk1;
    double fk2;
};
using PlanckSet = std::array<PlanckRow, 4>;  // bands 2 to 5

inline constexpr PlanckSet kMtst84 = {{{2, 0.3411527, 0.9988273, 9485.288, 1333.626},
                                       {3, 0.1873168, 0.9992882, 6888.162, 1198.721},
                                       {4, 0.3802035, 0.9991091, 38792.12, 2132.709},
                                       {5, 2.367445, 0.9969007, 222569.4, 3818.027}}};
inline constexpr PlanckSet kMtstOther = {{{2, 0.28349, 0.99903, 9474.4, 1333.1},
                                          {3, 0.20666, 0.99922, 6970.4, 1203.5},
                                          {4, 0.36654, 0.99914, 38353, 2124.6},
                                          {5, 2.47522, 0.99674, 230450, 3862.6}}};
inline constexpr PlanckSet kFy2Source35 = {{{2, 0.72122, 0.9975, 9280.38, 1323.95},
                                            {3, 1.00668, 0.99621, 7136.31, 1212.95},
                                            {4, 3.76883, 0.99108, 37258.2, 2104.22},
                                            {5, 4.00279, 0.99458, 224015, 3826.28}}};
inline constexpr PlanckSet kFy2Source36 = {{{2, 0.68544, 0.99764, 9439.85, 1331.49},
                                            {3, 0.64619, 0.99757, 7082.62, 1209.9},
                                            {4, 3.47112, 0.9918, 36866.05, 2096.81},
                                            {5, 4.23044, 0.99424, 224423.2, 3828.6}}};
inline constexpr PlanckSet kFy2Other = {{{2, 0.63741, 0.9978, 9423.59, 1330.73},
                                         {3, 0.50307, 0.99804, 6592.01, 1181.29},
                                         {4, 3.10706, 0.99278, 37271.8, 2104.48},
                                         {5, 4.26606, 0.99449, 216171, 3781.08}}};
inline constexpr PlanckSet kComs = {{{2, 2.34291, 0.99689, 228790, 3853.37},
                                     {3, 0.4175, 0.99903, 39093.6, 2138.22},
                                     {4, 0.30626, 0.99895, 9522.69, 1335.38},
                                     {5, 0.18783, 0.99928, 6811.68, 1194.27}}};

// The Planck set of a type and sensor source.
const PlanckSet& planck_set(Kind kind, std::int32_t source);
// Radiance (mW/(m2 sr cm-1)) of temperature T (K) in band 2..5; 0 for another band.
double temp_to_rad(Kind kind, double t, std::int32_t band, std::int32_t source);

struct State {
    std::int32_t cin = 0;                   // stored and requested unit (four characters)
    std::int32_t cout = 0;
    std::int32_t src = 0;                   // byte sizes
    std::int32_t dst = 0;
    bool calb_set = false;                  // block supplied through "CALB" in force
    std::array<std::int32_t, kBlockWords> block{};
    ImCalContract::AreaKey block_area;      // area whose block was read
    const char* block_problem = nullptr;    // why that block cannot serve
    ImCalContract::AreaKey table_area;      // key of the tables built
    std::int32_t table_band = kNone;
    const char* table_problem = nullptr;    // why the band's tables cannot be built
    bool linear = false;                    // visible tables are the linear (full) ones
    std::array<std::int32_t, kCounts + 1> temp{};   // infrared; entry kCounts: missing
    std::array<std::int32_t, kCounts + 1> rad{};
    std::array<std::int32_t, kCounts + 1> grey{};   // infrared or linear visible grey
    std::array<std::int32_t, kCounts + 1> alb{};    // linear visible albedo
    std::array<std::array<std::int32_t, kDetCounts + 1>, kDetectors> det_alb{};
    std::array<std::array<std::int32_t, kDetCounts + 1>, kDetectors> det_grey{};
    ImCalContract::RefusalNotes refusals;  // the area whose refusal was last reported
};

// Visible detector 1..4 of a line prefix.
std::int32_t detector(std::span<const std::uint8_t> prefix);

std::int32_t ini(State& state, Kind kind, const std::int32_t& cin, const std::int32_t& cout,
                 std::span<const std::int32_t, 5> iopt);
std::int32_t cal(State& state, Kind kind, std::span<const std::uint8_t> prefix,
                 const ImAreaFormat::AreaDirectory& idir, const std::int32_t& nval, const std::int32_t& iband,
                 std::span<std::uint8_t> ibuf);
std::int32_t opt(State& state, Kind kind, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                 std::span<std::int32_t> iout);

}  // namespace ImCalTableBlock
