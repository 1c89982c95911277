#include "imago/ImSlotDispatch.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "imago/ImAreaAccess.hpp"
#include "imago/ImByteOrder.hpp"
#include "imago/ImFrames.hpp"
#include "imago/ImMessages.hpp"
#include "imago/ImProcess.hpp"

namespace ImSlotDispatch {

namespace {

// Entries of a type whose module has not landed: the set-up refuses, so no area or
// navigation is ever served by it; the other entries refuse too and touch nothing.
std::int32_t refuse_cal_ini(CalState&, const std::int32_t&, const std::int32_t&, std::span<const std::int32_t, 5>)
{
    return -1;
}
std::int32_t refuse_cal(CalState&, std::span<const std::uint8_t>, const ImAreaFormat::AreaDirectory&,
                        const std::int32_t&, const std::int32_t&, std::span<std::uint8_t>)
{
    return -1;
}
std::int32_t refuse_cal_opt(CalState&, const std::int32_t&, std::span<const std::int32_t>, std::span<std::int32_t>)
{
    return -1;
}
std::int32_t refuse_nav_ini(NavState&, const std::int32_t&, std::span<const std::int32_t>) { return -1; }
std::int32_t refuse_sae(NavState&, const float&, const float&, const float&, float&, float&, float&) { return -1; }
std::int32_t refuse_eas(NavState&, const float&, const float&, const float&, float&, float&, float&) { return -1; }
std::int32_t refuse_nav_opt(NavState&, const std::int32_t&, std::span<const float>, std::span<float>) { return -1; }

constexpr std::size_t kNoState = 0;  // index of NoState in both variants

// Index of alternative S in the variant V.
template <typename S, typename V, std::size_t I = 0>
constexpr std::size_t alternative_index()
{
    static_assert(I < std::variant_size_v<V>, "not an alternative of the slot state");
    if constexpr (std::is_same_v<std::variant_alternative_t<I, V>, S>)
        return I;
    else
        return alternative_index<S, V, I + 1>();
}

// GMSX: the slot's mode and height, and the process's one decoded block.
constexpr std::size_t kGmsxState = alternative_index<nv1gmsx::State, NavState>();
ImGms5Core::State& gms5() { return slot_state().gms5; }
std::int32_t gmsx_ini(NavState& s, const std::int32_t& ifunc, std::span<const std::int32_t> iparms)
{
    return nv1gmsx::nv1inigmsx(std::get<nv1gmsx::State>(s), gms5(), ifunc, iparms);
}
std::int32_t gmsx_sae(NavState& s, const float& line, const float& elem, const float& dummy, float& lat, float& lon,
                      float& z)
{
    return nv1gmsx::nv1saegmsx(std::get<nv1gmsx::State>(s), gms5(), line, elem, dummy, lat, lon, z);
}
std::int32_t gmsx_eas(NavState& s, const float& lat, const float& lon, const float& z, float& line, float& elem,
                      float& dummy)
{
    return nv1gmsx::nv1easgmsx(std::get<nv1gmsx::State>(s), gms5(), lat, lon, z, line, elem, dummy);
}
std::int32_t gmsx_opt(NavState& s, const std::int32_t& cfunc, std::span<const float> xin, std::span<float> xout)
{
    return nv1gmsx::nv1optgmsx(std::get<nv1gmsx::State>(s), gms5(), cfunc, xin, xout);
}
constexpr NavRow kGmsxRow{"GMSX", kGmsxState, &gmsx_ini, &gmsx_sae, &gmsx_eas, &gmsx_opt};

// GVAR.
std::int32_t gvar_ini(NavState& s, const std::int32_t& ifunc, std::span<const std::int32_t> iparms)
{
    return nv1gvar::nv1inigvar(std::get<nv1gvar::State>(s), ifunc, iparms);
}
std::int32_t gvar_sae(NavState& s, const float& line, const float& elem, const float& dummy, float& lat, float& lon,
                      float& z)
{
    return nv1gvar::nv1saegvar(std::get<nv1gvar::State>(s), line, elem, dummy, lat, lon, z);
}
std::int32_t gvar_eas(NavState& s, const float& lat, const float& lon, const float& z, float& line, float& elem,
                      float& dummy)
{
    return nv1gvar::nv1easgvar(std::get<nv1gvar::State>(s), lat, lon, z, line, elem, dummy);
}
std::int32_t gvar_opt(NavState& s, const std::int32_t& cfunc, std::span<const float> xin, std::span<float> xout)
{
    return nv1gvar::nv1optgvar(std::get<nv1gvar::State>(s), cfunc, xin, xout);
}
constexpr NavRow kGvarRow{"GVAR", alternative_index<nv1gvar::State, NavState>(),
                          &gvar_ini, &gvar_sae, &gvar_eas, &gvar_opt};

// Rows of the calibration types whose modules have landed: the slot's state is the
// module's State, an alternative of CalState.
std::int32_t kb_gvar_ini(CalState& state, const std::int32_t& cin, const std::int32_t& cout,
                         std::span<const std::int32_t, 5> iopt)
{
    return kb1gvar::ini(std::get<kb1gvar::State>(state), cin, cout, iopt);
}
std::int32_t kb_gvar_cal(CalState& state, std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                         const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf)
{
    return kb1gvar::cal(std::get<kb1gvar::State>(state), prefix, idir, nval, iband, ibuf);
}
std::int32_t kb_gvar_opt(CalState& state, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                         std::span<std::int32_t> iout)
{
    return kb1gvar::opt(std::get<kb1gvar::State>(state), cfunc, iin, iout);
}
constexpr CalRow kKbGvarRow{"GVAR", alternative_index<kb1gvar::State, CalState>(), &kb_gvar_ini, &kb_gvar_cal,
                            &kb_gvar_opt};

constexpr CalRow refused_cal(std::string_view name)
{
    return CalRow{name, kNoState, &refuse_cal_ini, &refuse_cal, &refuse_cal_opt};
}
constexpr NavRow refused_nav(std::string_view name)
{
    return NavRow{name, kNoState, &refuse_nav_ini, &refuse_sae, &refuse_eas, &refuse_nav_opt};
}

// Entries of the navigation modules that keep a State of their own: each hands the
// module its alternative of the slot's variant (the slot starts that alternative when
// it binds the row). Plain functions rather than template instances: the table's
// checks compare their addresses with null, which must stay a constant expression in
// every build (the sanitizer build keeps null-pointer checks).
std::int32_t msg_ini(NavState& s, const std::int32_t& ifunc, std::span<const std::int32_t> p)
{
    return nv1msg::nv1inimsg(std::get<nv1msg::State>(s), ifunc, p);
}
std::int32_t msg_sae(NavState& s, const float& a, const float& b, const float& c, float& o1, float& o2, float& o3)
{
    return nv1msg::nv1saemsg(std::get<nv1msg::State>(s), a, b, c, o1, o2, o3);
}
std::int32_t msg_eas(NavState& s, const float& a, const float& b, const float& c, float& o1, float& o2, float& o3)
{
    return nv1msg::nv1easmsg(std::get<nv1msg::State>(s), a, b, c, o1, o2, o3);
}
std::int32_t msg_opt(NavState& s, const std::int32_t& cfunc, std::span<const float> xin, std::span<float> xout)
{
    return nv1msg::nv1optmsg(std::get<nv1msg::State>(s), cfunc, xin, xout);
}

std::int32_t msgt_ini(NavState& s, const std::int32_t& ifunc, std::span<const std::int32_t> p)
{
    return nv1msgt::nv1inimsgt(std::get<nv1msgt::State>(s), ifunc, p);
}
std::int32_t msgt_sae(NavState& s, const float& a, const float& b, const float& c, float& o1, float& o2, float& o3)
{
    return nv1msgt::nv1saemsgt(std::get<nv1msgt::State>(s), a, b, c, o1, o2, o3);
}
std::int32_t msgt_eas(NavState& s, const float& a, const float& b, const float& c, float& o1, float& o2, float& o3)
{
    return nv1msgt::nv1easmsgt(std::get<nv1msgt::State>(s), a, b, c, o1, o2, o3);
}
std::int32_t msgt_opt(NavState& s, const std::int32_t& cfunc, std::span<const float> xin, std::span<float> xout)
{
    return nv1msgt::nv1optmsgt(std::get<nv1msgt::State>(s), cfunc, xin, xout);
}

std::int32_t mtst_ini(NavState& s, const std::int32_t& ifunc, std::span<const std::int32_t> p)
{
    return nv1mtst::nv1inimtst(std::get<nv1mtst::State>(s), ifunc, p);
}
std::int32_t mtst_sae(NavState& s, const float& a, const float& b, const float& c, float& o1, float& o2, float& o3)
{
    return nv1mtst::nv1saemtst(std::get<nv1mtst::State>(s), a, b, c, o1, o2, o3);
}
std::int32_t mtst_eas(NavState& s, const float& a, const float& b, const float& c, float& o1, float& o2, float& o3)
{
    return nv1mtst::nv1easmtst(std::get<nv1mtst::State>(s), a, b, c, o1, o2, o3);
}
std::int32_t mtst_opt(NavState& s, const std::int32_t& cfunc, std::span<const float> xin, std::span<float> xout)
{
    return nv1mtst::nv1optmtst(std::get<nv1mtst::State>(s), cfunc, xin, xout);
}

// Rows of the calibration types built so far: each forwards to its module with the
// slot's state of that type. (Plain functions: the address of a template instance is
// not a constant where the build instruments the code.)

std::int32_t kb_msg_ini(CalState& state, const std::int32_t& cin, const std::int32_t& cout,
                     std::span<const std::int32_t, 5> iopt)
{
    return kb1msg::kb1inimsg(std::get<kb1msg::State>(state), cin, cout, iopt);
}
std::int32_t kb_msg_cal(CalState& state, std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                     const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf)
{
    return kb1msg::kb1calmsg(std::get<kb1msg::State>(state), prefix, idir, nval, iband, ibuf);
}
std::int32_t kb_msg_opt(CalState& state, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                     std::span<std::int32_t> iout)
{
    return kb1msg::kb1optmsg(std::get<kb1msg::State>(state), cfunc, iin, iout);
}
constexpr CalRow kMsgRow{"MSG ", alternative_index<kb1msg::State, CalState>(), &kb_msg_ini, &kb_msg_cal, &kb_msg_opt};

std::int32_t kb_mtst_ini(CalState& state, const std::int32_t& cin, const std::int32_t& cout,
                     std::span<const std::int32_t, 5> iopt)
{
    return kb1mtst::kb1inimtst(std::get<kb1mtst::State>(state), cin, cout, iopt);
}
std::int32_t kb_mtst_cal(CalState& state, std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                     const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf)
{
    return kb1mtst::kb1calmtst(std::get<kb1mtst::State>(state), prefix, idir, nval, iband, ibuf);
}
std::int32_t kb_mtst_opt(CalState& state, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                     std::span<std::int32_t> iout)
{
    return kb1mtst::kb1optmtst(std::get<kb1mtst::State>(state), cfunc, iin, iout);
}
constexpr CalRow kMtstRow{"MTST", alternative_index<kb1mtst::State, CalState>(), &kb_mtst_ini, &kb_mtst_cal, &kb_mtst_opt};

std::int32_t kb_fy2_ini(CalState& state, const std::int32_t& cin, const std::int32_t& cout,
                     std::span<const std::int32_t, 5> iopt)
{
    return kb1fy2::kb1inify2(std::get<kb1fy2::State>(state), cin, cout, iopt);
}
std::int32_t kb_fy2_cal(CalState& state, std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                     const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf)
{
    return kb1fy2::kb1calfy2(std::get<kb1fy2::State>(state), prefix, idir, nval, iband, ibuf);
}
std::int32_t kb_fy2_opt(CalState& state, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                     std::span<std::int32_t> iout)
{
    return kb1fy2::kb1optfy2(std::get<kb1fy2::State>(state), cfunc, iin, iout);
}
constexpr CalRow kFy2Row{"FY2 ", alternative_index<kb1fy2::State, CalState>(), &kb_fy2_ini, &kb_fy2_cal, &kb_fy2_opt};

std::int32_t kb_coms_ini(CalState& state, const std::int32_t& cin, const std::int32_t& cout,
                     std::span<const std::int32_t, 5> iopt)
{
    return kb1coms::kb1inicoms(std::get<kb1coms::State>(state), cin, cout, iopt);
}
std::int32_t kb_coms_cal(CalState& state, std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                     const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf)
{
    return kb1coms::kb1calcoms(std::get<kb1coms::State>(state), prefix, idir, nval, iband, ibuf);
}
std::int32_t kb_coms_opt(CalState& state, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                     std::span<std::int32_t> iout)
{
    return kb1coms::kb1optcoms(std::get<kb1coms::State>(state), cfunc, iin, iout);
}
constexpr CalRow kComsRow{"COMS", alternative_index<kb1coms::State, CalState>(), &kb_coms_ini, &kb_coms_cal, &kb_coms_opt};

// The calibration types; a type's 1-based position is its index.
constexpr std::array<CalRow, kCalibrationTypes> kCalibrationTable = {
    refused_cal("AAA "), refused_cal("ABIS"), refused_cal("AIRS"), refused_cal("AMRR"), refused_cal("AMSR"),
    refused_cal("AMSU"), refused_cal("ASHX"), refused_cal("AVH3"), refused_cal("AVHR"), refused_cal("CLDX"),
    kComsRow, refused_cal("EAS "), refused_cal("FY1 "), kFy2Row, refused_cal("GMS "),
    kKbGvarRow, refused_cal("HIR3"), refused_cal("HIRS"), refused_cal("KALP"), refused_cal("LUT "),
    refused_cal("MASE"), refused_cal("MASR"), refused_cal("MI  "), refused_cal("MOD4"), refused_cal("MOD8"),
    refused_cal("MODI"), refused_cal("MODL"), refused_cal("MODR"), refused_cal("MODS"), refused_cal("MODV"),
    refused_cal("MODX"), refused_cal("MSAT"), kMsgRow, refused_cal("MSU "), kMtstRow,
    refused_cal("NEXR"), refused_cal("NIDS"), refused_cal("OBSX"), refused_cal("OLS "), refused_cal("PRD "),
    refused_cal("PRD2"), refused_cal("PRDX"), refused_cal("QTIR"), refused_cal("SSMI"), refused_cal("SSTX"),
    refused_cal("TIRO"), refused_cal("TMI "), refused_cal("VAS "), refused_cal("VISR"), refused_cal("WARI"),
    refused_cal("WSI "),
};

// The navigation types, compared with word 1 of a navigation block.
constexpr std::array<NavRow, kNavigationTypes> kNavigationTable = {
    refused_nav("ABIS"), refused_nav("AIRC"), refused_nav("DMSP"), refused_nav("GEOS"), kGmsxRow,
    refused_nav("GOES"), refused_nav("GRAF"), kGvarRow, refused_nav("KALP"), refused_nav("LALO"),
    refused_nav("LAMB"), refused_nav("MERC"), refused_nav("MOLL"), refused_nav("MSAT"),
    NavRow{"MSG ", alternative_index<nv1msg::State, NavState>(), &msg_ini, &msg_sae, &msg_eas, &msg_opt},
    NavRow{"MSGT", alternative_index<nv1msgt::State, NavState>(), &msgt_ini, &msgt_sae, &msgt_eas, &msgt_opt},
    NavRow{"MTST", alternative_index<nv1mtst::State, NavState>(), &mtst_ini, &mtst_sae, &mtst_eas, &mtst_opt},
    refused_nav("PS  "), refused_nav("RADR"), refused_nav("RECT"),
    refused_nav("SIN "), refused_nav("TANC"), refused_nav("TIRO"),
};

// Every row has a four-character name of its own, all its entries, and a state that is
// an alternative of its slot's variant.
template <typename Row, std::size_t N, typename Variant>
constexpr bool rows_in_step(const std::array<Row, N>& rows)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (rows[i].name.size() != 4 || rows[i].state >= std::variant_size_v<Variant>) return false;
        if (rows[i].ini == nullptr || rows[i].opt == nullptr) return false;
        for (std::size_t j = 0; j < i; ++j)
            if (rows[j].name == rows[i].name) return false;
    }
    return true;
}
static_assert(rows_in_step<CalRow, kCalibrationTypes, CalState>(kCalibrationTable),
              "calibration rows and CalState out of step");
