// Calibration and navigation slot dispatch.
//
// Calibration is done by one module per calibration type (51 types) and navigation by
// one module per navigation type (23 types). Up to three types of each kind are active
// at once, one per slot. Each type is one row of a constant table (ImSlotRow: its name,
// how its state is made, its entries), defined by the type's module; the dispatch source
// lists the rows in the order whose 1-based position is the type's index, and a type
// whose module has not landed is a refusing stand-in: its set-up gives -1 (araopt then
// stops with "Specified calibration is not available="; nvset gives -2), its other
// entries -1.
//
// Binding a slot (kbprep, nvprep) points it at a row. A slot keeps each type's state
// from the type's first binding to that slot on: rebinding to another type and back
// finds the state as the type left it. What the slots of one navigation type share
// (GMSX's orbit-and-attitude data) is one record per type, made at its first binding to
// any slot and handed to every entry of that type. Each call of a slot (kb1ini ...
// kb3opt, nv1ini ... nv3opt) goes to the entry of the bound row with the slot's state; a
// slot never bound goes to the first row of its table ("AAA " for calibration, "ABIS"
// for navigation).
//
// The slots live in the process record (ImProcess::ProcessState::slots) as a record
// only this module's source defines; this header and the process record see no type
// module. Tests may put a table of their own rows in place of the built one for the
// duration of a case (use_calibration_rows, use_navigation_rows) and look at what a
// slot keeps (calibration_state, navigation_state, navigation_shared_state).
//
// nvset sets up navigation slot 1 from an AREA file or a display frame; the system
// then calls nv1sae and nv1opt.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "imago/ImAreaFormat.hpp"
#include "imago/ImSlotRow.hpp"

