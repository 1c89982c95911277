/*
 * Converts "WSI " radar image values from a stored unit to a requested unit through a 256-entry
 * lookup table. kb1iniwsi turns the unit pair into a code through kPairs and hands it to
 * keep_init. kb1calwsi needs that init first: until then the code is 0 and every line is refused.
 * It rebuilds the table only when the code differs from the one the table was built for, then maps
 * the line through it. kb1optwsi answers unit queries from a fixed list and does not use the
 * state.
 */
#include "imago/kb1wsi.hpp"

#include <algorithm>

#include "imago/ImCalContract.hpp"
#include "imago/ImCalTables.hpp"

namespace kb1wsi {

namespace {

constexpr std::string_view kWsiType = "WSI ";

struct Pair {
    std::string_view cin;
    std::string_view cout;
    std::int32_t code;
};
// The pairs are distinct, so the first match found is the only one; any pair not listed gives code
// 0.
constexpr std::array<Pair, 16> kPairs{{{"VIP ", "RAW ", 1}, {"FBIT", "RAW ", 1}, {"VIP ", "BRIT", 2}, {"FBIT", "BRIT", 2},
                                       {"VIP ", "MODB", 2}, {"FBIT", "MODB", 2}, {"VIP ", "DBZ ", 9}, {"FBIT", "DBZ ", 9},
                                       {"FBIT", "VIP ", 10}, {"BRIT", "RAW ", 3}, {"BRIT", "VIP ", 4}, {"BRIT", "MODB", 5},
                                       {"RAW ", "VIP ", 6}, {"RAW ", "DBZ ", 7}, {"RAW ", "BRIT", 8},
                                       {"RAW ", "MODB", 8}}};

// VIP level of grey value C.
std::int32_t grey_vip(std::int32_t c)
{
    // The level is the number of thresholds at or below C, capped at 6. For example, c = 110
    // passes 20, 80 and 102 but not 112, so the level is 3. The last entry, 256, is never tested.
    static constexpr std::array<std::int32_t, 7> kLev{20, 80, 102, 112, 120, 134, 256};
    std::int32_t k = 0;
    while (k < 6 && c >= kLev[static_cast<std::size_t>(k)]) ++k;
    return k;
}

}  // namespace

std::int32_t conversion_code(std::int32_t cin, std::int32_t cout)
{
    for (const Pair& p : kPairs)
        if (cin == ImCalContract::unit_word(p.cin) && cout == ImCalContract::unit_word(p.cout)) return p.code;
    return 0;
}

void maktabwsikb1(std::int32_t code, std::span<std::int32_t, kEntries> table)
{
    static constexpr std::array<std::int32_t, 6> kDbz4{15, 36, 43, 48, 54, 60};
    static constexpr std::array<std::int32_t, 6> kDbzb{0, 29, 40, 46, 50, 57};
    // Clearing first makes every entry that the switch does not set 0. This includes all of code 5
    // and any stale values from the previous code.
    std::fill(table.begin(), table.end(), 0);
    const auto at = [&table](std::int32_t c) -> std::int32_t& { return table[static_cast<std::size_t>(c)]; };
    switch (code) {
    case 1:
        for (std::int32_t c = 0; c < 16; ++c) at(c) = c;
        break;
    case 10:
        for (std::int32_t c = 10; c < 16; ++c) at(c) = c - 9;
        break;
    case 2:
        for (std::int32_t c = 0; c < 16; ++c) at(c) = 16 * c;
        break;
    case 9:
        // Codes 10 to 15 index kDbz4 from 0; for example, c = 12 gives 43.
        for (std::int32_t c = 10; c < 16; ++c) at(c) = kDbz4[static_cast<std::size_t>(c - 10)];
        break;
    case 3:
        for (std::int32_t c = 0; c < kEntries; ++c) at(c) = c;
        break;
    case 4:
        for (std::int32_t c = 0; c < kEntries; ++c) at(c) = grey_vip(c);
        break;
    case 6:
        for (std::int32_t c = 16; c < 32; ++c) {
            // For c = 25, d = 48; the breakpoints 0, 29, 40 and 46 are below it, so the level is
            // 4. For c = 16, d = 3 and the level is 1.
            const std::int32_t d = 5 * c - 77;
            at(c) = static_cast<std::int32_t>(std::count_if(kDbzb.begin(), kDbzb.end(), [d](std::int32_t t) { return t < d; }));
        }
        break;
    case 7:
        for (std::int32_t c = 16; c < 32; ++c) at(c) = 5 * c - 77;
        break;
    case 8:
        for (std::int32_t c = 0; c < 6; ++c) at(c) = 16 * c;
        // Entries 8 and 9 become 96 and 112.
        at(8) = 16 * 8 - 32;
        at(9) = 16 * 9 - 32;
        for (std::int32_t c = 16; c < 32; ++c) at(c) = 8 * c;
        break;
    default:  // 5: grey values through a breakpoint table, never installed
        break;
    }
}

std::int32_t kb1iniwsi(State& s, const std::int32_t& cin, const std::int32_t& cout,
                       std::span<const std::int32_t, 5> iopt)
{
    return ImCalContract::keep_init(s, conversion_code(cin, cout), iopt);
}

std::int32_t kb1calwsi(State& s, std::span<const std::uint8_t> /*prefix*/, const ImAreaFormat::AreaDirectory& idir,
                       const std::int32_t& nval, const std::int32_t& /*iband*/, std::span<std::uint8_t> ibuf)
{
    if (nval < 1) return 0;
    // A code of 0 means no init has been done or the pair is not offered.
    if (s.code == 0 || !ImCalContract::line_fits(nval, s.src, s.dst, ibuf)) {
        return ImCalContract::refuse_line(s.refusals, kWsiType, idir, "buffer or set-up unusable", nval, s.src, s.dst, ibuf);
    }
    // table_code starts at 0, so the first usable line always builds the table.
    if (s.code != s.table_code) {
        s.table_code = s.code;
        maktabwsikb1(s.code, s.table);
    }
    ImCalTables::mpixtb(nval, s.src, s.dst, ibuf.data(), s.table);
    return 0;
}

std::int32_t kb1optwsi(State& /*s*/, const std::int32_t& cfunc, std::span<const std::int32_t> /*iin*/,
                       std::span<std::int32_t> iout)
{
    static constexpr std::array<ImCalContract::UnitAnswer, 4> kUnits{
        {{"RAW ", "    ", 1}, {"VIP ", "    ", 1}, {"DBZ ", "    ", 1}, {"BRIT", "    ", 1}}};
    return ImCalContract::answer_fixed_units(cfunc, iout, kUnits);
}

}  // namespace kb1wsi