static_assert(rows_in_step<NavRow, kNavigationTypes, NavState>(kNavigationTable),
              "navigation rows and NavState out of step");
static_assert(kCalibrationTable[0].name == "AAA " && kCalibrationTable[15].name == "GVAR" &&
              kCalibrationTable[32].name == "MSG " && kCalibrationTable[50].name == "WSI ");
static_assert(kNavigationTable[0].name == "ABIS" && kNavigationTable[15].name == "MSGT" &&
              kNavigationTable[22].name == "TIRO");

// Starts alternative `index` of the variant afresh.
template <typename Variant, std::size_t... I>
void emplace_index(Variant& v, std::size_t index, std::index_sequence<I...>)
{
    ((index == I ? (void)v.template emplace<I>() : (void)0), ...);
}
template <typename Variant>
void start_state(Variant& v, std::size_t index)
{
    if (v.index() != index) emplace_index(v, index, std::make_index_sequence<std::variant_size_v<Variant>>{});
}

SlotState& slots() { return slot_state(); }

template <typename Row>
std::int32_t find_row(std::span<const Row> rows, std::int32_t word)
{
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (ImByteOrder::lit(rows[i].name) == word) return static_cast<std::int32_t>(i);
    return -1;
}

// The slot with its row: an unbound slot is served by the table's first row.
CalSlot* cal_slot(std::int32_t slot)
{
    if (slot < 1 || slot > kSlots) return nullptr;
    CalSlot& s = slots().cal[static_cast<std::size_t>(slot - 1)];
    if (s.row == nullptr) {
        const auto rows = active_calibration_rows();
        if (rows.empty()) return nullptr;
        s.row = &rows.front();
        start_state(s.state, s.row->state);
    }
    return &s;
}
NavSlot* nav_slot(std::int32_t slot)
{
    if (slot < 1 || slot > kSlots) return nullptr;
    NavSlot& s = slots().nav[static_cast<std::size_t>(slot - 1)];
    if (s.row == nullptr) {
        const auto rows = active_navigation_rows();
        if (rows.empty()) return nullptr;
        s.row = &rows.front();
        start_state(s.state, s.row->state);
    }
    return &s;
}

