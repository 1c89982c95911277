#include "imago/ImSlotDispatch.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "imago/ImAreaAccess.hpp"
#include "imago/ImByteOrder.hpp"
#include "imago/ImFrames.hpp"
#include "imago/ImMessages.hpp"
#include "imago/ImProcess.hpp"
#include "imago/kb1aaa.hpp"
#include "imago/kb1abis.hpp"
#include "imago/kb1airs.hpp"
#include "imago/kb1amrr.hpp"
#include "imago/kb1amsr.hpp"
#include "imago/kb1amsu.hpp"
#include "imago/kb1ashx.hpp"
#include "imago/kb1avh3.hpp"
#include "imago/kb1avhr.hpp"
#include "imago/kb1cldx.hpp"
#include "imago/kb1coms.hpp"
#include "imago/kb1eas.hpp"
#include "imago/kb1fy1.hpp"
#include "imago/kb1fy2.hpp"
#include "imago/kb1gms.hpp"
#include "imago/kb1gvar.hpp"
#include "imago/kb1hir3.hpp"
#include "imago/kb1hirs.hpp"
#include "imago/kb1kalp.hpp"
#include "imago/kb1lut.hpp"
#include "imago/kb1mase.hpp"
#include "imago/kb1masr.hpp"
#include "imago/kb1mi.hpp"
#include "imago/kb1mod4.hpp"
#include "imago/kb1mod8.hpp"
#include "imago/kb1modi.hpp"
#include "imago/kb1modl.hpp"
#include "imago/kb1modr.hpp"
#include "imago/kb1mods.hpp"
#include "imago/kb1modv.hpp"
#include "imago/kb1modx.hpp"
#include "imago/kb1msat.hpp"
#include "imago/kb1msg.hpp"
#include "imago/kb1msu.hpp"
#include "imago/kb1mtst.hpp"
#include "imago/kb1nexr.hpp"
#include "imago/kb1nids.hpp"
#include "imago/kb1obsx.hpp"
#include "imago/kb1ols.hpp"
#include "imago/kb1prd.hpp"
#include "imago/kb1prd2.hpp"
#include "imago/kb1prdx.hpp"
#include "imago/kb1qtir.hpp"
#include "imago/kb1ssmi.hpp"
#include "imago/kb1sstx.hpp"
#include "imago/kb1tiro.hpp"
#include "imago/kb1tmi.hpp"
#include "imago/kb1vas.hpp"
#include "imago/kb1visr.hpp"
#include "imago/kb1wari.hpp"
#include "imago/kb1wsi.hpp"
#include "imago/nv1abis.hpp"
#include "imago/nv1airc.hpp"
#include "imago/nv1dmsp.hpp"
#include "imago/nv1geos.hpp"
#include "imago/nv1gmsx.hpp"
#include "imago/nv1graf.hpp"
#include "imago/nv1goes.hpp"
#include "imago/nv1gvar.hpp"
#include "imago/nv1kalp.hpp"
#include "imago/nv1lalo.hpp"
#include "imago/nv1lamb.hpp"
#include "imago/nv1merc.hpp"
#include "imago/nv1moll.hpp"
#include "imago/nv1msat.hpp"
#include "imago/nv1msg.hpp"
#include "imago/nv1msgt.hpp"
#include "imago/nv1mtst.hpp"
#include "imago/nv1ps.hpp"
#include "imago/nv1radr.hpp"
#include "imago/nv1rect.hpp"
#include "imago/nv1sin.hpp"
#include "imago/nv1tanc.hpp"
#include "imago/nv1tiro.hpp"

