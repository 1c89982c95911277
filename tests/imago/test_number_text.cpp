/*
 * Checks the number-to-text routines against worked examples and against a sweep of values read
 * back with strtod, then the small field, bit and date helpers, and last the routines that write
 * error lines and stop the run. The fields are twelve characters wide. A value that cannot fit, or
 * is not finite, gives twelve stars. The stop tests route error-kind messages into a pipe, make
 * each call, catch hesk::RunStop for its status, then drain the pipe and compare the lines.
 */
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "common/HeskStop.hpp"
#include "imago/ImBitTextDay.hpp"
#include "imago/ImByteOrder.hpp"
#include "imago/ImMessages.hpp"
#include "imago/ImNumberText.hpp"
#include "imago/ImSharedUtil.hpp"
#include "imago_test_support.hpp"

namespace HESK_TEST_FILE {

using namespace ImNumberText;
using ImBitTextDay::btest;
using ImBitTextDay::cfd;
using ImBitTextDay::idmyyd;
using ImSharedUtil::dpsino;
using imago_test::ImagoTest;
using imago_test::Pipe;

namespace {

// Twelve stars: the overflow field, expected for infinity, NaN, 1e150, or 1e9 at no decimals.
const std::string kStars(12, '*');

// The values of the sweep: 1e-12 to 1e12 in steps of a third of a decade, with
// mantissas that exercise rounding, both signs, and zero.
std::vector<double> sweep()
{
    std::vector<double> values{0.0};
    // e/3 gives third-decade steps: e = -36 is 1e-12 and e = 36 is 1e12. A larger mantissa near
    // the top, such as 4.99999 at e = 35 (about 2.3e12), is dropped by the check below.
    for (int e = -36; e <= 36; ++e) {
        for (double mantissa : {1.0, 1.23456789, 4.99999, 9.87654321}) {
            const double v = mantissa * std::pow(10.0, e / 3.0);
            if (v > 1e12) continue;
            values.push_back(v);
            values.push_back(-v);
        }
    }
    return values;
}

// strtod skips leading blanks and stops at trailing ones, so "   +.000E+00", "12." and "-42
// " all read back.
double read_back(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// Exponent e shown in an E-form text (".ddddE+ee").
int shown_exponent(const std::string& text) { return std::atoi(text.substr(text.find('E') + 1).c_str()); }

}  // namespace

TEST(NumberText, DecimalScaling)
{
    struct Case {
        std::int32_t n;
        double x;
        std::int32_t mantissa, exponent, status;
    };
    // dpsino gives x as about m·10^(-e) with n digits. For 1234.5 at n=3 that is 123·10^1, and
    // 99.7 at n=2 rounds up to 10·10^1. An n outside 1..9 or a non-finite or huge x gives status
    // -1 and zeroes.
    const Case cases[] = {
        {3, 1234.5, 123, -1, 0}, {3, 0.0015, 150, 5, 0}, {2, 99.7, 10, -1, 0}, {10, 1.0, 0, 0, -1},
        {0, 1.0, 0, 0, -1},      {3, 0.0, 0, 0, 0},      {1, -7.0, -7, 0, 0},    {9, 123456789.4, 123456789, 0, 0},
        {3, std::numeric_limits<double>::infinity(), 0, 0, -1},
        {3, std::numeric_limits<double>::quiet_NaN(), 0, 0, -1},
        {3, 1e150, 0, 0, -1},
    };
    for (const Case& c : cases) {
        // The 9s show that every output is written, even on failure.
        std::int32_t e = 9;
        std::int32_t m = 9;
        std::int32_t s = 9;
        dpsino(c.n, c.x, e, m, s);
        EXPECT_EQ(m, c.mantissa) << c.n << " " << c.x;
        EXPECT_EQ(e, c.exponent) << c.n << " " << c.x;
        EXPECT_EQ(s, c.status) << c.n << " " << c.x;
    }
}

// Digit counts are clamped: cfd and cfe treat 0 as 1 and anything above 6 as 6, and cff treats 12
// as 9. cfi is right-justified and cfr left-justified. cff with 0 decimals keeps the point
// ("12."). cfg falls back to E form for small or large magnitudes.
TEST(NumberText, WorkedExamples)
{
    struct Case {
        std::string got;
        std::string want;
    };
    const Case cases[] = {
        {cfd(1234.5678, 6), "+.123457E+04"},
        {cfd(-0.00012, 2), "    -.12E-03"},
        {cfd(0.0, 3), "   +.000E+00"},
        {cfd(1234.5678, 9), cfd(1234.5678, 6)},
        {cfd(1234.5678, 0), cfd(1234.5678, 1)},
        {cfd(1e150, 3), kStars},
        {cfe(1234.5f, 3), "   +.123E+04"},
        {cfe(1234.5f, 0), cfe(1234.5f, 1)},
        {cfe(1234.5f, 9), cfe(1234.5f, 6)},
        {cfe(std::numeric_limits<float>::infinity(), 3), kStars},
        {cfi(-2147483647), " -2147483647"},
        {cfi(0), "           0"},
        {cfi(INT_MIN), " -2147483648"},
        {cfr(0), "0           "},
        {cfr(-42), "-42         "},
        {cff(3.14159, 2), "        3.14"},
        {cff(-0.5, 1), "        -0.5"},
        {cff(12.0, 0), "         12."},
        {cff(1e9, 0), kStars},
        {cff(999999999.4, 0), "  999999999."},
        {cff(-3.25, 3), "      -3.250"},
        {cff(0.5, 12), cff(0.5, 9)},
        {cff(std::nan(""), 2), kStars},
        {cfg(0.0f), "0           "},
        {cfg(0.001f), ".100000E-02 "},
        {cfg(1.5f), "1.5         "},
        {cfg(100.0f), "100         "},
        {cfg(0.5f), ".5          "},
        {cfg(-2.25f), "-2.25       "},
        {cfg(12345678.0f), ".123457E+08 "},
        {cfg(-12345678.0f), "-.123457E+08"},
        {cfg(999999.0f), "999999      "},
        {cfu(ImByteOrder::lit("GVAR")), "GVAR        "},
        {cfu(-7), "-7          "},
        {cfu(0x00000280), "640         "},
        {cfz(-1), "    FFFFFFFF"},
        {cfz(0x1A2B), "    00001A2B"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.got, c.want);
        EXPECT_GE(c.got.size(), 11u);
    }
    // INT_MIN needs eleven characters, sign included, and still fits the twelve-wide field.
    EXPECT_EQ(cfi(INT_MIN).size(), 12u);
}

TEST(NumberText, SweepReadsBackToTheDigitsShown)
{
    for (double v : sweep()) {
        for (std::int32_t n = 1; n <= 6; ++n) {
            const std::string d = cfd(v, n);
            ASSERT_EQ(d.size(), 12u);
            // One unit of the nth shown digit. For 1234.5678 at n=6, ".123457E+04" has exponent 4,
            // so the unit is 10^(4-6) = 0.01. The read-back 1234.57 is off by 0.0022, within the
            // half-unit 0.005.
            const double unit = v == 0.0 ? 0.0 : std::pow(10.0, shown_exponent(d) - n);
            EXPECT_LE(std::fabs(read_back(d) - v), 0.5 * unit * (1 + 1e-9)) << "cfd " << v << " " << n << " " << d;
            const float f = static_cast<float>(v);
            // cfe takes a float, so it is checked against f, the float nearest v, not v itself.
            const std::string e = cfe(f, n);
            const double funit = f == 0.0f ? 0.0 : std::pow(10.0, shown_exponent(e) - n);
            EXPECT_LE(std::fabs(read_back(e) - f), 0.5 * funit * (1 + 1e-9)) << "cfe " << f << " " << n << " " << e;
        }
        for (std::int32_t d = 0; d <= 9; ++d) {
            const std::string text = cff(v, d);
            ASSERT_EQ(text.size(), 12u);
            // The scaled value needs ten digits once rounded. For 1e9 at d = 0, 1e9 + 0.5 ≥ 1e9
            // gives stars. For 999999999.4, 999999999.9 passes and the value prints.
            if (std::pow(10.0, d) * std::fabs(v) + 0.5 >= 1e9) {
                EXPECT_EQ(text, kStars) << v << " " << d;
                continue;
            }
            EXPECT_LE(std::fabs(read_back(text) - v), 0.5 * std::pow(10.0, -d) * (1 + 1e-9)) << v << " " << d << text;
            // Even a tiny negative that rounds to zero, such as -1e-12 at d = 0, must keep its
            // minus sign.
            EXPECT_EQ(text.find('-') != std::string::npos, v < 0) << v << " " << d << " " << text;
        }
        const float f = static_cast<float>(v);
        const std::string g = cfg(f);
        ASSERT_EQ(g.size(), 12u);
        // Zero has no log10, so it is checked on its own.
        if (f == 0.0f) {
            EXPECT_EQ(g, "0           ");
            continue;
        }
        // Six significant digits: half a unit of the sixth digit of |f|.
        const double magnitude = std::floor(std::log10(std::fabs(static_cast<double>(f)))) + 1;
        // magnitude is the count of digits before the point. For 1234.5 it is floor(3.09) + 1 = 4,
        // so half a unit of the sixth digit is 0.005.
        EXPECT_LE(std::fabs(read_back(g) - f), 0.5 * std::pow(10.0, magnitude - 6) * (1 + 1e-6)) << f << " " << g;
        EXPECT_EQ(g[0] == '-', f < 0) << g;
    }
    // p runs 1, 10, …, 1e9. At the top, -(p+7) = -1000000007 still fits in int32. The last-digit
    // check shows cfi leaves no trailing blanks.
    for (std::int64_t p = 1; p <= 1000000000; p *= 10) {
        for (std::int64_t v : {p, -p, p - 1, -(p + 7)}) {
            const auto n = static_cast<std::int32_t>(v);
            EXPECT_EQ(std::atoll(cfi(n).c_str()), v);
            EXPECT_EQ(std::atoll(cfr(n).c_str()), v);
            EXPECT_EQ(cfi(n).back() - '0', static_cast<int>(std::llabs(v) % 10));
        }
    }
}

TEST(NumberText, FieldCleanersAndSmallRoutines)
{
    std::string field = "  A   B ";
    // Leading blanks go and inner runs shrink to one blank. The field keeps its length, with
    // blanks padded at the end.
    bsquez(field);
    EXPECT_EQ(field, "A B     ");
    std::string blank = "    ";
    bsquez(blank);
    EXPECT_EQ(blank, "    ");
    // The length is given because the literal holds control and high bytes. cleanc blanks 0x01,
    // 0x1f, 0x80 and 0xff but keeps 0x7f.
    std::string raw = std::string("a\x01\x1f\x7f\x80\xff z", 8);
    cleanc(raw);
    EXPECT_EQ(raw, std::string("a  \x7f   z", 8));

    const float a = alit("ABCD");
    EXPECT_EQ(std::memcmp(&a, "ABCD", 4), 0);
    // Fewer than four characters are padded with blanks inside the float's bytes.
    const float b = alit("AB");
    EXPECT_EQ(std::memcmp(&b, "AB  ", 4), 0);

    struct Round {
        float x;
        std::int32_t n;
    };
    // Halves round away from zero, and 1e20 saturates at INT_MAX.
    const Round rounds[] = {{-2.5f, -3}, {2.5f, 3}, {0.0f, 0}, {2.49f, 2}, {-0.4f, 0}, {1e20f, INT_MAX}};
    for (const Round& r : rounds) EXPECT_EQ(iround(r.x), r.n) << r.x;
    EXPECT_NEAR(cotan(0.7853982f), 1.0f, 1e-6f);
    EXPECT_NEAR(cotan(0.3f), 1.0 / std::tan(0.3), 1e-5);

    struct Bit {
        std::int32_t word, n, bit;
    };
    // Bit 34 reads as bit 2, so the bit number is taken modulo 32. Bit 31 is the sign bit.
    const Bit bits[] = {{5, 2, 1}, {5, 34, 1}, {5, 1, 0}, {-1, 31, 1}, {INT_MIN, 31, 1}, {INT_MAX, 31, 0}};
    for (const Bit& c : bits) EXPECT_EQ(btest(c.word, c.n), c.bit) << c.word << " " << c.n;

    struct Day {
        std::int32_t d, m, y, yyddd;
    };
    // The result is yy·1000 + day of year, with 2000 and 2004 leap years. Day 31 of February 2001
    // is not rejected: it counts on to day 62. Days outside 1..31 and months outside 1..12 give 0.
    const Day days[] = {{29, 2, 2000, 60}, {1, 3, 1999, 99060}, {31, 2, 2001, 1062}, {1, 3, 2000, 61},
                        {31, 12, 1999, 99365}, {31, 12, 2004, 4366}, {0, 1, 2000, 0}, {32, 1, 2000, 0},
                        {1, 13, 2000, 0}, {1, 0, 2000, 0}};
    for (const Day& c : days) EXPECT_EQ(idmyyd(c.d, c.m, c.y), c.yyddd) << c.d << "/" << c.m << "/" << c.y;
}

using StopTest = ImagoTest;

TEST_F(StopTest, FatalRoutinesWriteTheirLinesAndStopWithStatusOne)
{
    ASSERT_EQ(ImUserCommon::M0neguc(), 0);
    Pipe error;
    route(ImMessages::kErrorKindWord, ImMessages::kErrorFdWord, 2, error.write_end());

    ImSharedUtil::squak("connect", 0);
    // The code 65536 counts as success, like 0, because only its low 16 bits matter. That is also
    // why 65537 reports 1 below.
    ImSharedUtil::squak("connect", 65536);  // low 16 bits are zero
    EXPECT_EQ(error.drain(), "");

    struct Case {
        void (*call)();
        std::string lines;
    };
    // squak pads or cuts the routine name to 32 characters, then adds the imabort line. A nonzero
    // imabort code is appended after " U".
    const Case cases[] = {
        {[] { ImMessages::imabort(0); }, "Unknown command: Program called imabort\n"},
        {[] { ImMessages::imabort(129); }, "Unknown command: Program called imabort U 129\n"},
        {[] { ImSharedUtil::squak("connect", -1); },
         "Unknown command: Error in connect" + std::string(25, ' ') +
             " system return code is  -1\nUnknown command: Program called imabort\n"},
        {[] { ImSharedUtil::squak("a routine name longer than thirty-two", 65537); },
         "Unknown command: Error in a routine name longer than thirt system return code is  1\n"
         "Unknown command: Program called imabort\n"},
    };
    for (const Case& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << "no stop";
        } catch (const hesk::RunStop& stop) {
            EXPECT_EQ(stop.status(), 1);
        }
        // Draining after every call keeps one case's lines out of the next.
        EXPECT_EQ(error.drain(), c.lines);
    }
    try {
        ImStartup::m0exit(3);
        ADD_FAILURE() << "no stop";
    } catch (const hesk::RunStop& stop) {
        EXPECT_EQ(stop.status(), 3);
    }
}

TEST_F(StopTest, ReturnCodeAndRootPrefix)
{
    EXPECT_EQ(ImStartup::Imcodeget(), 0);
    // The two spellings share one return code, and a negative code is kept as given.
    ImStartup::Imcodeset(4);
    EXPECT_EQ(ImStartup::imcodeget_(), 4);
    ImStartup::imcodeset_(-2);
    EXPECT_EQ(ImStartup::Imcodeget(), -2);
    EXPECT_EQ(ImStartup::M0prefixRootPath("/tmp/imlock"), dir().string() + "/tmp/imlock");
    // Resetting the process state restores code 0 and stops prefixing paths with the fixture's
    // directory.
    ImProcess::reset_process_state();
    EXPECT_EQ(ImStartup::Imcodeget(), 0);
    EXPECT_EQ(ImStartup::M0prefixRootPath("/tmp"), "/tmp");
}

}  // namespace HESK_TEST_FILE