template <typename Row>
std::int32_t binding(const Row* row, std::span<const Row> rows)
{
    if (row == nullptr) return 0;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (&rows[i] == row) return static_cast<std::int32_t>(i + 1);
    return 0;
}

}  // namespace

SlotState& slot_state()
{
    ImProcess::SlotStateHandle& handle = ImProcess::process_state().slots;
    if (!handle) handle.reset(new SlotState{});
    return *handle;
}

std::span<const CalRow> calibration_table() { return kCalibrationTable; }
std::span<const NavRow> navigation_table() { return kNavigationTable; }

std::span<const CalRow> active_calibration_rows()
{
    const auto rows = slots().calibration_rows;
    return rows.empty() ? calibration_table() : rows;
}
std::span<const NavRow> active_navigation_rows()
{
    const auto rows = slots().navigation_rows;
    return rows.empty() ? navigation_table() : rows;
}

std::int32_t kbprep(const std::int32_t& slot, const std::int32_t& ctype)
{
    if (slot < 1 || slot > kSlots) return -2;
    const auto rows = active_calibration_rows();
    const std::int32_t i = find_row(rows, ctype);
    if (i < 0) return -2;
    CalSlot& s = slots().cal[static_cast<std::size_t>(slot - 1)];
    s.row = &rows[static_cast<std::size_t>(i)];
    start_state(s.state, s.row->state);
    return 0;
}

