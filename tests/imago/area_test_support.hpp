// Fixture of the AREA tests: IMPATH names the case's directory (where AREAnnnn files are
// written with the area writer), the error and debug destinations go into pipes, and a
// small table of test rows can stand in for the built dispatch tables:
//   calibration "AAA ", "GVAR", "MSG ", "MTST": values + SCAL, PREC to SPAC bytes (PREC 1
//     or 2, SPAC 2 or 4); set-up refuses the unit "NONE"; the state keeps PREC, SPAC,
//     SCAL, the number of set-ups and the last area served;
//   calibration "TIRO": set-up accepts, every line is refused (-1);
//   navigation "RECT": block words 2..5 = a, b, c, d give latitude a + b x line and
//     longitude c + d x element; "SPOS" gives (0, c); ini(2) with "LL" or "XY" sets the
//     mode (1 or 2) in word 0 of the state; "GMSX" and "LALO" load as "RECT" does (words 2
//     to 5 kept); "MERC": loads its block but refuses every output code.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "area_writer/AreaWriter.hpp"
#include "common/HeskStop.hpp"
#include "imago/ImAreaAccess.hpp"
#include "imago/ImByteOrder.hpp"
#include "imago/ImMessages.hpp"
#include "imago/ImProcess.hpp"
#include "imago/ImSlotDispatch.hpp"
#include "imago/ImUserCommon.hpp"
#include "imago_test_support.hpp"

