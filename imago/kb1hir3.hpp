// Calibration type "HIR3": HIRS/3 sounder areas whose stored 2-byte values are already
// brightness temperatures in kelvin x 10 (20 bands, band 20 visible), to grey
// brightness, temperature or radiance x 100 (mW/(m2 sr cm-1)).
//
// A signed value v gives t = v / 10. "TEMP": bands 1 to 19 keep v, band 20 gives 0.
// "BRIT": band 20 min(255, trunc(8 sqrt(t))) (0 for t not above 0), the others the
// infrared grey scale of t. "RAD ": band 20 gives 0, the others 100 K1 / (exp(K2 /
// (a + b t)) - 1) rounded, with the Planck set of the sensor source (directory word 3):
// 65 set 1, 66 set 2, 67 to 69 set 3. The values are then resized to the delivered size.
//
// Init refuses stored sizes other than 2 bytes. Refused lines (zero-filled in the
// delivered size, -1, one error line per area): a band outside 1 to 20, "RAD " of a
// sensor source without a Planck set.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "imago/ImAreaFormat.hpp"
#include "imago/ImCalContract.hpp"
#include "imago/ImSlotRow.hpp"

namespace kb1hir3 {

inline constexpr std::int32_t kBands = 20;

// R = k1 / (exp(k2 / (a + b T)) - 1).
struct PlanckBand {
    double a, b, k1, k2;
};
using PlanckSet = std::array<PlanckBand, kBands>;
extern const std::array<PlanckSet, 3> kPlanckSets;  // sources 65, 66, 67 to 69

// Output codes.
inline constexpr std::int32_t kCodeBrit = 1;
inline constexpr std::int32_t kCodeTemp = 2;
inline constexpr std::int32_t kCodeRad = 3;

struct State {
    std::int32_t out = 0;  // 0 before a successful init
    std::array<std::int32_t, 5> iopt{};
    ImCalContract::RefusalNotes refusals;
};

// The Planck set (1..3) of a sensor source, 0 outside 65..69.
std::int32_t planck_set(std::int32_t source) noexcept;
// Radiance x 100 of band 1..20 at temperature T (K) for a source with a Planck set,
// rounded half away from zero; 0 otherwise.
std::int32_t hirradhir3kb1(const double& t, const std::int32_t& band, const std::int32_t& source) noexcept;

std::int32_t kb1inihir3(State& s, const std::int32_t& cin, const std::int32_t& cout,
                        std::span<const std::int32_t, 5> iopt);
std::int32_t kb1calhir3(State& s, std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                        const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf);
std::int32_t kb1opthir3(State& s, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                        std::span<std::int32_t> iout);

// The type's row of the calibration slot table.
inline constexpr ImSlotRow::CalRow kRow =
    ImSlotRow::calibration_row<State, &kb1inihir3, &kb1calhir3, &kb1opthir3>("HIR3");

}  // namespace kb1hir3