std::int32_t nvprep(const std::int32_t& slot, std::span<const std::int32_t> navblock)
{
    if (slot < 1 || slot > kSlots || navblock.empty()) return -2;
    const auto rows = active_navigation_rows();
    const std::int32_t i = find_row(rows, navblock[0]);
    if (i < 0) return -2;
    NavSlot& s = slots().nav[static_cast<std::size_t>(slot - 1)];
    s.row = &rows[static_cast<std::size_t>(i)];
    start_state(s.state, s.row->state);
    return nvini(slot, 1, navblock);
}

std::int32_t calibration_binding(const std::int32_t& slot)
{
    if (slot < 1 || slot > kSlots) return 0;
    return binding(slots().cal[static_cast<std::size_t>(slot - 1)].row, active_calibration_rows());
}
std::int32_t navigation_binding(const std::int32_t& slot)
{
    if (slot < 1 || slot > kSlots) return 0;
    return binding(slots().nav[static_cast<std::size_t>(slot - 1)].row, active_navigation_rows());
}

std::int32_t kbini(const std::int32_t& slot, const std::int32_t& cin, const std::int32_t& cout,
                   std::span<const std::int32_t, 5> iopt)
{
    CalSlot* s = cal_slot(slot);
    return s == nullptr ? -2 : s->row->ini(s->state, cin, cout, iopt);
}
std::int32_t kbcal(const std::int32_t& slot, std::span<const std::uint8_t> prefix,
                   const ImAreaFormat::AreaDirectory& idir, const std::int32_t& nval, const std::int32_t& iband,
                   std::span<std::uint8_t> ibuf)
{
    CalSlot* s = cal_slot(slot);
    return s == nullptr ? -2 : s->row->cal(s->state, prefix, idir, nval, iband, ibuf);
}
std::int32_t kbopt(const std::int32_t& slot, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                   std::span<std::int32_t> iout)
{
    CalSlot* s = cal_slot(slot);
    return s == nullptr ? -2 : s->row->opt(s->state, cfunc, iin, iout);
}

