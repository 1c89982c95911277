// One row of a slot table: what a calibration or navigation type is to the slot dispatch.
//
// A type's module defines its row next to its entries, from its State record and its
// entry functions (calibration_row, navigation_row below):
//
//     inline constexpr ImSlotRow::CalRow kRow =
//         ImSlotRow::calibration_row<State, &kb1inigvar, &kb1calgvar, &kb1optgvar>("GVAR");
//
// and the dispatch source lists the rows, one line per type, in the order whose 1-based
// position is the type's index; a type whose module has not landed is held by a refusing
// stand-in (refused_calibration, refused_navigation). The dispatch creates a type's
// State in a slot at the type's first binding to that slot and keeps it, whatever the
// slot is bound to later. A navigation type whose slots share one record (SHARED not
// void, as GMSX shares its orbit-and-attitude data) gets that record once, at its first
// binding to any slot, and every entry receives it after the slot's State.
//
// The rows carry the states as untyped pointers; the entry functions made here turn
// them back into the module's records, so only a row built from a module knows both
// sides. Those entry functions are template instances: their addresses are not constant
// expressions in the sanitizer build, so the table's null-entry checks are made by the
// dispatch contract test, not by static_assert.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

#include "imago/ImAreaFormat.hpp"

namespace ImSlotRow {

// A type's State in one slot (or a record its slots share); empty for a type that keeps
// nothing.
using StateHandle = std::shared_ptr<void>;

// One calibration type: its four-character name, how its State is made, and its entries.
//   ini: CIN (stored unit W53) and COUT (unit wanted) as four-character words, IOPT the
//        area's options PREC, SPAC, UNIT, SCAL, CALB; 0 when the type delivers COUT.
//   cal: PREFIX the line's prefix (byte order corrected), IDIR the area's directory
//        (W33 the area number), NVAL element positions read, IBAND the band or "ALL ",
//        IBUF the values as stored, converted in place to SPAC-byte values; the span is
//        the caller's whole buffer. A negative result means the line was refused.
//   opt: option query CFUNC with input and output words.
struct CalRow {
    std::string_view name;
    StateHandle (*make)();  // nullptr: the type keeps no state
    std::int32_t (*ini)(void* state, const std::int32_t& cin, const std::int32_t& cout,
                        std::span<const std::int32_t, 5> iopt);
    std::int32_t (*cal)(void* state, std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                        const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf);
    std::int32_t (*opt)(void* state, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                        std::span<std::int32_t> iout);
};

// One navigation type: name (word 1 of its navigation block), how its State and the
// record its slots share are made, and its entries (ini: IFUNC 1 loads the block, 2
// chooses the output from a four-character code; sae: image to earth; eas: earth to
// image; opt: "SPOS", "HGT ", "ANG " and the type's own).
struct NavRow {
    std::string_view name;
    StateHandle (*make)();         // nullptr: the type keeps no state
    StateHandle (*make_shared)();  // nullptr: its slots share nothing
    std::int32_t (*ini)(void* state, void* shared, const std::int32_t& ifunc, std::span<const std::int32_t> iparms);
    std::int32_t (*sae)(void* state, void* shared, const float& line, const float& elem, const float& dummy,
                        float& lat, float& lon, float& z);
    std::int32_t (*eas)(void* state, void* shared, const float& lat, const float& lon, const float& z, float& line,
                        float& elem, float& dummy);
    std::int32_t (*opt)(void* state, void* shared, const std::int32_t& cfunc, std::span<const float> xin,
                        std::span<float> xout);
    // Image to earth along one line (nullptr: the dispatch calls sae at each position):
    // for every element position ELEMS[k] of image line LINE, the LAT[k], LON[k] and
    // result STATUS[k] that sae gives for it (dummy 0, z not kept). A type has one when
    // much of its work is the same along a line or down a column.
    void (*sae_line)(void* state, void* shared, const float& line, std::span<const float> elems,
                     std::span<float> lat, std::span<float> lon, std::span<std::int32_t> status);
};

// A fresh S, value-initialised as its member defaults say.
template <typename S>
StateHandle make_state()
{
    return std::make_shared<S>();
}

namespace detail {

// Calls a module entry with the slot's State (and the shared record when there is one).
template <typename S, typename Shared, typename Entry, typename... A>
std::int32_t enter(Entry entry, void* state, [[maybe_unused]] void* shared, A&&... a)
{
    if constexpr (std::is_void_v<Shared>)
        return entry(*static_cast<S*>(state), std::forward<A>(a)...);
    else
        return entry(*static_cast<S*>(state), *static_cast<Shared*>(shared), std::forward<A>(a)...);
}

template <typename S, auto Ini>
std::int32_t cal_ini(void* state, const std::int32_t& cin, const std::int32_t& cout,
                     std::span<const std::int32_t, 5> iopt)
{
    return enter<S, void>(Ini, state, nullptr, cin, cout, iopt);
}
template <typename S, auto Cal>
std::int32_t cal_cal(void* state, std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                     const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf)
{
    return enter<S, void>(Cal, state, nullptr, prefix, idir, nval, iband, ibuf);
}
template <typename S, auto Opt>
std::int32_t cal_opt(void* state, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                     std::span<std::int32_t> iout)
{
    return enter<S, void>(Opt, state, nullptr, cfunc, iin, iout);
}

template <typename S, typename Shared, auto Ini>
std::int32_t nav_ini(void* state, void* shared, const std::int32_t& ifunc, std::span<const std::int32_t> iparms)
{
    return enter<S, Shared>(Ini, state, shared, ifunc, iparms);
}
template <typename S, typename Shared, auto Sae>
std::int32_t nav_sae(void* state, void* shared, const float& line, const float& elem, const float& dummy, float& lat,
                     float& lon, float& z)
{
    return enter<S, Shared>(Sae, state, shared, line, elem, dummy, lat, lon, z);
}
template <typename S, typename Shared, auto Eas>
std::int32_t nav_eas(void* state, void* shared, const float& lat, const float& lon, const float& z, float& line,
                     float& elem, float& dummy)
{
    return enter<S, Shared>(Eas, state, shared, lat, lon, z, line, elem, dummy);
}
template <typename S, typename Shared, auto Opt>
std::int32_t nav_opt(void* state, void* shared, const std::int32_t& cfunc, std::span<const float> xin,
                     std::span<float> xout)
{
    return enter<S, Shared>(Opt, state, shared, cfunc, xin, xout);
}

template <typename S, typename Shared, auto SaeLine>
void nav_sae_line(void* state, [[maybe_unused]] void* shared, const float& line, std::span<const float> elems,
                  std::span<float> lat, std::span<float> lon, std::span<std::int32_t> status)
{
    if constexpr (std::is_void_v<Shared>)
        SaeLine(*static_cast<S*>(state), line, elems, lat, lon, status);
    else
        SaeLine(*static_cast<S*>(state), *static_cast<Shared*>(shared), line, elems, lat, lon, status);
}

template <typename Shared>
constexpr StateHandle (*shared_maker())()
{
    if constexpr (std::is_void_v<Shared>)
        return nullptr;
    else
        return &make_state<Shared>;
}

}  // namespace detail

// The row of a calibration type whose entries take its State S by reference first.
template <typename S, auto Ini, auto Cal, auto Opt>
constexpr CalRow calibration_row(std::string_view name)
{
    return CalRow{name, &make_state<S>, &detail::cal_ini<S, Ini>, &detail::cal_cal<S, Cal>, &detail::cal_opt<S, Opt>};
}

// The row of a navigation type whose entries take its State S first and, when SHARED is
// not void, the record its slots share second.
template <typename S, typename Shared, auto Ini, auto Sae, auto Eas, auto Opt>
constexpr NavRow navigation_row(std::string_view name)
{
    return NavRow{name,
                  &make_state<S>,
                  detail::shared_maker<Shared>(),
                  &detail::nav_ini<S, Shared, Ini>,
                  &detail::nav_sae<S, Shared, Sae>,
                  &detail::nav_eas<S, Shared, Eas>,
                  &detail::nav_opt<S, Shared, Opt>,
                  nullptr};
}

// ROW with the line entry SAELINE of the same State and shared record.
template <typename S, typename Shared, auto SaeLine>
constexpr NavRow with_line_entry(NavRow row)
{
    row.sae_line = &detail::nav_sae_line<S, Shared, SaeLine>;
    return row;
}

// Entries of a type whose module has not landed: the set-up refuses, so no area or
// navigation is ever served by it; the other entries refuse too and touch nothing.
inline std::int32_t refuse_cal_ini(void*, const std::int32_t&, const std::int32_t&, std::span<const std::int32_t, 5>)
{
    return -1;
}
inline std::int32_t refuse_cal(void*, std::span<const std::uint8_t>, const ImAreaFormat::AreaDirectory&,
                               const std::int32_t&, const std::int32_t&, std::span<std::uint8_t>)
{
    return -1;
}
inline std::int32_t refuse_cal_opt(void*, const std::int32_t&, std::span<const std::int32_t>, std::span<std::int32_t>)
{
    return -1;
}
inline std::int32_t refuse_nav_ini(void*, void*, const std::int32_t&, std::span<const std::int32_t>) { return -1; }
inline std::int32_t refuse_sae(void*, void*, const float&, const float&, const float&, float&, float&, float&)
{
    return -1;
}
inline std::int32_t refuse_eas(void*, void*, const float&, const float&, const float&, float&, float&, float&)
{
    return -1;
}
inline std::int32_t refuse_nav_opt(void*, void*, const std::int32_t&, std::span<const float>, std::span<float>)
{
    return -1;
}

// The stand-in rows of types not built: set-up gives -1 (araopt then stops with
// "Specified calibration is not available="; nvset gives -2), the other entries -1.
constexpr CalRow refused_calibration(std::string_view name)
{
    return CalRow{name, nullptr, &refuse_cal_ini, &refuse_cal, &refuse_cal_opt};
}
constexpr NavRow refused_navigation(std::string_view name)
{
    return NavRow{name, nullptr, nullptr, &refuse_nav_ini, &refuse_sae, &refuse_eas, &refuse_nav_opt, nullptr};
}

// True for a stand-in row (no module behind it).
inline bool stands_in(const CalRow& row) { return row.ini == &refuse_cal_ini; }
inline bool stands_in(const NavRow& row) { return row.ini == &refuse_nav_ini; }

}  // namespace ImSlotRow
