// Calibration and navigation slot dispatch.
//
// Calibration is done by one module per calibration type (51 types) and navigation by
// one module per navigation type (23 types). Up to three types of each kind are active
// at once, one per slot. A slot holds the state of the type bound to it as a value (a
// std::variant of the types' states) and a pointer to the type's row in one constexpr
// table of entry functions; binding a slot (kbprep, nvprep) points it at a row and,
// when the slot held another type's state, starts that type's state afresh. Each call
// of a slot (kb1ini ... kb3opt, nv1ini ... nv3opt) goes to the entry of the bound row
// with the slot's state; a slot never bound goes to the first row of its table ("AAA "
// for calibration, "ABIS" for navigation).
//
// A new type is one module (a State record and its entries taking it by reference), one
// alternative of CalState or NavState and one row; the table's static_assert keeps the
// rows and the variant in step. A row whose module has not landed refuses: its set-up
// gives -1 (araopt then stops with "Specified calibration is not available="; nvset
// gives -2), its other entries -1.
//
// Tests may put a table of their own rows in place of the built one for the duration of
// a case (SlotState::calibration_rows / navigation_rows; reset_process_state restores
// the built tables).
//
// nvset sets up navigation slot 1 from an AREA file or a display frame; the system
// then calls nv1sae and nv1opt.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <variant>

#include "imago/ImAreaFormat.hpp"
#include "imago/ImGms5Core.hpp"
#include "imago/kb1coms.hpp"
#include "imago/kb1fy2.hpp"
#include "imago/kb1gvar.hpp"
#include "imago/kb1msg.hpp"
#include "imago/kb1mtst.hpp"
#include "imago/nv1gmsx.hpp"
#include "imago/nv1gvar.hpp"
#include "imago/nv1msg.hpp"
#include "imago/nv1msgt.hpp"
#include "imago/nv1mtst.hpp"

namespace ImSlotDispatch {

inline constexpr std::int32_t kSlots = 3;
inline constexpr std::int32_t kCalibrationTypes = 51;
inline constexpr std::int32_t kNavigationTypes = 23;

// State of a type whose module keeps nothing (the rows that refuse).
struct NoState {};
// State of a type that keeps a few words between its set-up and its later calls.
struct WordState {
    std::array<std::int32_t, 16> words{};
};

using CalState = std::variant<NoState, WordState, kb1gvar::State, kb1msg::State, kb1mtst::State, kb1fy2::State,
                              kb1coms::State>;
using NavState = std::variant<NoState, WordState, nv1gmsx::State, nv1gvar::State, nv1msg::State, nv1msgt::State,
                              nv1mtst::State>;

// One calibration type: its four-character name, the index of its state in CalState
// and its entries.
//   ini: CIN (stored unit W53) and COUT (unit wanted) as four-character words, IOPT the
//        area's options PREC, SPAC, UNIT, SCAL, CALB; 0 when the type delivers COUT.
//   cal: PREFIX the line's prefix (byte order corrected), IDIR the area's directory
//        (W33 the area number), NVAL element positions read, IBAND the band or "ALL ",
//        IBUF the values as stored, converted in place to SPAC-byte values; the span is
//        the caller's whole buffer. A negative result means the line was refused.
//   opt: option query CFUNC with input and output words.
struct CalRow {
    std::string_view name;
    std::size_t state;
    std::int32_t (*ini)(CalState& state, const std::int32_t& cin, const std::int32_t& cout,
                        std::span<const std::int32_t, 5> iopt);
    std::int32_t (*cal)(CalState& state, std::span<const std::uint8_t> prefix,
                        const ImAreaFormat::AreaDirectory& idir, const std::int32_t& nval, const std::int32_t& iband,
                        std::span<std::uint8_t> ibuf);
    std::int32_t (*opt)(CalState& state, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                        std::span<std::int32_t> iout);
};

// One navigation type: name (word 1 of its navigation block), state index and entries
// (ini: IFUNC 1 loads the block, 2 chooses the output from a four-character code; sae:
// image to earth; eas: earth to image; opt: "SPOS", "HGT ", "ANG " and the type's own).
struct NavRow {
    std::string_view name;
    std::size_t state;
    std::int32_t (*ini)(NavState& state, const std::int32_t& ifunc, std::span<const std::int32_t> iparms);
    std::int32_t (*sae)(NavState& state, const float& line, const float& elem, const float& dummy, float& lat,
                        float& lon, float& z);
    std::int32_t (*eas)(NavState& state, const float& lat, const float& lon, const float& z, float& line,
                        float& elem, float& dummy);
    std::int32_t (*opt)(NavState& state, const std::int32_t& cfunc, std::span<const float> xin,
                        std::span<float> xout);
};

struct CalSlot {
    const CalRow* row = nullptr;  // none until bound
    CalState state;
};

struct NavSlot {
    const NavRow* row = nullptr;
    NavState state;
};

// The slots of the process, held by ImProcess::ProcessState behind a handle. Empty row
// spans mean the built tables.
struct SlotState {
    std::array<CalSlot, kSlots> cal;
    std::array<NavSlot, kSlots> nav;
    std::span<const CalRow> calibration_rows;
    std::span<const NavRow> navigation_rows;
    // The orbit-and-attitude data of the last GMSX block loaded in any slot; every
    // slot's GMSX navigation uses it.
    ImGms5Core::State gms5;
};

// The slots of this process (created at the first use after a fresh process record).
SlotState& slot_state();

// The built tables (51 and 23 rows, in the order whose 1-based index is the type).
std::span<const CalRow> calibration_table();
std::span<const NavRow> navigation_table();
// The tables in force (a test's rows, else the built ones).
std::span<const CalRow> active_calibration_rows();
std::span<const NavRow> active_navigation_rows();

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
