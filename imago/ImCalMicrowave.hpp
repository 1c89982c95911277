// What the small scanner and microwave calibration types share: OLS, AMSR, SSMI, TMI and
// MI offer "BRIT", "TEMP" and "MODB" from "RAW " and answer the same option requests.
// AMSR, SSMI and TMI store brightness temperatures as scaled signed 16-bit values and
// differ only in the scale: T = v / divisor + offset kelvin (AMSR v / 10, SSMI v / 100,
// TMI v / 100 + 100). For them "TEMP" delivers the stored value, "BRIT" the microwave
// grey scale of T, and "MODB" (no breakpoint table is kept) the stored value; the line
// is then resized to the delivered size, widening without sign.
//
// The types that read every stored value as a signed 16-bit integer take only areas
// stored in 2 bytes; every type delivers 1, 2 or 4 bytes.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "imago/ImAreaFormat.hpp"
#include "imago/ImCalContract.hpp"

namespace ImCalMicrowave {

// Output kinds.
inline constexpr std::int32_t kKindBrit = 1;
inline constexpr std::int32_t kKindTemp = 2;
inline constexpr std::int32_t kKindModb = 3;

struct State {
    std::int32_t kind = 0;  // 0: no init yet
    std::array<std::int32_t, 5> iopt{};
    ImCalContract::RefusalNotes refusals;
};

// The kind of a unit pair: "RAW " to "BRIT", "TEMP" or "MODB"; 0 for any other pair.
std::int32_t kind_of(const std::int32_t& cin, const std::int32_t& cout) noexcept;

// Init of a type that reads signed 16-bit values: the kind, a stored size of 2 and a
// delivered size of 1, 2 or 4; else -1.
std::int32_t init_signed(State& state, const std::int32_t& cin, const std::int32_t& cout,
                         std::span<const std::int32_t, 5> iopt);

// True when a line of NVAL signed 16-bit values fits IBUF for the state's delivered size
// (and init succeeded); otherwise the line is refused through TYPE's notes and RESULT
// holds -1.
bool usable_line(State& state, std::string_view type, const ImAreaFormat::AreaDirectory& idir,
                 const std::int32_t& nval, std::span<std::uint8_t> ibuf, std::int32_t& result);

// How a stored value v becomes kelvin: v / divisor + offset.
struct StoredScale {
    double divisor = 1.0;
    double offset = 0.0;
};

// Calibrates a line of stored brightness temperatures (AMSR, SSMI, TMI).
std::int32_t cal_stored(State& state, std::string_view type, const StoredScale& scale,
                        const ImAreaFormat::AreaDirectory& idir, const std::int32_t& nval,
                        std::span<std::uint8_t> ibuf);

// The option answers of AMSR, SSMI, TMI and MI: "KEYS" and "INFO" give "RAW ", "TEMP",
// "BRIT" whatever the band, labels "    ", "degK",
// "    " and scales 1, TEMP_SCALE, 1; "BRKP" -3 (no breakpoint table is kept); any other
// request -1.
std::int32_t answer(const std::int32_t& cfunc, std::span<const std::int32_t> iin, std::span<std::int32_t> iout,
                    std::int32_t temp_scale);

}  // namespace ImCalMicrowave
