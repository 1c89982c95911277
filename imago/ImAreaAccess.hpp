// AREA file access: the only road into and out of AREA files.
//
// Names (aranam, fullpathname), directories (readd, writd, makara), up to six open
// areas with their options (opnara, araopt, clsara), lines (redara, filpfx, redpfx,
// isvcod, isband) through a track cache of 19,068 bytes and a prefix cache per open
// area, blocks by offset (araget, araput) and the byte order of a file and of a line
// prefix (isafmt, flppfx). The state lives in ImProcess::ProcessState::areas; positions
// returned by opnara are 1 to 6 and move down when an earlier area is closed.
//
// Use: opnara(n); araopt(n, ...) with "SPAC" and "UNIT" to get values resized or
// calibrated (a UNIT other than the stored W53 binds a calibration slot through
// ImSlotDispatch); redara(n, line, ele, nele, band, buf) per line; clsara(n). A product
// is written by makara, opnara, araput of its blocks and lines, clsara.
//
// opnara refuses a directory that is not an area's (W1 not 0, W2 not 4 or 5, no
// calibration type in W52) or whose sizes or offsets cannot describe a readable file
// (negative counts, bytes per value not 0, 1, 2 or 4, a prefix over 1000 bytes or
// smaller than its parts, a level map outside the prefix, block offsets outside the
// file's head, a line over 2^31 bytes): a line naming the file, the word and its value
// (0x80808080 (missing) also for a word the file is too short to hold), then
// "ARAOPT imABORT---INVALID AREA=" and the stop. Every size is computed in 64 bits.
//
// redara returns a status: kLineDelivered, or a negative code for a line zero-filled,
// delivered in the stored unit where another was asked (no calibration slot bound), or
// left undelivered (see below). A line reaching past the end of the file (shorter than
// its directory says) is zero-filled, with one warning per open area naming the file,
// its size, the size the directory gives and the first such line.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "imago/ImAreaFormat.hpp"
#include "imago/ImDateTime.hpp"