namespace area_test {

using ImSlotDispatch::WordState;

inline std::uint32_t load(const std::uint8_t* p, std::int32_t size)
{
    if (size == 1) return *p;
    if (size == 2) {
        std::uint16_t h;
        std::memcpy(&h, p, 2);
        return h;
    }
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

inline void store(std::uint8_t* p, std::int32_t size, std::uint32_t v)
{
    if (size == 1) *p = static_cast<std::uint8_t>(v);
    if (size == 2) {
        const auto h = static_cast<std::uint16_t>(v);
        std::memcpy(p, &h, 2);
    }
    if (size == 4) std::memcpy(p, &v, 4);
}

inline std::int32_t add_ini(WordState& s, const std::int32_t&, const std::int32_t& cout, std::span<const std::int32_t, 5> iopt)
{
    auto& w = s.words;
    w[0] = iopt[0];
    w[1] = iopt[1];
    w[2] = iopt[3];
    ++w[3];
    return cout == ImByteOrder::lit("NONE") ? -1 : 0;
}

inline std::int32_t add_cal(WordState& s, std::span<const std::uint8_t>, const ImAreaFormat::AreaDirectory& idir,
                            const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf)
{
    auto& w = s.words;
    w[4] = idir(33);
    const std::int32_t prec = w[0];
    const std::int32_t spac = w[1];
    const std::int64_t n = static_cast<std::int64_t>(nval) * (iband == ImByteOrder::lit("ALL ") ? idir(14) : 1);
    if (n * std::max(prec, spac) > static_cast<std::int64_t>(ibuf.size())) return -1;
    for (std::int64_t i = n - 1; i >= 0; --i) {
        const std::uint32_t v = load(ibuf.data() + i * prec, prec) + static_cast<std::uint32_t>(w[2]);
        store(ibuf.data() + i * spac, spac, v);
    }
    return 0;
}

inline std::int32_t add_opt(WordState& s, const std::int32_t&, std::span<const std::int32_t>, std::span<std::int32_t> iout)
{
    if (!iout.empty()) iout[0] = s.words[3];
    return 0;
}

inline std::int32_t refuse_line(WordState&, std::span<const std::uint8_t>, const ImAreaFormat::AreaDirectory&,
                                const std::int32_t&, const std::int32_t&, std::span<std::uint8_t>)
{
    return -1;
}

inline std::int32_t rect_ini(WordState& s, const std::int32_t& ifunc, std::span<const std::int32_t> p)
{
    auto& w = s.words;
    if (ifunc == 1) {
        if (p.size() < 5 || (p[0] != ImByteOrder::lit("RECT") && p[0] != ImByteOrder::lit("MERC") &&
                             p[0] != ImByteOrder::lit("GMSX") && p[0] != ImByteOrder::lit("LALO")))
            return -1;
        for (std::size_t i = 1; i < 5; ++i) w[i] = p[i];
        w[0] = 0;
        return 0;
    }
    if (ifunc == 2 && !p.empty()) {
        const std::string code = ImByteOrder::clit(p[0]);
        if (code.find("LL") != std::string::npos) w[0] = 1;
        if (code.find("XY") != std::string::npos) w[0] = 2;
    }
    return 0;
}

inline std::int32_t merc_ini(WordState& s, const std::int32_t& ifunc, std::span<const std::int32_t> p)
{
    return ifunc == 2 ? -1 : rect_ini(s, ifunc, p);
}

inline std::int32_t rect_sae(WordState& s, const float& line, const float& elem, const float&, float& lat, float& lon,
                             float&)
{
    const auto& w = s.words;
    lat = static_cast<float>(w[1]) + static_cast<float>(w[2]) * line;
    lon = static_cast<float>(w[3]) + static_cast<float>(w[4]) * elem;
    return 0;
}

inline std::int32_t rect_eas(WordState&, const float&, const float&, const float&, float&, float&, float&) { return -1; }

inline std::int32_t rect_opt(WordState& s, const std::int32_t& cfunc, std::span<const float>, std::span<float> xout)
{
    if (cfunc != ImByteOrder::lit("SPOS") || xout.size() < 2) return -1;
    xout[0] = 0.0f;
    xout[1] = static_cast<float>(s.words[3]);
    return 0;
}

// A test calibration row NAME whose entries keep their words in a WordState.
template <auto Cal = &add_cal>
constexpr ImSlotRow::CalRow add_row(std::string_view name)
{
    return ImSlotRow::calibration_row<WordState, &add_ini, Cal, &add_opt>(name);
}
// A test navigation row whose entries keep their words in a WordState.
template <auto Ini = &rect_ini, auto Sae = &rect_sae, auto Opt = &rect_opt>
constexpr ImSlotRow::NavRow rect_row(std::string_view name)
{
    return ImSlotRow::navigation_row<WordState, void, Ini, Sae, &rect_eas, Opt>(name);
}

inline constexpr std::array<ImSlotRow::CalRow, 5> kTestCalRows = {
    add_row("AAA "), add_row("GVAR"), add_row("MSG "), add_row("MTST"), add_row<&refuse_line>("TIRO"),
};

inline constexpr std::array<ImSlotRow::NavRow, 4> kTestNavRows = {
    rect_row("RECT"),
    rect_row<&merc_ini>("MERC"),
    rect_row("GMSX"),
    rect_row("LALO"),
};

inline void use_test_rows()
{
    ImSlotDispatch::use_calibration_rows(kTestCalRows);
    ImSlotDispatch::use_navigation_rows(kTestNavRows);
}

inline std::int32_t word(const char* four) { return ImByteOrder::lit(four); }

class AreaTest : public imago_test::ImagoTest {
protected:
    void SetUp() override
    {
        ImagoTest::SetUp();
        ::setenv("IMPATH", dir().c_str(), 1);
        connect();
    }
    // A fresh process record in the middle of a case, its messages still in the pipes.
    void restart()
    {
        fresh_record();
        connect();
    }
    void connect()
    {
        ASSERT_EQ(ImUserCommon::M0neguc(), 0);
        route(ImMessages::kErrorKindWord, ImMessages::kErrorFdWord, 2, error_.write_end());
        route(ImMessages::kDebugKindWord, ImMessages::kDebugFdWord, 2, debug_.write_end());
    }
    void write(std::int32_t area, const area_writer::AreaImage& image) const
    {
        write_bytes(area, area_writer::build_area(image));
    }
    void write_bytes(std::int32_t area, const std::vector<std::uint8_t>& bytes) const
    {
        const std::string name = "AREA" + ImByteOrder::cfj(area).substr(8, 4);
        ASSERT_TRUE(area_writer::write_file((dir() / name).string(), bytes));
    }
    // Runs the call, which must stop the process with status 1; the error lines it wrote.
    std::string stop_text(const std::function<void()>& call)
    {
        errors();
        try {
            call();
            ADD_FAILURE() << "no stop";
        } catch (const hesk::RunStop& stop) {
            EXPECT_EQ(stop.status(), 1);
        }
        return errors();
    }
    std::string errors() { return error_.drain(); }
    std::string debug() { return debug_.drain(); }

private:
    imago_test::Pipe error_;
    imago_test::Pipe debug_;
};

// A small area: `lines` x `elements` x `bands`, values value(l, e, p) = 1 + 3 l + 5 e + 7 p
// (kept within the value size), no prefix.
inline area_writer::AreaImage small_area(std::int32_t area, std::int32_t lines, std::int32_t elements,
                                         std::int32_t bytes, std::int32_t bands)
{
    area_writer::AreaImage im;
    im.dir = area_writer::basic_directory(area, lines, elements, bytes, bands);
    const std::uint32_t mask = bytes == 1 ? 0xFFu : bytes == 2 ? 0xFFFFu : 0xFFFFFFFFu;
    for (std::int32_t l = 0; l < lines; ++l)
        for (std::int32_t e = 0; e < elements; ++e)
            for (std::int32_t p = 0; p < bands; ++p)
                im.values.push_back(static_cast<std::uint32_t>(1 + 3 * l + 5 * e + 7 * p + (bytes == 4 ? 100000 : 0)) &
                                    mask);
    return im;
}

inline std::uint32_t expected_value(std::int32_t bytes, std::int32_t l, std::int32_t e, std::int32_t p)
{
    const std::uint32_t mask = bytes == 1 ? 0xFFu : bytes == 2 ? 0xFFFFu : 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(1 + 3 * l + 5 * e + 7 * p + (bytes == 4 ? 100000 : 0)) & mask;
}

}  // namespace area_test