namespace ImSlotDispatch {

namespace {

using ImSlotRow::refused_calibration;
using ImSlotRow::refused_navigation;

// The calibration types, one per line at its index; a type whose module has not landed
// is a refusing stand-in.
constexpr std::array<CalRow, kCalibrationTypes> kCalibrationTable = {
    kb1aaa::kRow,                 //  1
    kb1abis::kRow,                //  2
    kb1airs::kRow,                //  3
    kb1amrr::kRow,                //  4
    kb1amsr::kRow,                //  5
    kb1amsu::kRow,                //  6
    kb1ashx::kRow,                //  7
    kb1avh3::kRow,                //  8
    kb1avhr::kRow,                //  9
    kb1cldx::kRow,                // 10
    kb1coms::kRow,                // 11
    kb1eas::kRow,                 // 12
    kb1fy1::kRow,                 // 13
    kb1fy2::kRow,                 // 14
    kb1gms::kRow,                 // 15
    kb1gvar::kRow,                // 16
    kb1hir3::kRow,                // 17
    kb1hirs::kRow,                // 18
    kb1kalp::kRow,                // 19
    kb1lut::kRow,                 // 20
    kb1mase::kRow,                // 21
    kb1masr::kRow,                // 22
    kb1mi::kRow,                  // 23
    kb1mod4::kRow,                // 24
    kb1mod8::kRow,                // 25
    kb1modi::kRow,                // 26
    kb1modl::kRow,                // 27
    kb1modr::kRow,                // 28
    kb1mods::kRow,                // 29
    kb1modv::kRow,                // 30
    kb1modx::kRow,                // 31
    kb1msat::kRow,                // 32
    kb1msg::kRow,                 // 33
    kb1msu::kRow,                 // 34
    kb1mtst::kRow,                // 35
    kb1nexr::kRow,                // 36
    kb1nids::kRow,                // 37
    kb1obsx::kRow,                // 38
    kb1ols::kRow,                 // 39
    kb1prd::kRow,                 // 40
    kb1prd2::kRow,                // 41
    kb1prdx::kRow,                // 42
    kb1qtir::kRow,                // 43
    kb1ssmi::kRow,                // 44
    kb1sstx::kRow,                // 45
    kb1tiro::kRow,                // 46
    kb1tmi::kRow,                 // 47
    kb1vas::kRow,                 // 48
    kb1visr::kRow,                // 49
    kb1wari::kRow,                // 50
    kb1wsi::kRow,                 // 51
};

// The navigation types, compared with word 1 of a navigation block; one per line at its
// index.
constexpr std::array<NavRow, kNavigationTypes> kNavigationTable = {
    nv1abis::kRow,               //  1
    nv1airc::kRow,               //  2
    nv1dmsp::kRow,               //  3
    nv1geos::kRow,               //  4
    nv1gmsx::kRow,               //  5
    nv1goes::kRow,               //  6
    nv1graf::kRow,               //  7
    nv1gvar::kRow,               //  8
    nv1kalp::kRow,               //  9
    nv1lalo::kRow,               // 10
    nv1lamb::kRow,               // 11
    nv1merc::kRow,               // 12
    nv1moll::kRow,               // 13
    nv1msat::kRow,               // 14
    nv1msg::kRow,                // 15
    nv1msgt::kRow,               // 16
    nv1mtst::kRow,               // 17
    nv1ps::kRow,                 // 18
    nv1radr::kRow,               // 19
    nv1rect::kRow,               // 20
    nv1sin::kRow,                // 21
    nv1tanc::kRow,               // 22
    nv1tiro::kRow,               // 23
};

// Every row has a four-character name of its own. (That every entry is there is held by
// the contract test: the entries of a module's row are template instances, whose
// addresses are no constant expressions in the sanitizer build.)
template <typename Row, std::size_t N>
constexpr bool names_in_order(const std::array<Row, N>& rows)
{
    // Names must be four characters because find_row compares them, packed by lit, with a single
    // 32-bit word. A duplicate name would never be found, since find_row returns the first match.
    for (std::size_t i = 0; i < N; ++i) {
        if (rows[i].name.size() != 4) return false;
        for (std::size_t j = 0; j < i; ++j)
            if (rows[j].name == rows[i].name) return false;
    }
    return true;
}
// Both checks run at compile time, so a table edit that breaks a name fails the build.
static_assert(names_in_order(kCalibrationTable), "calibration rows need four-character names of their own");
static_assert(names_in_order(kNavigationTable), "navigation rows need four-character names of their own");

}  // namespace

// One slot: the row it is bound to and each type's state in it (by the row's position
// in the table in force; made at the type's first binding to the slot).
template <typename Row>
struct Slot {
    const Row* row = nullptr;  // none until bound
    void* state = nullptr;     // the bound type's state in this slot
    void* shared = nullptr;    // the record the bound type's slots share
    // Indexed by the row's position in the active table and sized to that table on first use; an
    // entry stays empty until its row is first bound here.
    std::vector<ImSlotRow::StateHandle> states;
};

// The slots of the process and, per navigation type, the record its slots share. Empty
// row spans mean the built tables.
struct SlotState {
    std::array<Slot<CalRow>, kSlots> cal;
    std::array<Slot<NavRow>, kSlots> nav;
    // One shared record per navigation row, common to every navigation slot, indexed like
    // Slot::states.
    std::vector<ImSlotRow::StateHandle> nav_shared;
    std::span<const CalRow> calibration_rows;
    // These spans must outlive every binding, because slots keep pointers into them.
    std::span<const NavRow> navigation_rows;
};

namespace {

// Made on the first call and owned by the process-state handle; SlotStateRelease at the end of the
// file deletes it.
SlotState& slots()
{
    ImProcess::SlotStateHandle& handle = ImProcess::process_state().slots;
    if (!handle) handle.reset(new SlotState{});
    return *handle;
}

template <typename Row>
std::int32_t find_row(std::span<const Row> rows, std::int32_t word)
{
    // A linear scan where the first match wins; -1 means no row carries the word.
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (ImByteOrder::lit(rows[i].name) == word) return static_cast<std::int32_t>(i);
    return -1;
}

// The record of row I kept in HELD (one place per row of a table of ROWS rows), made by
// MAKE when the row is first bound.
void* keep(std::vector<ImSlotRow::StateHandle>& held, std::size_t rows, std::size_t i, ImSlotRow::StateHandle (*make)())
{
    // A table of a different size resizes the list; entries in front keep their records.
    if (held.size() != rows) held.resize(rows);
    ImSlotRow::StateHandle& h = held[i];
    // The record is made only once, so later bindings to the same row return the same pointer. A
    // row with no make function yields a null record.
    if (!h && make != nullptr) h = make();
    return h.get();
}

// Binds slot S to row I of ROWS. (Not named `bind`: where <functional> is in view, a call
// with a std::span argument would find std::bind by argument-dependent lookup instead.)
void bind_row(Slot<CalRow>& s, std::span<const CalRow> rows, std::size_t i)
{
    // The slot points into the caller's span, which must therefore stay alive while the slot is
    // bound.
    s.row = &rows[i];
    s.state = keep(s.states, rows.size(), i, s.row->make);
}
void bind_row(Slot<NavRow>& s, std::span<const NavRow> rows, std::size_t i)
{
    s.row = &rows[i];
    s.state = keep(s.states, rows.size(), i, s.row->make);
    // The shared record comes from SlotState, not from the slot, so two slots bound to the same
    // navigation row see the same record.
    s.shared = keep(slots().nav_shared, rows.size(), i, s.row->make_shared);
}

// The slot with its row: an unbound slot is served by the table's first row.
Slot<CalRow>* cal_slot(std::int32_t slot)
{
    // Slots are numbered from 1. A null result makes every caller return -2.
    if (slot < 1 || slot > kSlots) return nullptr;
    Slot<CalRow>& s = slots().cal[static_cast<std::size_t>(slot - 1)];
    // An unbound slot takes row 0. For example, kbcal(2, ...) on a slot never passed to kbprep
    // runs the first calibration type with its own fresh record.
    if (s.row == nullptr) {
        const auto rows = active_calibration_rows();
        if (rows.empty()) return nullptr;
        bind_row(s, rows, 0);
    }
    return &s;
}
Slot<NavRow>* nav_slot(std::int32_t slot)
{
    if (slot < 1 || slot > kSlots) return nullptr;
    Slot<NavRow>& s = slots().nav[static_cast<std::size_t>(slot - 1)];
    if (s.row == nullptr) {
        const auto rows = active_navigation_rows();
        if (rows.empty()) return nullptr;
        bind_row(s, rows, 0);
    }
    return &s;
}

template <typename Row>
std::int32_t binding(const Row* row, std::span<const Row> rows)
{
    // Returns a 1-based position; 0 means the slot is unbound or its row is not in the given
    // table.
    if (row == nullptr) return 0;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (&rows[i] == row) return static_cast<std::int32_t>(i + 1);
    return 0;
}

template <typename Row>
const Slot<Row>* bound_slot(const std::array<Slot<Row>, kSlots>& all, std::int32_t slot)
{
    // Unlike cal_slot and nav_slot, this does not bind, so the query routines leave the slots as
    // they are.
    return slot < 1 || slot > kSlots ? nullptr : &all[static_cast<std::size_t>(slot - 1)];
}

}  // namespace

// The built tables; the active ones below fall back to these.
std::span<const CalRow> calibration_table() { return kCalibrationTable; }
std::span<const NavRow> navigation_table() { return kNavigationTable; }

std::span<const CalRow> active_calibration_rows()
{
    // An empty span means no replacement was installed.
    const auto rows = slots().calibration_rows;
    return rows.empty() ? calibration_table() : rows;
}
std::span<const NavRow> active_navigation_rows()
{
    const auto rows = slots().navigation_rows;
    return rows.empty() ? navigation_table() : rows;
}

void use_calibration_rows(std::span<const CalRow> rows)
{
    SlotState& st = slots();
    st.calibration_rows = rows;
    // Every calibration slot is reset, because the old bindings and records are indexed by
    // positions in the old table.
    st.cal = {};
}
void use_navigation_rows(std::span<const NavRow> rows)
{
    SlotState& st = slots();
    st.navigation_rows = rows;
    st.nav = {};
    // Shared records are indexed by row position too, so they are cleared with the slots.
    st.nav_shared.clear();
}

Held calibration_held(const std::int32_t& slot)
{
    const Slot<CalRow>* s = bound_slot(slots().cal, slot);
    // An out-of-range or unbound slot gives an empty Held, and the slot is not bound.
    return s == nullptr || s->row == nullptr ? Held{} : Held{s->row->make, s->state};
}
Held navigation_held(const std::int32_t& slot)
{
    const Slot<NavRow>* s = bound_slot(slots().nav, slot);
    return s == nullptr || s->row == nullptr ? Held{} : Held{s->row->make, s->state};
}
Held navigation_shared_held(const std::int32_t& slot)
{
    const Slot<NavRow>* s = bound_slot(slots().nav, slot);
    return s == nullptr || s->row == nullptr ? Held{} : Held{s->row->make_shared, s->shared};
}

std::int32_t kbprep(const std::int32_t& slot, const std::int32_t& ctype)
{
    // Only binds: -2 for a bad slot or an unknown type word, and no initialising call is made.
    if (slot < 1 || slot > kSlots) return -2;
    const auto rows = active_calibration_rows();
    const std::int32_t i = find_row(rows, ctype);
    if (i < 0) return -2;
    bind_row(slots().cal[static_cast<std::size_t>(slot - 1)], rows, static_cast<std::size_t>(i));
    return 0;
}

std::int32_t nvprep(const std::int32_t& slot, std::span<const std::int32_t> navblock)
{
    // Word 1 of the block (navblock[0]) names the type. After binding, the whole block goes to the
    // type's ini with function 1, and that result is returned.
    if (slot < 1 || slot > kSlots || navblock.empty()) return -2;
    const auto rows = active_navigation_rows();
    const std::int32_t i = find_row(rows, navblock[0]);
    if (i < 0) return -2;
    bind_row(slots().nav[static_cast<std::size_t>(slot - 1)], rows, static_cast<std::size_t>(i));
    return nvini(slot, 1, navblock);
}

std::int32_t calibration_binding(const std::int32_t& slot)
{
    const Slot<CalRow>* s = bound_slot(slots().cal, slot);
    // Reports against the active table, so this is 0 until kbprep or first use binds the slot.
    return s == nullptr ? 0 : binding(s->row, active_calibration_rows());
}
std::int32_t navigation_binding(const std::int32_t& slot)
{
    const Slot<NavRow>* s = bound_slot(slots().nav, slot);
    return s == nullptr ? 0 : binding(s->row, active_navigation_rows());
}

std::int32_t kbini(const std::int32_t& slot, const std::int32_t& cin, const std::int32_t& cout,
                   std::span<const std::int32_t, 5> iopt)
{
    Slot<CalRow>* s = cal_slot(slot);
    // -2 when the slot is out of range or the active table is empty; otherwise the row's own
    // result.
    return s == nullptr ? -2 : s->row->ini(s->state, cin, cout, iopt);
}
std::int32_t kbcal(const std::int32_t& slot, std::span<const std::uint8_t> prefix,
                   const ImAreaFormat::AreaDirectory& idir, const std::int32_t& nval, const std::int32_t& iband,
                   std::span<std::uint8_t> ibuf)
{
    Slot<CalRow>* s = cal_slot(slot);
    return s == nullptr ? -2 : s->row->cal(s->state, prefix, idir, nval, iband, ibuf);
}
std::int32_t kbopt(const std::int32_t& slot, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                   std::span<std::int32_t> iout)
{
    Slot<CalRow>* s = cal_slot(slot);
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
    Slot<NavRow>* s = nav_slot(slot);
    // Navigation rows get both the slot's record and the record shared by the type.
    return s == nullptr ? -2 : s->row->ini(s->state, s->shared, ifunc, iparms);
}
std::int32_t nvsae(const std::int32_t& slot, const float& line, const float& elem, const float& dummy, float& lat,
                   float& lon, float& z)
{
    Slot<NavRow>* s = nav_slot(slot);
    return s == nullptr ? -2 : s->row->sae(s->state, s->shared, line, elem, dummy, lat, lon, z);
}
std::int32_t nveas(const std::int32_t& slot, const float& lat, const float& lon, const float& z, float& line,
                   float& elem, float& dummy)
{
    Slot<NavRow>* s = nav_slot(slot);
    return s == nullptr ? -2 : s->row->eas(s->state, s->shared, lat, lon, z, line, elem, dummy);
}
std::int32_t nvopt(const std::int32_t& slot, const std::int32_t& cfunc, std::span<const float> xin,
                   std::span<float> xout)
{
    Slot<NavRow>* s = nav_slot(slot);
    return s == nullptr ? -2 : s->row->opt(s->state, s->shared, cfunc, xin, xout);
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
// Works on slot 1 only. lat, lon and status must each hold at least elems.size() entries.
void nv1sae_line(const float& line, std::span<const float> elems, std::span<float> lat, std::span<float> lon,
                 std::span<std::int32_t> status)
{
    Slot<NavRow>* s = nav_slot(1);
    if (s == nullptr) {
        // With no usable slot, every element's status is -2 and lat and lon are left untouched.
        std::fill_n(status.begin(), elems.size(), -2);
        return;
    }
    // A row's batch routine, when present, takes the whole line; otherwise each element goes
    // through sae.
    if (s->row->sae_line != nullptr) {
        s->row->sae_line(s->state, s->shared, line, elems, lat, lon, status);
        return;
    }
    for (std::size_t k = 0; k < elems.size(); ++k) {
        float z = 0.0f;
        // Each lat and lon is zeroed before its call, and the z result is dropped.
        lat[k] = 0.0f;
        lon[k] = 0.0f;
        status[k] = s->row->sae(s->state, s->shared, line, elems[k], 0.0f, lat[k], lon[k], z);
    }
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
    // A negative frame fills the directory with -1, which nvset tests in word 0.
    if (frame < 0) {
        std::fill(dir.begin(), dir.end(), -1);
        return;
    }
    ImFrames::m0getfrm_(frame, dir.data());
}

std::int32_t frtonv(const std::int32_t& frame, std::span<std::int32_t, 640> nav)
{
    // 2560 bytes is the 640 words of nav; success is judged by a positive first word.
    ImFrames::m0frtonv_(frame, nav.data(), 2560);
    return nav[0] > 0 ? 0 : -1;
}

// Returns 0 when done, -1 when reading the source fails, -2 when nvprep fails, and -3 for an
// unknown source letter or a failing nv1ini.
std::int32_t nvset(std::string_view csource, const std::int32_t& isrc)
{
    // Zero-filled, so a navigation part shorter than the block leaves zeros after it.
    std::array<std::int32_t, ImAreaFormat::kMaxNavWords> block{};
    // Only the first character matters: 'A' reads an area, 'F' a frame, and anything else, empty
    // included, returns -3.
    const char kind = csource.empty() ? ' ' : csource.front();
    if (kind == 'A') {
        ImMessages::ddest("AREA TYPE", 0);
        ImAreaFormat::AreaDirectory dir;
        ImAreaAccess::readd(isrc, dir);
        // A non-zero directory word 1 is refused.
        if (dir(1) != 0) return -1;
        // The block must lie inside the file: a negative size or one reaching past the
        // end would hand the module bytes the file does not hold.
        const std::int32_t size = ImAreaFormat::m0arasize("NAV", dir);
        if (size < 0) return -1;
        if (size > 0) {
            // Worked out in 64 bits so a large offset plus size cannot wrap; for example, dir(35)
            // = 256 and size = 3072 give last = 3327.
            const std::int64_t last = static_cast<std::int64_t>(dir(35)) + size - 1;
            std::uint8_t byte = 0;
            if (dir(35) < 0 || last > INT32_MAX) return -1;
            // Reading that one byte first checks that the file reaches the end of the block before
            // the main read.
            if (ImAreaAccess::araget(isrc, static_cast<std::int32_t>(last), 1, &byte) != 0) return -1;
            // At most kMaxNavWords words are read; a larger navigation part is cut to that.
            const std::int32_t nbytes = std::min(size, ImAreaFormat::kMaxNavWords * 4);
            if (ImAreaAccess::araget(isrc, dir(35), nbytes, block.data()) != 0) return -1;
            // Only a block named GMSX is passed to fbytec, and only when isafmt returns non-zero.
            if (block[0] == ImByteOrder::lit("GMSX") && ImAreaAccess::isafmt(isrc) != 0)
                ImByteOrder::fbytec(block.data(), nbytes / 4);
        }
        if (std::memcmp(block.data(), "LALOAREA", 8) == 0) {
            std::string name;
            ImAreaAccess::aranam(isrc, name);
            if (name.size() > 244) {
                ImMessages::ddest("File name too long for LALO nav", 0);
                return -1;
            }
            // Word 2 holds the area number and word 3 the name length. Words 4 to 64 are 61 words,
            // 244 bytes, blank-filled, and the name is copied into their start, which is why
            // longer names are refused.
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
    // The first eight bytes of the block are shown in the debug message.
    std::string head(8, ' ');
    std::memcpy(head.data(), block.data(), 8);
    ImMessages::ddest("GOTO NVPREP: TYPE=" + head, 0);
    // Binds slot 1 and runs the type's ini with the block. Any failure there becomes -2.
    if (nvprep(1, block) != 0) return -2;
    ImMessages::ddest("GOTO NVINI", 0);
    const std::array<std::int32_t, 1> ll{ImByteOrder::lit("LL  ")};
    // A second ini call, function 2 with the single word "LL  ", and a failure here returns -3.
    if (nv1ini(2, ll) != 0) return -3;
    ImMessages::ddest("BACK FROM NVINI", 0);
    return 0;
}

}  // namespace ImSlotDispatch

// Defined here because delete needs the complete SlotState type, which only this file has.
void ImProcess::SlotStateRelease::operator()(ImSlotDispatch::SlotState* slots) const noexcept { delete slots; }
