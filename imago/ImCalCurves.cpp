/*
 * Loads breakpoint tables from table files and turns values into grey levels 0 to 255, fits and
 * evaluates piecewise cubics, and converts radiance to temperature by two formulas. brkset reads
 * the file through ImFileCache in one 400-word read, parses fixed-column fields with ImCalTokens,
 * precomputes segment slopes and the slopes past either end, and replaces the caller's table only
 * after every check passes; brkval then only reads that table. asspl2 writes the coefficients fval
 * evaluates, and fval keeps its last interval in a SplineCursor so that nearby x values need no
 * search.
 */
#include "imago/ImCalCurves.hpp"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "common/HeskConvert.hpp"
#include "imago/ImCalTokens.hpp"
#include "imago/ImFileCache.hpp"
#include "imago/ImFileNames.hpp"
#include "imago/ImMessages.hpp"

namespace ImCalCurves {

namespace {

constexpr std::int32_t kWordsRead = 400;  // from file word 1
constexpr std::int32_t kFirstWord = 1;
// Breakpoint i is 24 bytes at file byte 68 + 24(i - 1): x in the first 12 characters, y in the
// next 12; 64 breakpoints end exactly at the end of the 400 words.
constexpr std::size_t kFirstBreakpointByte = 68;
constexpr std::size_t kBreakpointBytes = 24;
constexpr std::size_t kNumberBytes = 12;

// The table file name: the first 8 characters padded to 12, ".ST" at the first blank
// when there is no '.', trailing blanks dropped.
std::string table_file_name(std::string_view name)
{
    // "VIS" gives "VIS.ST", "TAB.X" stays as it is, and "LONGNAME9" gives "LONGNAME.ST"; at most 8
    // characters padded to 12 always leave a blank for ".ST".
    std::string padded(name.substr(0, 8));
    padded.resize(12, ' ');
    if (padded.find('.') == std::string::npos) {
        const std::size_t blank = padded.find(' ');
        padded.replace(blank, 3, ".ST");
    }
    const auto last = padded.find_last_not_of(' ');
    return last == std::string::npos ? std::string() : padded.substr(0, last + 1);
}

// Text of BYTES characters at file byte FILE_BYTE of the words read from word 1.
std::string_view text_at(const std::array<char, kWordsRead * 4>& bytes, std::size_t file_byte, std::size_t count)
{
    // File bytes count so that word 1 starts at byte 4, which is index 0 of the array.
    return std::string_view(bytes.data() + (file_byte - 4 * kFirstWord), count);
}

bool blank(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

}  // namespace

std::int32_t brkset(BreakpointTable& table, std::string_view name, std::string& type)
{
    const std::string file = table_file_name(name);
    // Anything but 1 from lwfile means no table.
    if (file.empty() || ImFileNames::lwfile(file) != 1) return -1;

    std::array<char, kWordsRead * 4> bytes{};
    const std::int32_t status = ImFileCache::lwi(file, kFirstWord, kWordsRead, bytes.data());
    // The count is parsed before the read status is checked because it decides how many words the
    // file must hold.
    const std::int32_t n = ImCalTokens::iftok(text_at(bytes, 16, 4));
    if (n < 2 || n > kMaxBreakpoints) {
        ImMessages::edest("BRKSET -- TABLE " + file + ": BREAKPOINT COUNT " + std::to_string(n) + " IS NOT 2 TO 64", 0);
        return -1;
    }
    if (status != 0) {
        // A file shorter than the 400 words is fine while it holds the n breakpoints.
        std::array<char, kWordsRead * 4> needed{};
        const std::int32_t words = 16 + 6 * n;
        // Only status -1 allows the retry with 16 + 6n words: n = 10 needs 76 words, reaching byte
        // 308 where breakpoint 10 ends.
        if (status != -1 || ImFileCache::lwi(file, kFirstWord, words, needed.data()) != 0) {
            ImMessages::edest("BRKSET -- TABLE " + file + " ENDS BEFORE ITS " + std::to_string(n) + " BREAKPOINTS", 0);
            return -1;
        }
    }

    // Built in a local copy so that any failure above leaves the caller's table unchanged.
    BreakpointTable t;
    t.type.assign(text_at(bytes, 8, 4));
    t.kind.assign(text_at(bytes, 12, 4));
    t.n = n;
    for (std::int32_t i = 1; i <= n; ++i) {
        const std::size_t at = kFirstBreakpointByte + kBreakpointBytes * static_cast<std::size_t>(i - 1);
        t.x(i) = ImCalTokens::dftok(text_at(bytes, at, kNumberBytes));
        t.y(i) = ImCalTokens::dftok(text_at(bytes, at + kNumberBytes, kNumberBytes));
    }
    for (std::int32_t i = 1; i < n; ++i)
        t.s(i) = t.x(i + 1) == t.x(i) ? 0.0 : (t.y(i + 1) - t.y(i)) / (t.x(i + 1) - t.x(i));
    const std::string_view low = text_at(bytes, 28, kNumberBytes);
    const std::string_view high = text_at(bytes, 40, kNumberBytes);
    // End slopes exist only when both the low and high fields hold text: b runs from (lo, 0) to
    // the first breakpoint, e from the last one to (hi, 255); x(1) = 10, y(1) = 20, lo = 0 gives b
    // = 2.
    if (!blank(low) && !blank(high)) {
        t.range = true;
        t.lo = ImCalTokens::dftok(low);
        t.hi = ImCalTokens::dftok(high);
        t.b = t.x(1) == t.lo ? 0.0 : t.y(1) / (t.x(1) - t.lo);
        t.e = t.hi == t.x(n) ? 0.0 : (255.0 - t.y(n)) / (t.hi - t.x(n));
    }
    table = t;
    type = table.type;
    return 0;
}

std::int32_t brkval(const BreakpointTable& table, const float& value)
{
    const double v = value;
    const std::int32_t n = table.n;
    double g = v;
    if (n >= 2) {
        g = std::numeric_limits<double>::quiet_NaN();
        if (v < table.x(1)) {
            g = table.y(1) + (v - table.x(1)) * (table.range ? table.b : table.s(1));
        } else if (v > table.x(n)) {
            g = table.y(n) + (v - table.x(n)) * (table.range ? table.e : table.s(n - 1));
        } else {
            // The first segment holding v wins, so a value on a shared breakpoint uses the earlier
            // segment.
            for (std::int32_t i = 1; i < n; ++i) {
                if (table.x(i) <= v && v <= table.x(i + 1)) {
                    g = table.y(i) + (v - table.x(i)) * table.s(i);
                    break;
                }
            }
        }
    }
    // NaN (a NaN value, or breakpoints out of order) converts to the lowest integer.
    std::int32_t r = g > 0.0 ? hesk::trunc_int(g + 0.5) : hesk::trunc_int(g - 0.5);
    // With a range, values below lo give 0 and values above hi give 255 whatever the
    // extrapolation; all results are then clamped to 0..255.
    if (n >= 2 && table.range) {
        if (v < table.lo) r = 0;
        if (v > table.hi) return 255;
    }
    return r < 0 ? 0 : (r > 255 ? 255 : r);
}

void asspl2(const std::int32_t& n, std::span<const float> x, std::span<const float> y, hesk::MatView<float> c)
{
    // C needs at least 4 rows and n columns; otherwise nothing is written.
    if (n < 1 || static_cast<std::size_t>(n) > x.size() || static_cast<std::size_t>(n) > y.size() || c.n1 < 4 ||
        c.n2 < n)
        return;
    auto xs = [&](std::int32_t i) { return x[static_cast<std::size_t>(i - 1)]; };
    auto ys = [&](std::int32_t i) { return y[static_cast<std::size_t>(i - 1)]; };
    if (n < 3) {
        // The line through two points (a constant when their abscissas are equal), or
        // the constant of one point.
        float slope = 0.0f;
        if (n == 2 && xs(2) != xs(1)) slope = (ys(2) - ys(1)) / (xs(2) - xs(1));
        for (std::int32_t i = 1; i <= n; ++i) {
            c(1, i) = ys(1) - slope * xs(1);
            c(2, i) = slope;
            c(3, i) = 0.0f;
            c(4, i) = 0.0f;
        }
        return;
    }
    // For each interval, t and s estimate the slope at x(i) and x(i+1): a centred difference
    // inside, a three-point one-sided estimate at the first and last interval. The cubic a +
    // beta(x - w) + gamma(x - w)^2 + delta(x - w)^3, with w the midpoint and z the half-width,
    // passes through both end values with slopes t and s; the four lines below expand it into
    // powers of x.
    for (std::int32_t i = 1; i <= n - 1; ++i) {
        const float v = ys(i);
        const float u = ys(i + 1);
        float t = 0.0f;
        if (i == 1) {
            t = 2.0f * (ys(2) - ys(1)) / (xs(2) - xs(1)) -
                ((ys(2) + ys(3)) / 2.0f - ys(1)) / ((xs(2) + xs(3)) / 2.0f - xs(1));
        } else {
            t = (ys(i + 1) - ys(i - 1)) / (xs(i + 1) - xs(i - 1));
        }
        float s = 0.0f;
        if (i == n - 1) {
            s = 2.0f * (ys(n) - ys(n - 1)) / (xs(n) - xs(n - 1)) -
                (ys(n) - (ys(n - 1) + ys(n - 2)) / 2.0f) / (xs(n) - (xs(n - 1) + xs(n - 2)) / 2.0f);
        } else {
            s = (ys(i + 2) - ys(i)) / (xs(i + 2) - xs(i));
        }
        const float z = (xs(i + 1) - xs(i)) / 2.0f;
        const float w = (xs(i + 1) + xs(i)) / 2.0f;
        const float a = (u + v) / 2.0f - z * (s - t) / 4.0f;
        const float beta = 3.0f * (u - v) / (4.0f * z) - (t + s) / 4.0f;
        const float gamma = (s - t) / (4.0f * z);
        const float delta = (t + s) / (4.0f * z * z) - (u - v) / (4.0f * z * z * z);
        c(1, i) = a - w * beta + w * w * gamma - w * w * w * delta;
        c(2, i) = beta - 2.0f * w * gamma + 3.0f * w * w * delta;
        c(3, i) = gamma - 3.0f * w * delta;
        c(4, i) = delta;
    }
    // Column n repeats column n - 1 so that fval, which gives interval n for x at or past x(n),
    // continues the last cubic.
    for (std::int32_t k = 1; k <= 4; ++k) c(k, n) = c(k, n - 1);
}

float fval(SplineCursor& cursor, const std::int32_t& n, const float& x, std::span<const float> xt,
           hesk::MatView<const float> c)
{
    if (n < 1 || static_cast<std::size_t>(n) > xt.size() || c.n1 < 4 || c.n2 < n) return 0.0f;
    auto xs = [&](std::int32_t i) { return xt[static_cast<std::size_t>(i - 1)]; };
    std::int32_t i = cursor.interval;
    if (i < 1 || i >= n) i = 1;
    // The cached interval is kept while x still lies in it; otherwise the search finds the last k
    // in 1..n with x(k) <= x, and x below x(1) uses interval 1.
    if (!(i < n && xs(i) <= x && x <= xs(i + 1))) {
        std::int32_t lo = 1;
        std::int32_t hi = n + 1;
        while (lo + 1 < hi) {
            const std::int32_t k = (lo + hi) / 2;
            if (xs(k) <= x) lo = k;
            else hi = k;
        }
        i = lo;
    }
    cursor.interval = i;
    return c(1, i) + x * (c(2, i) + x * (c(3, i) + x * c(4, i)));
}

float britem(const float& wavenumber, const float& radiance)
{
    // Zero, negative or NaN inputs give -1.
    if (!(wavenumber > 0.0f) || !(radiance > 0.0f)) return -1.0f;
    // The inputs are rescaled before T = 0.0143876858 nu / ln(1.1910438644275077e-16 nu^3 / L +
    // 1).
    const double nu = 100.0 * static_cast<double>(wavenumber);  // per metre
    const double ratio = 1.1910438644275077e-16 * nu * nu * nu / (static_cast<double>(radiance) * 1e-5);
    return static_cast<float>(nu * 0.0143876858 / std::log(ratio + 1.0));
}

float bright(const Plnctn& plnctn, const float& radiance, const std::int32_t& band)
{
    // Bands 1 to 21 only, band 21 taking band 18's entries; band 3 uses words 23, 43, 65 and 66,
    // and the result is (T* - a) / b.
    if (band < 1 || band > 21) return -1.0f;
    const std::int32_t k = band == 21 ? 18 : band;
    const float c1nu3 = plnctn(20 + k);
    const float c2nu = plnctn(40 + k);
    const float a = plnctn(59 + 2 * k);
    const float b = plnctn(60 + 2 * k);
    const float t_star = c2nu / std::log(c1nu3 / radiance + 1.0f);
    return (t_star - a) / b;
}

}  // namespace ImCalCurves
