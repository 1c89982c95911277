// The list of bands an area carries, and the named entries of its auxiliary block.
//
// Calibration modules take two things from an area besides its lines and blocks: the
// band numbers (`m0bandmap`, from the directory's band words) and tables stored as
// named entries of the auxiliary block (`m0auxi`, resting on `m0auxhed` and
// `m0rarofs`).
//
// Auxiliary block: W61 entries from byte W60, each a 16-byte header of four words
//   marker 0x04030201 in the writer's byte order, total bytes of the entry (header,
//   name and data), name bytes, data bytes
// followed by the name and the data. A marker that does not read as 0x04030201 means
// the counts are byte-reversed (a count whose four bytes are text characters is taken
// as it stands). The data are delivered as stored, and the caller gets the marker to
// decide whether to reverse them.
//
// The walk trusts no count: an entry whose total is smaller than its header, name and
// data, or reaches past the block (the data block, W34, when the block lies in front
// of it, else the end of the file), ends the search with -4 and a line on the error
// destination naming the file, so a damaged block never loops or reads elsewhere.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace ImAreaAux {

inline constexpr std::int32_t kAuxMarker = 0x04030201;
inline constexpr std::int32_t kAuxHeaderBytes = 16;

// The area's band numbers in increasing order into BANDS(1..NB): 0, or -1 when they
// do not fit (MAXB and the size of BANDS are the room; NB and BANDS are then left as
// they were). DIR is a directory as read (at least 64 words); when its word 52 is
// below 1,000 as an unsigned number it starts with one extra word in front of W1.
// Type 5 (W2 = 5): bands W19 to W20, -1 also when W20 < W19. Otherwise -1 when
// MAXB < W14; the bands whose bits are set in W19 (bands 1-32), then, unless W14 are
// found already, those of W20 (bands 33-64).
std::int32_t m0bandmap(std::span<const std::int32_t> dir, const std::int32_t& maxb, std::int32_t& nb,
                       std::span<std::int32_t> bands);

// Entry NAME (trailing blanks dropped; the whole name must match) of the auxiliary
// block of area IAREA: at most MAXBYTES (and the size of BUF) data bytes into BUF as
// stored, ORDER the entry's marker as stored. Result the number of bytes delivered;
// 0 no auxiliary block or no such entry; -1 the area's file does not exist; -2 its
// directory cannot be read; -3 NAME is blank; -4 an entry header cannot be read or
// its sizes are bad (with a line naming the file); -5 a name or the data cannot be
// read. The search holds the write lock on byte 0 of the file, released on return.
std::int32_t m0auxi(const std::int32_t& iarea, std::string_view name, const std::int32_t& maxbytes,
                    std::int32_t& order, std::span<unsigned char> buf);

// Unpacks an entry header (four words as stored): the counts are reversed by the
// rule of `fbytec` when the marker is not 0x04030201.
void m0auxhed(const std::int32_t hed[4], std::int32_t& order, std::int32_t& total, std::int32_t& namelen,
              std::int32_t& datalen);

// Block locations from a directory as stored in the file (64 words): W60, W61, W35,
// W63, W34, the end of the data block and the end of the comment records. A W2 that
// is not 1 to 5 marks a byte-swapped directory, whose words are reversed by the rule
// of `fbytec` before use. The two ends are computed in 64 bits, held at its limits
// when damaged words would overflow even those.
void m0rarofs(const std::int32_t dir[64], std::int32_t& auxloc, std::int32_t& auxcnt, std::int32_t& navloc,
              std::int32_t& calloc, std::int32_t& datloc, std::int64_t& datend, std::int64_t& comend);

}  // namespace ImAreaAux