std::int32_t kb1ini(const std::int32_t& cin, const std::int32_t& cout, std::span<const std::int32_t, 5> iopt)
{
    return kbini(1, cin, cout, iopt);
}
std::int32_t kb2ini(const std::int32_t& cin, const std::int32_t& cout, std::span<const std::int32_t, 5> iopt)
{
    return kbini(2, cin, cout, iopt);
}
std::int32_t kb3ini(const std::int32_t& cin, const std::int32_t& cout, std::span<const std::int32_t, 5> iopt)
{
    return kbini(3, cin, cout, iopt);
}
std::int32_t kb1cal(std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                    const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf)
{
    return kbcal(1, prefix, idir, nval, iband, ibuf);
}
std::int32_t kb2cal(std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                    const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf)
{
    return kbcal(2, prefix, idir, nval, iband, ibuf);
}
std::int32_t kb3cal(std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                    const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf)
{
    return kbcal(3, prefix, idir, nval, iband, ibuf);
}
std::int32_t kb1opt(const std::int32_t& cfunc, std::span<const std::int32_t> iin, std::span<std::int32_t> iout)
{
    return kbopt(1, cfunc, iin, iout);
}
std::int32_t kb2opt(const std::int32_t& cfunc, std::span<const std::int32_t> iin, std::span<std::int32_t> iout)
{
    return kbopt(2, cfunc, iin, iout);
}
std::int32_t kb3opt(const std::int32_t& cfunc, std::span<const std::int32_t> iin, std::span<std::int32_t> iout)
{
    return kbopt(3, cfunc, iin, iout);
}

