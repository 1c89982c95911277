// area_seeds DIR: writes into DIR the seeds of the AREA fuzz target that give each
// calibration type and each navigation type of the runtime's dispatch tables one small
// area (a few lines and elements), so that fuzzing starts inside every type's reader
// instead of having to guess a four-letter type word. Each area carries its type's
// blocks and line prefixes as the type's own tests build them: the calibration block,
// the auxiliary entry, the prefix's documentation and calibration parts, the
// navigation block. Files the fuzz target does not write beside the area (HIRS and MSU
// constants, the GMS, VAS and airborne-simulator tables) are left out: the type then
// refuses at set-up or at its first line, which is a path worth fuzzing too.
//
// Seeds of the types the corpus already held (AAA, ABIS, AVH3, FY1, KALP, MI, MOD8,
// MODS, MSG, MTST, SSTX and the navigation blocks other than GVAR, GMSX and MSGT) are
// not written again. `tools/area_seeds/area_types.py` lists the types a folder of seeds
// reaches.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "area_writer/AreaWriter.hpp"
#include "area_writer/AaaCalBlock.hpp"
#include "area_writer/AirsCalBlock.hpp"
#include "area_writer/AvhrTiroQtirCal.hpp"
#include "area_writer/EasCalBlock.hpp"
#include "area_writer/FixedGridNavBlocks.hpp"
#include "area_writer/GmsCalBlock.hpp"
#include "area_writer/GmsxNavBlock.hpp"
#include "area_writer/GvarCalBlock.hpp"
#include "area_writer/GvarNavBlock.hpp"
#include "area_writer/HirsMsuCal.hpp"
#include "area_writer/LutCalBlock.hpp"
#include "area_writer/MasTableFile.hpp"
#include "area_writer/ModisProductCalBlock.hpp"
#include "area_writer/ModxCalBlock.hpp"
#include "area_writer/MsgTableCalBlocks.hpp"
#include "area_writer/PrdCalBlock.hpp"
#include "area_writer/PrdxCalBlock.hpp"
#include "area_writer/RadarInfoEntry.hpp"
#include "area_writer/WariCalBlock.hpp"