namespace ImSlotDispatch {

inline constexpr std::int32_t kSlots = 3;
inline constexpr std::int32_t kCalibrationTypes = 51;
inline constexpr std::int32_t kNavigationTypes = 23;

using ImSlotRow::CalRow;
using ImSlotRow::NavRow;

// State of a type that keeps a few words between its set-up and its later calls (the
// rows tests put in place of the built tables).
struct WordState {
    std::array<std::int32_t, 16> words{};
};

// The built tables (51 and 23 rows, in the order whose 1-based index is the type).
std::span<const CalRow> calibration_table();
std::span<const NavRow> navigation_table();
// The tables in force (a test's rows, else the built ones).
std::span<const CalRow> active_calibration_rows();
std::span<const NavRow> active_navigation_rows();
// Puts ROWS in force in place of the built table (an empty span: the built table again);
// the slots of that kind start unbound, with no state kept.
void use_calibration_rows(std::span<const CalRow> rows);
void use_navigation_rows(std::span<const NavRow> rows);

// A record a slot keeps: how it was made (which names its type) and where it is.
struct Held {
    ImSlotRow::StateHandle (*make)() = nullptr;
    void* record = nullptr;
};
// The state of the type bound to SLOT in that slot; the record the slots of the
// navigation type bound to SLOT share. Nothing when the slot is unbound or outside 1..3.
Held calibration_held(const std::int32_t& slot);
Held navigation_held(const std::int32_t& slot);
Held navigation_shared_held(const std::int32_t& slot);

// The record H as an S; nullptr when it is not one.
template <typename S>
S* held_as(const Held& h)
{
    return h.make == &ImSlotRow::make_state<S> ? static_cast<S*>(h.record) : nullptr;
}
template <typename S>
S* calibration_state(const std::int32_t& slot)
{
    return held_as<S>(calibration_held(slot));
}
template <typename S>
S* navigation_state(const std::int32_t& slot)
{
    return held_as<S>(navigation_held(slot));
}
template <typename S>
S* navigation_shared_state(const std::int32_t& slot)
{
    return held_as<S>(navigation_shared_held(slot));
}

// Binding. SLOT outside 1..3 or a type not in the table: -2, binding unchanged.
std::int32_t kbprep(const std::int32_t& slot, const std::int32_t& ctype);
// Binds navigation slot SLOT to the type named by word 1 of NAVBLOCK and loads the
// block (ini with function 1); the result is the type's.
std::int32_t nvprep(const std::int32_t& slot, std::span<const std::int32_t> navblock);
// 1-based index of the type bound to a slot; 0 when never bound or SLOT is outside 1..3.
std::int32_t calibration_binding(const std::int32_t& slot);
std::int32_t navigation_binding(const std::int32_t& slot);
// Calibration dispatch of slot SLOT (1 to 3; another slot gives -2).
std::int32_t kbini(const std::int32_t& slot, const std::int32_t& cin, const std::int32_t& cout,
                   std::span<const std::int32_t, 5> iopt);
std::int32_t kbcal(const std::int32_t& slot, std::span<const std::uint8_t> prefix,
                   const ImAreaFormat::AreaDirectory& idir, const std::int32_t& nval, const std::int32_t& iband,
                   std::span<std::uint8_t> ibuf);
std::int32_t kbopt(const std::int32_t& slot, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                   std::span<std::int32_t> iout);

std::int32_t kb1ini(const std::int32_t& cin, const std::int32_t& cout, std::span<const std::int32_t, 5> iopt);
std::int32_t kb2ini(const std::int32_t& cin, const std::int32_t& cout, std::span<const std::int32_t, 5> iopt);
std::int32_t kb3ini(const std::int32_t& cin, const std::int32_t& cout, std::span<const std::int32_t, 5> iopt);
std::int32_t kb1cal(std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                    const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf);
std::int32_t kb2cal(std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                    const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf);
std::int32_t kb3cal(std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                    const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf);
std::int32_t kb1opt(const std::int32_t& cfunc, std::span<const std::int32_t> iin, std::span<std::int32_t> iout);
std::int32_t kb2opt(const std::int32_t& cfunc, std::span<const std::int32_t> iin, std::span<std::int32_t> iout);
std::int32_t kb3opt(const std::int32_t& cfunc, std::span<const std::int32_t> iin, std::span<std::int32_t> iout);

// Navigation dispatch of slot SLOT (1 to 3; another slot gives -2).
std::int32_t nvini(const std::int32_t& slot, const std::int32_t& ifunc, std::span<const std::int32_t> iparms);
std::int32_t nvsae(const std::int32_t& slot, const float& line, const float& elem, const float& dummy, float& lat,
                   float& lon, float& z);
std::int32_t nveas(const std::int32_t& slot, const float& lat, const float& lon, const float& z, float& line,
                   float& elem, float& dummy);
std::int32_t nvopt(const std::int32_t& slot, const std::int32_t& cfunc, std::span<const float> xin,
                   std::span<float> xout);

std::int32_t nv1ini(const std::int32_t& ifunc, std::span<const std::int32_t> iparms);
std::int32_t nv2ini(const std::int32_t& ifunc, std::span<const std::int32_t> iparms);
std::int32_t nv3ini(const std::int32_t& ifunc, std::span<const std::int32_t> iparms);
std::int32_t nv1sae(const float& line, const float& elem, const float& dummy, float& lat, float& lon, float& z);
std::int32_t nv2sae(const float& line, const float& elem, const float& dummy, float& lat, float& lon, float& z);
std::int32_t nv3sae(const float& line, const float& elem, const float& dummy, float& lat, float& lon, float& z);
std::int32_t nv1eas(const float& lat, const float& lon, const float& z, float& line, float& elem, float& dummy);
std::int32_t nv2eas(const float& lat, const float& lon, const float& z, float& line, float& elem, float& dummy);
std::int32_t nv3eas(const float& lat, const float& lon, const float& z, float& line, float& elem, float& dummy);
std::int32_t nv1opt(const std::int32_t& cfunc, std::span<const float> xin, std::span<float> xout);
// nv1sae at every element position ELEMS[k] of image line LINE (dummy 0): LAT[k], LON[k]
// and STATUS[k] as nv1sae gives them, z not kept; the outputs hold ELEMS.size() values
// at least. A type with a line entry works out once what is the same along the line.
void nv1sae_line(const float& line, std::span<const float> elems, std::span<float> lat, std::span<float> lon,
                 std::span<std::int32_t> status);
std::int32_t nv2opt(const std::int32_t& cfunc, std::span<const float> xin, std::span<float> xout);
std::int32_t nv3opt(const std::int32_t& cfunc, std::span<const float> xin, std::span<float> xout);

// Sets up navigation slot 1 with latitude/longitude output. CSOURCE beginning with 'A':
// ISRC is an area number; with 'F': a display frame. 0 success; -1 no usable navigation
// (W1 not 0, a navigation block of negative size or reaching past the end of the file,
// a frame without one, a LALO file name over 244 characters); -2 type not in the table
// or refused by its module; -3 CSOURCE not recognised, or latitude/longitude output
// refused.
std::int32_t nvset(std::string_view csource, const std::int32_t& isrc);

// The 64-word directory of a display frame; all -1 for a negative frame.
void getfrm(const std::int32_t& frame, std::span<std::int32_t, 64> dir);
// 2,560 bytes of the frame's navigation block: 0, or -1 when its word 1 is not positive.
std::int32_t frtonv(const std::int32_t& frame, std::span<std::int32_t, 640> nav);

}  // namespace ImSlotDispatch