std::int32_t nvini(const std::int32_t& slot, const std::int32_t& ifunc, std::span<const std::int32_t> iparms)
{
    NavSlot* s = nav_slot(slot);
    return s == nullptr ? -2 : s->row->ini(s->state, ifunc, iparms);
}
std::int32_t nvsae(const std::int32_t& slot, const float& line, const float& elem, const float& dummy, float& lat,
                   float& lon, float& z)
{
    NavSlot* s = nav_slot(slot);
    return s == nullptr ? -2 : s->row->sae(s->state, line, elem, dummy, lat, lon, z);
}
std::int32_t nveas(const std::int32_t& slot, const float& lat, const float& lon, const float& z, float& line,
                   float& elem, float& dummy)
{
    NavSlot* s = nav_slot(slot);
    return s == nullptr ? -2 : s->row->eas(s->state, lat, lon, z, line, elem, dummy);
}
std::int32_t nvopt(const std::int32_t& slot, const std::int32_t& cfunc, std::span<const float> xin,
                   std::span<float> xout)
{
    NavSlot* s = nav_slot(slot);
    return s == nullptr ? -2 : s->row->opt(s->state, cfunc, xin, xout);
}

std::int32_t nv1ini(const std::int32_t& ifunc, std::span<const std::int32_t> iparms) { return nvini(1, ifunc, iparms); }
std::int32_t nv2ini(const std::int32_t& ifunc, std::span<const std::int32_t> iparms) { return nvini(2, ifunc, iparms); }
std::int32_t nv3ini(const std::int32_t& ifunc, std::span<const std::int32_t> iparms) { return nvini(3, ifunc, iparms); }
std::int32_t nv1sae(const float& line, const float& elem, const float& dummy, float& lat, float& lon, float& z)
{
    return nvsae(1, line, elem, dummy, lat, lon, z);
}
std::int32_t nv2sae(const float& line, const float& elem, const float& dummy, float& lat, float& lon, float& z)
{
    return nvsae(2, line, elem, dummy, lat, lon, z);
}
std::int32_t nv3sae(const float& line, const float& elem, const float& dummy, float& lat, float& lon, float& z)
{
    return nvsae(3, line, elem, dummy, lat, lon, z);
}
std::int32_t nv1eas(const float& lat, const float& lon, const float& z, float& line, float& elem, float& dummy)
{
    return nveas(1, lat, lon, z, line, elem, dummy);
}
std::int32_t nv2eas(const float& lat, const float& lon, const float& z, float& line, float& elem, float& dummy)
{
    return nveas(2, lat, lon, z, line, elem, dummy);
}
std::int32_t nv3eas(const float& lat, const float& lon, const float& z, float& line, float& elem, float& dummy)
{
    return nveas(3, lat, lon, z, line, elem, dummy);
}
std::int32_t nv1opt(const std::int32_t& cfunc, std::span<const float> xin, std::span<float> xout)
{
    return nvopt(1, cfunc, xin, xout);
}
std::int32_t nv2opt(const std::int32_t& cfunc, std::span<const float> xin, std::span<float> xout)
{
    return nvopt(2, cfunc, xin, xout);
}
std::int32_t nv3opt(const std::int32_t& cfunc, std::span<const float> xin, std::span<float> xout)
{
    return nvopt(3, cfunc, xin, xout);
}