namespace ImAreaAccess {

inline constexpr std::int32_t kMaxOpenAreas = 6;
inline constexpr std::int64_t kTrackBytes = 19068;

// Statuses of redara.
inline constexpr std::int32_t kLineDelivered = 0;
inline constexpr std::int32_t kLineCalibrationRefused = -1;  // the calibration module refused the line
inline constexpr std::int32_t kLineNoBytes = -2;             // nothing of the request lies on the line
inline constexpr std::int32_t kLineBadValidity = -3;         // validity code mismatch: zero-filled
inline constexpr std::int32_t kLineNoBand = -4;              // band not on the line: zero-filled
inline constexpr std::int32_t kLineOffArea = -5;             // line outside the area: zero-filled
inline constexpr std::int32_t kLinePastEnd = -6;             // line past the end of the file: zero-filled
inline constexpr std::int32_t kLineRefused = -7;             // negative ELE or a buffer too small: untouched

// The file name of area IAREA. Without a full path, or with one ending in '/': the
// number must be 1 to 9999 (else result 1 and CFILE unchanged) and the name is
// "AREA" and the number in four digits, behind the full path when its first 20
// characters are not blank. A full path not ending in '/' names every area. Result 0.
std::int32_t aranam(const std::int32_t& iarea, std::string& cfile);

// Remembers PATH (at most 512 characters, trailing blanks dropped) for aranam;
// -1 for a blank PATH (nothing remembered), else 0.
std::int32_t fullpathname(std::string_view path);

// The directory of area IAREA (0 to 9999, else the process ends), byte order
// corrected; words the file does not hold read 0x80808080.
void readd(const std::int32_t& iarea, ImAreaFormat::AreaDirectory& dir);
// Writes DIR as the first 256 bytes of area IAREA (1 to 9999), in the file's byte order.
void writd(const std::int32_t& iarea, const ImAreaFormat::AreaDirectory& dir);
// Starts a new area from a prepared directory: prefix size W15 = v + W49 + W50 + W51
// (W51 padded to a multiple of 4), W10 raised to a multiple of 4, W16 = W64 = 0,
// creation date and time in W17/W18 (from NOW, seconds since 1970, when given; else
// from the clock); empties the file and writes DIR. A size that is not positive or
// beyond 32-bit offsets ends the process.
void makara(const std::int32_t& iarea, ImAreaFormat::AreaDirectory& dir, ImDateTime::Now now = {});

// Opens area IAREA; its position 1 to 6. An open area returns its position.
std::int32_t opnara(const std::int32_t& iarea);
std::int32_t opna(const std::int32_t& iarea);
// The number of the opening of open area IAREA: every opnara that opens a file gives a
// number of its own (1, 2, ... in a process), so two files opened one after the other
// under one area number are told apart. 0 when IAREA is not open.
std::int64_t opening(const std::int32_t& iarea);
// Sets NOPT options of open area IAREA by name ("PREC", "SPAC", "UNIT", "SCAL", "CALB";
// others ignored) and sets up its calibration when UNIT differs from W53.
void araopt(const std::int32_t& iarea, const std::int32_t& nopt, std::span<const std::string_view> cnames,
            std::span<const std::int32_t> ivals);
// Closes IAREA; an area that is not open is ignored.
void clsara(const std::int32_t& iarea);
void closa(const std::int32_t& iarea);
void closao(const std::int32_t& iarea);

// NELE values of band BAND (or the word "ALL ") of line LINE from element ELE, SPAC
// bytes each in the unit UNIT, into BUF. The request must fit BUF (NELE x k values of
// max(W11, PREC, SPAC) bytes, k = W14 for "ALL " else 1, cut at the line's end) and ELE
// must not be negative, else kLineRefused and BUF untouched.
std::int32_t redara(const std::int32_t& iarea, const std::int32_t& line, const std::int32_t& ele,
                    const std::int32_t& nele, const std::int32_t& band, std::span<std::uint8_t> buf);
// Makes the prefix cache of IAREA hold the prefix of LINE.
void filpfx(const std::int32_t& iarea, const std::int32_t& line);
// As filpfx, then copies the W15 prefix bytes to BUF: 0, or -1 when BUF is too small.
std::int32_t redpfx(const std::int32_t& iarea, const std::int32_t& line, std::span<std::uint8_t> buf);
// 0 when the cached prefix's validity code matches W36 (or the area has none), else -1.
std::int32_t isvcod(const std::int32_t& iarea, const std::int32_t& line);
// Where BAND lies in each element position of LINE: byte offset of its first value and
// bytes from one value to the next. 0, or -1 when the band is not on the line.
std::int32_t isband(const std::int32_t& iarea, const std::int32_t& line, const std::int32_t& band,
                    std::int32_t& eleofs, std::int32_t& intval);

// 0 when W2 of area IAREA's file reads 4, 5 or 0x80808080 (native; also for an absent
// or too short file), -1 otherwise (byte-swapped).
std::int32_t isafmt(const std::int32_t& iarea);
// Reverses in place the numeric parts of one line prefix of the open area IAREA (only
// for byte-swapped areas). Nothing beyond the area's prefix size or the buffer is
// touched. An area that is not open ends the process.
void flppfx(const std::int32_t& iarea, std::span<std::uint8_t> prefix);

// Reads NBYTES bytes at OFFSET of area IAREA's file (open or not); in a byte-swapped
// file the words that are not four characters are reversed. 0; the non-zero result of
// aranam; or -1 when the read failed or the file ended before (missing bytes 0x80).
std::int32_t araget(const std::int32_t& iarea, const std::int32_t& offset, const std::int32_t& nbytes, void* buf);
// Writes NBYTES bytes at OFFSET (IAREA 1 to 9999, else the process ends), in the
// file's byte order; BUF is unchanged. The write's status (0 written).
std::int32_t araput(const std::int32_t& iarea, const std::int32_t& offset, const std::int32_t& nbytes,
                    const void* buf);

// Track cache of an open area: read or write back the track named by its tag.
void rdtrka(const std::int32_t& iarea);
void wrtrka(const std::int32_t& iarea);
// Tries of a track read: N, or 1 when IMTRACK is "NO" (result 0 then).
std::int32_t m0rdretry(const std::int32_t& n);

// Calibration slots there are (the slot dispatch's kSlots; its tests hold the two equal).
inline constexpr std::int32_t kCalSlots = 3;

// The checks opnara makes of a directory (an area's at all, then sizes and offsets that
// can describe a readable file): the first word refused, its value and the reason, or
// word 0 for a usable directory. For holders of an area's blocks that have no file.
struct DirectoryRefusal {
    std::int32_t word = 0;
    std::int64_t value = 0;
    std::string reason;
};
DirectoryRefusal check_area_directory(const ImAreaFormat::AreaDirectory& dir);

}  // namespace ImAreaAccess

// Up the order. The slot dispatch alone sees the calibration types, and they read their
// blocks through araget, so it sits above the AREA access; opening an area binds a
// calibration slot and reading a line calibrates it through these declarations, the
// ones ImSlotDispatch.hpp makes (ImSlotDispatch.cpp sees both).
namespace ImSlotDispatch {
std::int32_t kbprep(const std::int32_t& slot, const std::int32_t& ctype);
std::int32_t kbini(const std::int32_t& slot, const std::int32_t& cin, const std::int32_t& cout,
                   std::span<const std::int32_t, 5> iopt);
std::int32_t kbcal(const std::int32_t& slot, std::span<const std::uint8_t> prefix,
                   const ImAreaFormat::AreaDirectory& idir, const std::int32_t& nval, const std::int32_t& iband,
                   std::span<std::uint8_t> ibuf);
}  // namespace ImSlotDispatch

