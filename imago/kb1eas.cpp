#include "imago/kb1eas.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "imago/ImAreaAccess.hpp"
#include "imago/ImCalTables.hpp"

namespace kb1eas {

namespace {

constexpr std::string_view kEasType = "EAS ";
constexpr std::int32_t kTableBytes = 4 * kEntries;

// Reads band BAND's table of the area into S; false when the area has no block or the
// table cannot be read in full.
bool read_band_table(State& s, const ImAreaFormat::AreaDirectory& idir, std::int32_t band)
{
    s.table.fill(0);
    const std::int64_t offset = static_cast<std::int64_t>(idir(63)) + static_cast<std::int64_t>(band - 1) * kTableBytes;
    if (idir(63) <= 0 || band < 1 || offset > INT32_MAX - kTableBytes) return false;
    if (ImAreaAccess::araget(idir(33), static_cast<std::int32_t>(offset), kTableBytes, s.table.data()) != 0) {
        s.table.fill(0);
        return false;
    }
    return true;
}

}  // namespace

std::int32_t kb1inieas(State& s, const std::int32_t& cin, const std::int32_t& cout,
                       std::span<const std::int32_t, 5> iopt)
{
    std::int32_t code = 0;
    if (cout == ImCalContract::kRaw) code = kCodeRaw;
    else if (cout == ImCalContract::kModb) code = kCodeModb;
    return ImCalContract::keep_init(s, cin == ImCalContract::kBrit ? code : 0, iopt);
}

std::int32_t kb1caleas(State& s, std::span<const std::uint8_t> /*prefix*/, const ImAreaFormat::AreaDirectory& idir,
                       const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf)
{
    const auto refuse = [&](const std::string& reason) {
        return ImCalContract::refuse_line(s.refusals, kEasType, idir, reason, nval, s.src, s.dst, ibuf);
    };
    if (nval < 1) return 0;
    if (s.code == 0 || !ImCalContract::line_fits(nval, s.src, s.dst, ibuf)) return refuse("buffer or set-up unusable");
    const ImCalContract::AreaKey area = ImCalContract::area_key(idir);
    if (area != s.last_area || iband != s.last_band) {
        s.last_area = area;
        s.last_band = iband;
        s.table_read = read_band_table(s, idir, iband);
    }
    // Every line of an area without the band's table is refused, not only the first.
    if (!s.table_read) return refuse("no calibration table for band " + std::to_string(iband));
    if (s.code == kCodeModb) {
        // No breakpoint table is installed: the grey values map to 0.
        static constexpr std::array<std::int32_t, 1> kNone{0};
        ImCalTables::mpixtb(nval, s.src, s.dst, ibuf.data(), kNone);
        return 0;
    }
    ImCalTables::mpixtb(nval, s.src, s.dst, ibuf.data(), s.table);
    return 0;
}

std::int32_t kb1opteas(State& /*s*/, const std::int32_t& cfunc, std::span<const std::int32_t> /*iin*/,
                       std::span<std::int32_t> iout)
{
    static constexpr std::array<ImCalContract::UnitAnswer, 2> kUnits{{{"RAW ", "    ", 1000}, {"BRIT", "    ", 1}}};
    return ImCalContract::answer_fixed_units(cfunc, iout, kUnits);
}

}  // namespace kb1eas