void getfrm(const std::int32_t& frame, std::span<std::int32_t, 64> dir)
{
    if (frame < 0) {
        std::fill(dir.begin(), dir.end(), -1);
        return;
    }
    ImFrames::m0getfrm_(frame, dir.data());
}

std::int32_t frtonv(const std::int32_t& frame, std::span<std::int32_t, 640> nav)
{
    ImFrames::m0frtonv_(frame, nav.data(), 2560);
    return nav[0] > 0 ? 0 : -1;
}

std::int32_t nvset(std::string_view csource, const std::int32_t& isrc)
{
    std::array<std::int32_t, ImAreaFormat::kMaxNavWords> block{};
    const char kind = csource.empty() ? ' ' : csource.front();
    if (kind == 'A') {
        ImMessages::ddest("AREA TYPE", 0);
        ImAreaFormat::AreaDirectory dir;
        ImAreaAccess::readd(isrc, dir);
        if (dir(1) != 0) return -1;
        // The block must lie inside the file: a negative size or one reaching past the
        // end would hand the module bytes the file does not hold.
        const std::int32_t size = ImAreaFormat::m0arasize("NAV", dir);
        if (size < 0) return -1;
        if (size > 0) {
            const std::int64_t last = static_cast<std::int64_t>(dir(35)) + size - 1;
            std::uint8_t byte = 0;
            if (dir(35) < 0 || last > INT32_MAX) return -1;
            if (ImAreaAccess::araget(isrc, static_cast<std::int32_t>(last), 1, &byte) != 0) return -1;
            const std::int32_t nbytes = std::min(size, ImAreaFormat::kMaxNavWords * 4);
            if (ImAreaAccess::araget(isrc, dir(35), nbytes, block.data()) != 0) return -1;
            if (block[0] == ImByteOrder::lit("GMSX") && ImAreaFormat::isafmt(isrc) != 0)
                ImByteOrder::fbytec(block.data(), nbytes / 4);
        }
        if (std::memcmp(block.data(), "LALOAREA", 8) == 0) {
            std::string name;
            ImAreaAccess::aranam(isrc, name);
            if (name.size() > 244) {
                ImMessages::ddest("File name too long for LALO nav", 0);
                return -1;
            }
            block[2] = isrc;
            block[3] = static_cast<std::int32_t>(name.size());
            std::fill(block.begin() + 4, block.begin() + 65, ImByteOrder::lit("    "));
            std::memcpy(block.data() + 4, name.data(), name.size());
        }
    } else if (kind == 'F') {
        ImMessages::ddest("FRAME NAVIGATION", 0);
        std::array<std::int32_t, 64> fdir{};
        getfrm(isrc, fdir);
        if (fdir[0] == -1) return -1;
        if (frtonv(isrc, block) != 0) return -1;
    } else {
        return -3;
    }
    std::string head(8, ' ');
    std::memcpy(head.data(), block.data(), 8);
    ImMessages::ddest("GOTO NVPREP: TYPE=" + head, 0);
    if (nvprep(1, block) != 0) return -2;
    ImMessages::ddest("GOTO NVINI", 0);
    const std::array<std::int32_t, 1> ll{ImByteOrder::lit("LL  ")};
    if (nv1ini(2, ll) != 0) return -3;
    ImMessages::ddest("BACK FROM NVINI", 0);
    return 0;
}

}  // namespace ImSlotDispatch

void ImProcess::SlotStateRelease::operator()(ImSlotDispatch::SlotState* slots) const noexcept { delete slots; }
