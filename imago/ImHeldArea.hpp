// An AREA image held in memory between calls, under a handle of the handle pool: the
// directory, the navigation, calibration and auxiliary blocks, the comment cards, one
// saved line with its line prefix, six values of the caller and the current line number.
// A remote-data area server builds such an image for its client; navigation of type
// "LALO" reads its grids from the auxiliary block of one.
//
// Sizes come from the directory (words W1..W64, byte offsets):
//   NAV  (end - W35) bytes, end = W63 if not 0, else W60 if not 0, else W34 (none when
//        W35 is 0);
//   CAL  present when W63 is not 0: (W60 if not 0, else W34) - W63 bytes;
//   AUX  present when W60 is not 0: W34 - W60 bytes, filled piecewise by the caller;
//   cards W64 x 80 bytes; saved line element size x W10 bytes, present when the line
//   mode is above 1; saved prefix W15 bytes.
// The directory must pass the checks an opened area passes (ImAreaAccess::
// check_area_directory), its blocks must not run into each other, and the saved line and
// the cards must stay within 32-bit sizes; else the area is not held.
//
// Results: 0, or
//   kNotRegistered (-38) a handle that holds no area (never given, released, or another
//                        kind of record);
//   kNoMemory      (-39) memory short;
//   kBadDirectory  (-40) a directory refused as above, or a negative element size;
//   kOutsideBuffer (-41) bytes outside a buffer: a write into the auxiliary block, the
//                        saved line or the prefix that does not fit it (the buffer is
//                        not touched), or a caller's buffer smaller than what is passed
//                        or asked for.
// The held areas belong to the process record and go with it.
#pragma once

#include <cstdint>
#include <span>

#include "imago/ImAreaFormat.hpp"

namespace ImHeldArea {

inline constexpr std::int32_t kNotRegistered = -38;
inline constexpr std::int32_t kNoMemory = -39;
inline constexpr std::int32_t kBadDirectory = -40;
inline constexpr std::int32_t kOutsideBuffer = -41;

// The six values a caller keeps with the area.
struct HeldValues {
    std::int32_t element_size = 0;  // bytes per element of the saved line
    std::int32_t line_mode = 0;     // a saved line is kept when above 1
    std::int32_t third = 1;         // held as at least 1
    std::int32_t fourth = 0;
    std::int32_t fifth = 0;
    std::int32_t sixth = 0;
};

// Holds a new area: the directory, the CAL and NAV blocks (each at least the size the
// directory gives; the rest ignored) and the values; HANDLE receives its handle.
std::int32_t m0asave(const ImAreaFormat::AreaDirectory& dir, std::span<const std::uint8_t> cal,
                     std::span<const std::uint8_t> nav, const HeldValues& values, std::int32_t& handle);
// Releases the area and its handle.
std::int32_t m0afree(const std::int32_t& handle);

// Copies of the blocks (nothing for a CAL or AUX block the area does not have).
std::int32_t m0anav(const std::int32_t& handle, std::span<std::uint8_t> out);
std::int32_t m0acal(const std::int32_t& handle, std::span<std::uint8_t> out);
std::int32_t m0aaux(const std::int32_t& handle, std::span<std::uint8_t> out);
// N bytes of DATA into the auxiliary block at byte K.
std::int32_t m0asaveaux(const std::int32_t& handle, const std::int32_t& n, const std::int32_t& k,
                        std::span<const std::uint8_t> data);
// The W64 x 80 bytes of comment cards, out and in.
std::int32_t m0acard(const std::int32_t& handle, std::span<std::uint8_t> out);
std::int32_t m0asavecard(const std::int32_t& handle, std::span<const std::uint8_t> cards);
// The saved line prefix (W15 bytes).
std::int32_t m0apfx(const std::int32_t& handle, std::span<std::uint8_t> out);
// MODE > 1: SKIP not 0 sets only the current line number, SKIP 0 saves LINE (element size
// x W10 bytes); SKIP 0 also saves PREFIX (W15 bytes). The current line number becomes
// LINE_NUMBER in every accepted call.
std::int32_t m0alinesave(const std::int32_t& handle, std::span<const std::uint8_t> line,
                         std::span<const std::uint8_t> prefix, const std::int32_t& mode,
                         const std::int32_t& line_number, const std::int32_t& skip);

// What m0alinesetup hands back.
struct LineSetup {
    ImAreaFormat::AreaDirectory dir;
    HeldValues values;
    std::int32_t current_line = 0;
};
// The directory, values and current line number; when the line mode is above 1 also the
// saved line into LINE and (W15 not 0) the prefix into PREFIX.
std::int32_t m0alinesetup(const std::int32_t& handle, LineSetup& setup, std::span<std::uint8_t> line,
                          std::span<std::uint8_t> prefix);

}  // namespace ImHeldArea
