// "AIRS" calibration: temperatures and grey values of stored radiances by the band's
// wavenumber from the calibration block, looked up per area and band, radiance 0, bands
// the block does not hold, stored units asked for themselves or for others, and the
// stored size init refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "area_test_support.hpp"
#include "area_writer/AirsCalBlock.hpp"
#include "area_writer/AreaWriter.hpp"
#include "cal_line_support.hpp"
#include "common/HeskConvert.hpp"
#include "imago/ImCalContract.hpp"
#include "imago/ImCalCurves.hpp"
#include "imago/kb1airs.hpp"

namespace HESK_TEST_FILE {

namespace {

using ImCalContract::unit_word;

constexpr std::int32_t kElements = 4;
const std::array<std::uint32_t, kElements> kRadiances{0, 2500000, 9000000, 12345678};  // x 100,000

// Brightness temperature by the Planck law: c1 = 1.191042e-5 mW/(m2 sr cm-4), c2 =
// 1.4387752 cm K.
double planck_temperature(double nu, double r) { return 1.4387752 * nu / std::log(1.0 + 1.191042e-5 * nu * nu * nu / r); }

std::int64_t grey(double t)
{
    const auto whole = static_cast<std::int64_t>(t);
    return std::clamp<std::int64_t>(t < 242.0 ? 418 - whole : 660 - 2 * whole, 0, 255);
}

class AirsCal : public area_test::AreaTest {
protected:
    static area_writer::AreaImage area(std::int32_t number, const std::vector<float>& wavenumbers)
    {
        area_writer::AreaImage im;
        im.dir = area_writer::basic_directory(number, 1, kElements, 4, 2);
        im.dir(3) = 88;
        im.dir(52) = area_writer::text_word("AIRS");
        im.dir(53) = area_writer::text_word("RAD ");
        if (!wavenumbers.empty()) im.cal = area_writer::airs_cal_block(100, wavenumbers);
        im.level_map = {101, 102};
        for (std::uint32_t r : kRadiances) {
            im.values.push_back(r);
            im.values.push_back(r);
        }
        return im;
    }
    std::vector<std::int64_t> read(std::int32_t number, const char* unit, std::int32_t band, std::int32_t& status)
    {
        return cal_line::read_area_line(number, unit, band, kElements, status);
    }
};

TEST_F(AirsCal, TemperaturesByTheBandsWavenumber)
{
    write(51, area(51, {700.0f, 710.5f, 2500.25f}));
    write(52, area(52, {700.0f, 905.0f}));
    ASSERT_GE(ImAreaAccess::opnara(51), 1);
    ASSERT_GE(ImAreaAccess::opnara(52), 1);
    struct Case {
        std::int32_t area;
        std::int32_t band;
        float wavenumber;
    };
    // Area 52 has band 101 too, at another wavenumber: looked up again for its own area.
    for (const Case& k : {Case{51, 101, 710.5f}, Case{51, 102, 2500.25f}, Case{52, 101, 905.0f}, Case{51, 101, 710.5f}}) {
        SCOPED_TRACE(std::to_string(k.area) + " band " + std::to_string(k.band));
        std::int32_t status = 0;
        const auto temps = read(k.area, "TEMP", k.band, status);
        EXPECT_EQ(status, ImAreaAccess::kLineDelivered);
        const auto greys = read(k.area, "BRIT", k.band, status);
        for (std::size_t e = 0; e < kElements; ++e) {
            const float r = static_cast<float>(kRadiances[e] / 100000.0);
            if (kRadiances[e] == 0) {
                EXPECT_EQ(temps[e], 0);
                EXPECT_EQ(greys[e], 0);
                continue;
            }
            const double t = ImCalCurves::britem(k.wavenumber, r);
            EXPECT_NEAR(t, planck_temperature(k.wavenumber, r), 0.01);  // the law it stands for
            EXPECT_EQ(temps[e], hesk::nint(100.0 * t)) << e;
            EXPECT_EQ(greys[e], grey(t)) << e;
        }
    }
    // A band the block does not hold, and an area without a block: refused.
    std::int32_t status = 0;
    EXPECT_EQ(read(52, "TEMP", 102, status), std::vector<std::int64_t>(kElements, 0));
    EXPECT_EQ(status, ImAreaAccess::kLineCalibrationRefused);
    ImAreaAccess::clsara(51);
    ImAreaAccess::clsara(52);
    write(53, area(53, {}));
    ASSERT_GE(ImAreaAccess::opnara(53), 1);
    EXPECT_EQ(read(53, "TEMP", 101, status), std::vector<std::int64_t>(kElements, 0));
    EXPECT_EQ(status, ImAreaAccess::kLineCalibrationRefused);
    EXPECT_NE(errors().find("AIRS calibration refused for"), std::string::npos);
    ImAreaAccess::clsara(53);
}

TEST_F(AirsCal, StoredUnitsAndSizes)
{
    kb1airs::State s;
    const auto init = [&s](const char* cin, const char* cout, std::int32_t src, std::int32_t dst) {
        const std::array<std::int32_t, 5> iopt{src, dst, unit_word(cout), 1, unit_word("AIRS")};
        return kb1airs::kb1iniairs(s, unit_word(cin), unit_word(cout), iopt);
    };
    EXPECT_EQ(init("RAD ", "TEMP", 2, 4), -1);
    EXPECT_EQ(init("ALB ", "TEMP", 4, 4), -1);
    EXPECT_EQ(init("RAD ", "ALB ", 4, 4), -2);
    struct Case {
        const char* in;
        const char* out;
        std::int32_t status;
    };
    const Case cases[] = {{"RAD ", "RAW ", 0}, {"RAW ", "RAD ", 0}, {"TEMP", "TEMP", 0}, {"BRIT", "BRIT", 0},
                          {"TEMP", "BRIT", -1}, {"TEMP", "RAD ", -1}, {"BRIT", "TEMP", -1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.in) + " to " + k.out);
        s = {};
        ASSERT_EQ(init(k.in, k.out, 4, 2), 0);
        const auto got = cal_line::run(&kb1airs::kb1calairs, s, {}, cal_line::directory(54, 88), 101, {7, 70000}, 4, 2);
        EXPECT_EQ(got.status, k.status);
        // Resized to 2 bytes, or refused and zero-filled.
        const std::vector<std::int64_t> want = k.status == 0 ? std::vector<std::int64_t>{7, 70000 & 0xFFFF}
                                                             : std::vector<std::int64_t>{0, 0};
        EXPECT_EQ(got.values, want);
    }
}

}  // namespace

}  // namespace HESK_TEST_FILE
