/*
 * Decodes IBM hexadecimal floats in place, turns brightness temperatures into grey levels, and
 * fills the caller's HIRS and MSU coefficient blocks from coefficient files read through the file
 * cache. find_record reads the record count from record 1, scans from the last record the file
 * actually holds back to record 2, and returns the first that matches the satellite and date.
 * hircon and msucon copy that record's words into fixed positions; hircon then calls pfcoef, which
 * reads the satellite's HIRSTAUL record. Every record goes through fltcon before any word is read
 * as a real.
 */
#include "imago/ImCalSupport.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>

#include "common/HeskConvert.hpp"
#include "common/HeskUnits.hpp"
#include "imago/ImByteOrder.hpp"
#include "imago/ImDateTime.hpp"
#include "imago/ImFileCache.hpp"
#include "imago/ImFileNames.hpp"
#include "imago/ImMessages.hpp"

namespace ImCalSupport {

namespace {

constexpr std::int32_t kCalRecordWords = 48;
constexpr std::int32_t kTaulRecordWords = 506;
constexpr std::string_view kHirsConstants = "HIRSCRPF";
constexpr std::string_view kMsuConstants = "MSUSCRPF";
constexpr std::string_view kHirsTaul = "HIRSTAUL";

using CalRecord = std::array<std::int32_t, kCalRecordWords>;

// Meaningful only after fltcon has converted the word, since it reads the bits as a native 32-bit
// real.
float as_float(std::int32_t word)
{
    float f = 0.0f;
    std::memcpy(&f, &word, sizeof f);
    return f;
}

// Word k (from 1) of a converted record, as a real.
float word_of(const CalRecord& record, std::int32_t k) { return as_float(record[static_cast<std::size_t>(k - 1)]); }

// Example: with split 242, T = 300 gives 660 - 600 = 60, T = 200 gives 418 - 200 = 218, and T =
// 100 gives 318, which is limited to 255.
std::int32_t grey_level(float temperature, float split, std::int64_t high_base, std::int64_t low_base)
{
    std::int64_t grey = 0;
    if (temperature >= split) {
        grey = std::max<std::int64_t>(0, high_base - hesk::trunc_int(2.0 * temperature));
    } else {
        grey = std::min<std::int64_t>(255, low_base - hesk::trunc_int(temperature));
    }
    return static_cast<std::int32_t>(grey);
}

void write_stdout(const std::string& line) { hesk::units::write_line(hesk::units::kStdout, line); }

// Records the file holds in full (a record count from the file is never trusted
// beyond that: reads past the end would only give missing records).
std::int64_t records_held(std::string_view file, std::int32_t record_words)
{
    const std::optional<std::string> path = ImFileNames::Impathname(file);
    if (!path) return 0;
    std::error_code ec;
    const std::uintmax_t bytes = std::filesystem::file_size(*path, ec);
    if (ec) return 0;
    // Example: a file of 1,920 bytes with 48-word records holds 1920 / 192 = 10 records; a partial
    // last record is not counted.
    return static_cast<std::int64_t>(bytes / (4u * static_cast<std::uintmax_t>(record_words)));
}

// The newest record of FILE for the satellite whose first date is not after the date;
// ends the process with "<label> -- NO SATELLITE OR DATE MATCH." when there is none.
CalRecord find_record(std::string_view file, std::string_view label, std::int32_t satellite, std::int32_t date)
{
    CalRecord record{};
    std::int32_t count = 0;
    // If record 1 cannot be read, the count stays 0, no record is searched, and the process ends
    // with the no-match line.
    if (ImFileCache::lwi(file, 0, kCalRecordWords, record.data()) == 0) {
        fltcon(record.data(), kCalRecordWords);
        count = hesk::trunc_int(word_of(record, 1));
    }
    std::int32_t test_date = date;
    std::int32_t iyd = 0;
    // When the date converts, word 48 is compared with the converted form; otherwise it is
    // compared with the date as given.
    if (ImDateTime::imcydtoiyd_(date, iyd) == 0) test_date = iyd;

    const std::int64_t last = std::min<std::int64_t>(count, records_held(file, kCalRecordWords));
    // Record 1 holds only the count, so the scan stops at 2. Going from the end downward makes the
    // record later in the file win when several records match.
    for (std::int64_t k = last; k >= 2; --k) {
        const std::int32_t offset = static_cast<std::int32_t>((k - 1) * kCalRecordWords);
        if (ImFileCache::lwi(file, offset, kCalRecordWords, record.data()) != 0) continue;
        fltcon(record.data(), kCalRecordWords);
        // fltcon leaves a missing word unconverted, so a missing first word is still the raw
        // pattern here and its record is skipped.
        if (static_cast<std::uint32_t>(record[0]) == kMissingPattern) continue;
        if (hesk::trunc_int(word_of(record, 47)) != satellite) continue;
        if (hesk::trunc_int(word_of(record, 48)) > test_date) continue;
        return record;
    }
    write_stdout(std::string(label) + " -- NO SATELLITE OR DATE MATCH.");
    ImMessages::imabort(0);
}

}  // namespace

void gryscl(const float& temperature, std::int32_t& grey) { grey = grey_level(temperature, 242.0f, 660, 418); }

void grysclmi(const float& temperature, std::int32_t& grey) { grey = grey_level(temperature, 250.0f, 615, 365); }

void fltcon(void* words, const std::int32_t& n)
{
    auto* bytes = static_cast<unsigned char*>(words);
    for (std::int32_t k = 0; k < n; ++k) {
        unsigned char* w = bytes + 4 * static_cast<std::size_t>(k);
        const auto pattern = static_cast<std::uint32_t>(ImByteOrder::big_endian_word(w));
        if (pattern == kMissingPattern) continue;
        float value = 0.0f;
        if ((pattern & 0x7fffffffu) != 0) {
            // The exponent field is excess 64, and the 24-bit fraction stands for fraction / 2^24,
            // so value = fraction x 2^(4(e - 70)). For example, 0x41100000 has e = 65 and fraction
            // 2^20, giving 2^20 x 2^-20 = 1.0.
            const int exponent = static_cast<int>((pattern & 0x7fffffffu) >> 24) - 70;
            const double magnitude = std::ldexp(static_cast<double>(pattern & 0x00ffffffu), 4 * exponent);
            // Beyond the range of a 32-bit real the value is infinite, not undefined.
            value = magnitude > std::numeric_limits<float>::max() ? std::numeric_limits<float>::infinity()
                                                                  : static_cast<float>(magnitude);
            if ((pattern & 0x80000000u) != 0) value = -value;
        }
        std::memcpy(w, &value, sizeof value);
    }
}

void hircon(HirsCoefficients& hirs, const std::int32_t& satellite, const std::int32_t& date, float& out)
{
    const CalRecord record = find_record(kHirsConstants, "HIRCON", satellite, date);
    for (std::int32_t k = 1; k <= 44; ++k) hirs.bb(k) = word_of(record, k);
    out = word_of(record, 45);
    hirs.gen171 = out;
    hirs.gen147 = satellite;
    // pfcoef runs last and ends the process for a satellite below 5, after bb, gen147 and gen171
    // have been filled.
    pfcoef(hirs, satellite);
}

void msucon(MsuCoefficients& msu, const std::int32_t& satellite, const std::int32_t& date,
            hesk::List<float, 12>& out)
{
    const CalRecord record = find_record(kMsuConstants, "MSUCON", satellite, date);
    // Record words from..to into genmsu from word `into`.
    auto copy = [&](std::int32_t from, std::int32_t to, std::int32_t into) {
        for (std::int32_t k = from; k <= to; ++k) msu.genmsu(into + k - from) = word_of(record, k);
    };
    // Record words 1-12 go to genmsu 3-14; 13-24 go to 38-49 and to OUT; 25-28 go to 50-53; 29-36
    // go to 17-24; 37-44 go to 25-32; word 45 goes to both 36 and 37; the satellite goes to 35.
    // genmsu 1, 2, 15, 16, 33 and 34 are not written.
    copy(1, 12, 3);
    copy(13, 24, 38);
    for (std::int32_t k = 1; k <= 12; ++k) out(k) = word_of(record, 12 + k);
    copy(25, 28, 50);
    copy(29, 36, 17);
    copy(37, 44, 25);
    msu.genmsu(36) = word_of(record, 45);
    msu.genmsu(37) = word_of(record, 45);
    msu.sernum = hesk::trunc_int(word_of(record, 46));
    msu.genmsu(35) = static_cast<float>(satellite);
}

void pfcoef(HirsCoefficients& hirs, const std::int32_t& satellite)
{
    // Example: satellite 5 gives (1 x 20 - 1) x 506 = 9,614 words; satellite 4 or below gives a
    // negative offset and ends the process here.
    const std::int64_t offset = ((static_cast<std::int64_t>(satellite) - 4) * 20 - 1) * kTaulRecordWords;
    if (offset < 0 || offset > std::numeric_limits<std::int32_t>::max()) {
        write_stdout("PFCOEF -- " + std::string(kHirsTaul) + " HAS NO RECORD FOR SATELLITE " +
                     std::to_string(satellite));
        ImMessages::imabort(0);
    }
    std::array<std::int32_t, kTaulRecordWords> record{};
    // All 506 words are requested at once, so a record cut short by the end of the file fails here
    // as well.
    if (ImFileCache::lwi(kHirsTaul, static_cast<std::int32_t>(offset), kTaulRecordWords, record.data()) != 0) {
        write_stdout("PFCOEF -- " + std::string(kHirsTaul) + " IS MISSING OR ENDS BEFORE THE RECORD OF SATELLITE " +
                     std::to_string(satellite));
        ImMessages::imabort(0);
    }
    fltcon(record.data(), kTaulRecordWords);
    auto word = [&](std::int32_t k) { return as_float(record[static_cast<std::size_t>(k - 1)]); };
    for (std::int32_t k = 1; k <= 100; ++k) hirs.plnctn(k) = word(k);
    for (std::int32_t k = 1; k <= 5; ++k) hirs.solcof(k) = word(140 + k);
    for (std::int32_t k = 1; k <= 13; ++k) hirs.flxcof(k) = word(145 + k);
    for (std::int32_t k = 1; k <= 8; ++k) hirs.tsurfc(k) = word(180 + k);
    for (std::int32_t k = 1; k <= 8; ++k) hirs.tsurfe(k) = word(190 + k);
}

// Example: source 55 gives 5, and source 40 gives 4.
std::int32_t imitov(const std::int32_t& source) { return source > 45 ? source - 50 : source - 36; }

void zerow(const std::int32_t& n, std::span<std::int32_t> words)
{
    if (n <= 0) return;
    // Clamped to the span, so an n larger than the words given clears only those words.
    const std::size_t count = std::min(static_cast<std::size_t>(n), words.size());
    std::fill_n(words.begin(), count, 0);
}

}  // namespace ImCalSupport