namespace {

using area_writer::AreaImage;
using area_writer::text_word;

constexpr std::int32_t kArea = 60;  // the number the fuzz target opens

// An area of LINES x ELEMENTS, BANDS interleaved bands of BYTES each, calibration type
// TYPE stored as STORED; values rise across the line, every band from VALUE0 on.
AreaImage plain(const char* type, std::int32_t lines, std::int32_t elements, std::int32_t bytes, std::int32_t bands,
                std::uint32_t value0 = 10, const char* stored = "RAW ")
{
    AreaImage im;
    im.dir = area_writer::basic_directory(kArea, lines, elements, bytes, bands);
    im.dir(52) = text_word(type);
    im.dir(53) = text_word(stored);
    if (bands > 1)
        for (std::int32_t b = 1; b <= bands; ++b) im.level_map.push_back(static_cast<std::uint8_t>(b));
    const std::uint32_t mask = bytes == 1 ? 0xFFu : bytes == 2 ? 0xFFFFu : 0xFFFFFFFFu;
    for (std::int32_t l = 0; l < lines; ++l)
        for (std::int32_t e = 0; e < elements; ++e)
            for (std::int32_t b = 0; b < bands; ++b)
                im.values.push_back((value0 + static_cast<std::uint32_t>(7 * e + 3 * l + b)) & mask);
    return im;
}

// The calibration part of every line.
void prefix_cal(AreaImage& im, const std::vector<std::uint8_t>& cal, int value_bytes)
{
    im.cal_bytes = cal.size();
    im.prefix_cal_value_bytes = value_bytes;
    im.line_cal.assign(static_cast<std::size_t>(im.dir(9)), cal);
}

// The documentation part of every line.
void prefix_doc(AreaImage& im, const std::vector<std::uint8_t>& doc)
{
    im.doc_bytes = doc.size();
    im.line_doc.assign(static_cast<std::size_t>(im.dir(9)), doc);
}

// ---- calibration types ----

AreaImage airs()
{
    AreaImage im = plain("AIRS", 1, 4, 4, 2, 50000, "RAD ");
    im.dir(3) = 88;
    im.level_map = {101, 102};
    im.cal = area_writer::airs_cal_block(100, {650.0f, 700.0f, 2400.0f});
    return im;
}

AreaImage amrr()
{
    AreaImage im = plain("AMRR", 1, 3, 2, 4);
    im.values[0] = static_cast<std::uint16_t>(-9999);
    return im;
}

// AMSR, SSMI, TMI: brightness temperatures stored as signed 16-bit values.
AreaImage stored_microwave(const char* type) { return plain(type, 1, 3, 2, 1, 2000); }

AreaImage amsu() { return plain("AMSU", 1, 3, 2, 2, 2500); }
AreaImage hir3() { return plain("HIR3", 1, 3, 2, 2, 2500); }

// ASHX, CLDX, OBSX: direct products described by the directory alone.
AreaImage direct_product(const char* type) { return plain(type, 1, 4, 2, 2); }

AreaImage modv()
{
    AreaImage im = plain("MODV", 1, 4, 2, 2);
    im.cal = area_writer::modis_product_cal_block({{1, 0, 32767, 10000, 0, -1}, {2, 0, 32767, 5000, 100, -1}});
    im.cal.resize(6 * 12, 0);  // the block holds twelve records
    return im;
}

AreaImage avhr()
{
    const area_writer::AvhrBlock ir{-17000, 17500000, 0, 0, 0, 0, 28816, 0};
    const area_writer::AvhrBlock vis{12000, -300000, 0, 0, 0, 0, 0, 0};
    AreaImage im = plain("AVHR", 2, 4, 2, 5, 32 * 300);
    im.dir(3) = 64;
    prefix_cal(im, area_writer::avhr_prefix_cal({vis, vis, ir, ir, ir}), 4);
    return im;
}

// COMS and FY2: count tables in the block, a detector word in each line's documentation.
AreaImage table_block(const char* type, std::vector<std::int32_t> cal)
{
    AreaImage im = plain(type, 2, 4, 2, 5, 100);
    im.cal = std::move(cal);
    im.doc_bytes = 8;
    im.line_doc = {area_writer::detector_doc(1), area_writer::detector_doc(2)};
    return im;
}

area_writer::CountTable count_table(std::int32_t base, std::int32_t step)
{
    area_writer::CountTable t{};
    for (std::size_t c = 0; c < t.size(); ++c) t[c] = base + step * static_cast<std::int32_t>(c);
    return t;
}

AreaImage coms()
{
    const std::array<area_writer::CountTable, 5> bands{count_table(0, 100), count_table(330000, -100),
                                                       count_table(320000, -100), count_table(310000, -100),
                                                       count_table(300000, -100)};
    AreaImage im = table_block("COMS", area_writer::coms_cal_block(bands));
    im.dir(3) = 250;
    return im;
}

AreaImage fy2()
{
    std::array<std::array<std::int32_t, 64>, 4> det{};
    for (auto& d : det)
        for (std::size_t c = 0; c < d.size(); ++c) d[c] = 1500 * static_cast<std::int32_t>(c);
    const std::array<area_writer::CountTable, 4> ir{count_table(330000, -100), count_table(320000, -100),
                                                    count_table(310000, -100), count_table(300000, -100)};
    return table_block("FY2 ", area_writer::mtst_cal_block("MVSH", det, ir));
}

AreaImage eas()
{
    AreaImage im = plain("EAS ", 1, 4, 1, 1, 1, "BRIT");
    area_writer::EasBandTable t{};
    for (std::size_t c = 0; c < t.size(); ++c) t[c] = 100 * static_cast<std::int32_t>(c);
    im.cal = area_writer::eas_cal_block({t, t});
    return im;
}

AreaImage gms()
{
    AreaImage im = plain("GMS ", 1, 8, 1, 2);
    im.dir(3) = 83;
    area_writer::GmsBlock block;
    block.sensor = 2;
    for (auto& s : block.series) {
        s.beta = {0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0};
        s.gain = 0.5;
    }
    im.cal = area_writer::gms_cal_block(block);
    prefix_doc(im, area_writer::detector_doc(1));
    return im;
}

AreaImage gvar()
{
    GvarCalBlock::ImagerCoefficients c;
    c.vis_bias.fill(-15.3);
    c.vis_gain.fill(0.5);
    c.albedo = 0.0019;
    c.ir_bias = {61.5, 27.25, 14.75, 16.5};
    c.ir_gain = {220.0, 36.5, 5.5, 4.75};
    AreaImage im = plain("GVAR", 2, 4, 2, 4, 32 * 20);
    im.dir(3) = 78;
    im.cal = GvarCalBlock::imager_block(c);
    prefix_doc(im, GvarCalBlock::detector_doc(120, 0));
    return im;
}

AreaImage hirs()
{
    std::array<double, 20> intercepts{};
    std::array<double, 20> slopes{};
    for (std::size_t b = 0; b < 20; ++b) {
        intercepts[b] = -0.5 - 0.01 * static_cast<double>(b);
        slopes[b] = 0.002 + 0.0001 * static_cast<double>(b);
    }
    AreaImage im = plain("HIRS", 1, 3, 2, 20, 1000);
    im.dir(3) = 60;
    prefix_cal(im, area_writer::hirs_prefix_cal(intercepts, slopes), 0);
    return im;
}

AreaImage msu()
{
    AreaImage im = plain("MSU ", 1, 3, 2, 4, 1000);
    im.dir(3) = 60;
    im.dir(4) = 126001;
    prefix_doc(im, std::vector<std::uint8_t>(6, 0));
    prefix_cal(im, area_writer::msu_prefix_cal({0.01, 0.01, 0.01, 0.01}, {150.0, 150.0, 150.0, 150.0}), 0);
    return im;
}

AreaImage lut()
{
    AreaImage im = plain("LUT ", 1, 4, 2, 1);
    im.dir(19) = 2;  // band 2: temperatures
    area_writer::LutTable t{};
    for (std::size_t c = 0; c < t.size(); ++c) t[c] = 33000 - 10 * static_cast<std::int32_t>(c);
    im.cal = area_writer::lut_cal_block(t);
    return im;
}

// MASE and MASR: a blackbody group in each line's calibration part.
AreaImage mas(const char* type)
{
    AreaImage im = plain(type, 1, 4, 2, 2, 1000);
    im.dir(3) = 80;
    im.dir(19) = 0b11;
    const area_writer::MasBlackbody bb{1500, 3000, 1, 800, 2400, 2950};
    prefix_cal(im, area_writer::mas_prefix_groups({bb, bb}), 0);
    return im;
}

// MOD4, MODI, MODL, MODR: one record per band in the block.
AreaImage modis_product(const char* type)
{
    AreaImage im = plain(type, 1, 4, 2, 2);
    im.dir(20) = 0;
    im.cal = area_writer::modis_product_cal_block({{1, 0, 32767, 10000, 0, -1}, {2, 0, 32767, 5000, 100, -1}});
    return im;
}

AreaImage modx()
{
    AreaImage im = plain("MODX", 1, 4, 2, 1, 15000);
    im.dir(19) = 1 << 2;
    im.cal = area_writer::modx_cal_block(100, -15000, -1);
    return im;
}

AreaImage msat() { return plain("MSAT", 1, 4, 1, 2, 100); }

// NEXR and NIDS: the levels in the auxiliary block's INFO entry.
AreaImage radar(const char* type)
{
    AreaImage im = plain(type, 1, 4, 1, 1, 0);
    im.dir(4) = 123001;
    im.aux.push_back(area_writer::radar_info_entry(4, -20, 2, {5, 10, 15, 20}));
    return im;
}

AreaImage ols()
{
    AreaImage im = plain("OLS ", 1, 3, 1, 2, 10);
    im.cal = std::vector<std::int32_t>(8, 1);
    return im;
}

AreaImage prd()
{
    AreaImage im = plain("PRD ", 1, 4, 1, 1, 1, "BRIT");
    area_writer::PrdSegment s;
    s.unit = "TEMP";
    s.outlo = 2000;
    s.outhi = 3200;
    s.inlo = 0;
    s.inhi = 255;
    s.label = "K   ";
    s.scale = 10;
    im.cal = area_writer::prd_cal_block({s});
    return im;
}

AreaImage prd2()
{
    AreaImage im = plain("PRD2", 1, 2, 2, 3, 5);
    area_writer::Prd2Band b;
    b.code = "TEMP";
    b.x1 = 0;
    b.x2 = 1000;
    b.y1 = 2000;
    b.y2 = 3200;
    b.label = "K   ";
    b.scale = 10;
    im.cal = area_writer::prd2_cal_block({b, b, {}});
    return im;
}

AreaImage prdx()
{
    AreaImage im = plain("PRDX", 1, 4, 2, 1);
    im.dir(19) = 1 << 7;
    area_writer::PrdxRecord r;
    r.name = "SST ";
    r.algorithm = 1;
    r.multiplier = 100;
    r.addend = -500;
    r.text_scale = 2;
    r.description = "SEA SURFACE TEMPERATURE";
    r.unit = "TEMP";
    r.range_low = -200;
    r.range_high = 3500;
    im.cal = area_writer::prdx_cal_block(r);
    return im;
}

const area_writer::CountCoefficients kVis{0.1, -3.0};
const area_writer::CountCoefficients kIr{-0.17, 175.0};

AreaImage tiro()
{
    AreaImage im = plain("TIRO", 1, 4, 2, 5, 32 * 300);
    im.dir(3) = 7;
    prefix_doc(im, area_writer::tiro_doc(288.16));
    prefix_cal(im, area_writer::tiro_prefix_cal({kVis, kVis, kIr, kIr, kIr}), 4);
    return im;
}

AreaImage qtir()
{
    AreaImage im = plain("QTIR", 1, 4, 2, 5, 32 * 300);
    im.dir(3) = 49;
    im.cal = area_writer::qtir_cal_block({kVis, kVis, kIr, kIr, kIr}, 288.16);
    return im;
}

AreaImage vas()
{
    AreaImage im = plain("VAS ", 1, 4, 2, 2, 100);
    im.dir(3) = 30;
    im.level_map = {8, 10};
    prefix_cal(im, area_writer::vissr_prefix_cal({{8, 1, 0, 0}, {10, 1, 0, 0}}), 2);
    return im;
}

AreaImage wari()
{
    AreaImage im = plain("WARI", 1, 4, 2, 1, 100);
    im.dir(19) = 1 << 12;
    area_writer::WariRecord r;
    r.wavelength = 10.4;
    r.gain = -0.02;
    r.offset = 40.0;
    r.missing = 65535;
    im.cal = area_writer::wari_cal_block(r);
    return im;
}

AreaImage wsi() { return plain("WSI ", 1, 4, 1, 1, 1, "BRIT"); }

// ---- navigation types (calibration VISR, the basic directory's) ----

AreaImage nav_area(std::vector<std::int32_t> nav)
{
    AreaImage im = plain("VISR", 2, 4, 1, 1);
    im.nav = std::move(nav);
    return im;
}

AreaImage gvar_nav()
{
    area_writer::GvarNav nav;  // a series-free imager orbit at 75 degrees west
    nav.series = false;
    nav.longitude = -75.0 * 3.14159265358979323846 / 180.0;
    nav.image_date = 98249;
    nav.image_time = 123000000;
    nav.epoch = {1998, 249, 0, 0, 0, 0};
    return nav_area(area_writer::gvar_nav_block(nav));
}

AreaImage gmsx_nav()
{
    // A satellite at 140 degrees east on the equator, spin axis towards the south pole,
    // nothing changing over the image; the sun at 30 degrees east.
    constexpr double kPi = 3.14159265358979323846;
    constexpr double kT0 = 58000.5;
    constexpr double kStep = 1.4e-4;
    constexpr double kLon = 140.0;
    area_writer::GmsxNav n;
    n.start_time = kT0;
    n.line_step_vis = n.line_step_ir = kStep;
    n.sampling_vis = n.sampling_ir = kStep;
    n.centre_line.fill(1100.5);
    n.centre_element.fill(1100.5);
    n.detectors_vis = n.detectors_ir = 1;
    n.lines_vis = n.lines_ir = 2200;
    n.elements_vis = n.elements_ir = 2200;
    n.sub_longitude = kLon;
    n.spin_rate = 100.0;
    const double beta = (30.0 - kLon - 180.0 + 360.0) * kPi / 180.0;
    for (std::size_t i = 0; i < n.attitude.size(); ++i)
        n.attitude[i] = {kT0 - 0.02 + 0.01 * static_cast<double>(i), kPi, 0.0, beta, 0.0};
    for (std::size_t i = 0; i < n.orbit.size(); ++i) {
        auto& o = n.orbit[i];
        o.time = kT0 - 0.02 + 0.01 * static_cast<double>(i);
        o.position = {42164170.0 * std::cos(kLon * kPi / 180.0), 42164170.0 * std::sin(kLon * kPi / 180.0), 0.0};
        o.sidereal = 100.0;
        o.sun_longitude = 30.0;
    }
    const auto bytes = area_writer::gmsx_block_bytes(area_writer::gmsx_oa_bytes(n));
    return nav_area(area_writer::gmsx_nav_words(bytes, area_writer::ByteOrder::Native));
}

AreaImage msgt_nav()
{
    return nav_area(FixedGridNavBlocks::msgt_block(FixedGridNavBlocks::msg_grid(), -41.5));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: area_seeds DIR (writes the AREA fuzz seeds of every type not yet seeded)\n");
        return 2;
    }
    const std::string dir = argv[1];
    const std::vector<std::pair<const char*, std::function<AreaImage()>>> seeds{
        {"area_airs_cal", airs},
        {"area_amrr_cal", amrr},
        {"area_amsr_cal", [] { return stored_microwave("AMSR"); }},
        {"area_amsu_cal", amsu},
        {"area_ashx_cal", [] { return direct_product("ASHX"); }},
        {"area_avhr_cal", avhr},
        {"area_cldx_cal", [] { return direct_product("CLDX"); }},
        {"area_coms_cal", coms},
        {"area_eas_cal", eas},
        {"area_fy2_cal", fy2},
        {"area_gms_cal", gms},
        {"area_gvar_cal", gvar},
        {"area_hir3_cal", hir3},
        {"area_hirs_cal", hirs},
        {"area_lut_cal", lut},
        {"area_mase_cal", [] { return mas("MASE"); }},
        {"area_masr_cal", [] { return mas("MASR"); }},
        {"area_mod4_cal", [] { return modis_product("MOD4"); }},
        {"area_modi_cal", [] { return modis_product("MODI"); }},
        {"area_modl_cal", [] { return modis_product("MODL"); }},
        {"area_modr_cal", [] { return modis_product("MODR"); }},
        {"area_modv_cal", modv},
        {"area_modx_cal", modx},
        {"area_msat_cal", msat},
        {"area_msu_cal", msu},
        {"area_nexr_cal", [] { return radar("NEXR"); }},
        {"area_nids_cal", [] { return radar("NIDS"); }},
        {"area_obsx_cal", [] { return direct_product("OBSX"); }},
        {"area_ols_cal", ols},
        {"area_prd_cal", prd},
        {"area_prd2_cal", prd2},
        {"area_prdx_cal", prdx},
        {"area_qtir_cal", qtir},
        {"area_ssmi_cal", [] { return stored_microwave("SSMI"); }},
        {"area_tiro_cal", tiro},
        {"area_tmi_cal", [] { return stored_microwave("TMI "); }},
        {"area_vas_cal", vas},
        {"area_wari_cal", wari},
        {"area_wsi_cal", wsi},
        {"area_gvar", gvar_nav},
        {"area_gmsx", gmsx_nav},
        {"area_msgt", msgt_nav},
    };
    for (const auto& [name, make] : seeds) {
        const std::string path = dir + "/" + name + ".bin";
        if (!area_writer::write_file(path, area_writer::build_area(make()))) {
            std::fprintf(stderr, "area_seeds: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
