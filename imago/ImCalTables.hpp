// Calibration table appliers.
//
// A calibration module builds, once per area and band, a table that maps every raw
// value its sensor can deliver to the calibrated value (a brightness, or a scaled
// temperature or radiance), and calibrates each line by replacing every raw value with
// its table entry. These routines do that replacement in place while converting the
// stored value size FROM into the delivered size TO (1, 2 or 4 bytes each): the output
// value is the table entry cut to its low-order 8, 16 or 32 bits. When TO is larger
// than FROM the buffer is walked from the last value back, otherwise from the first
// on, so no input is overwritten before it is read.
//
// They differ in how a raw value becomes a table index:
//   mpixtb  the value itself, read as unsigned (every FROM and TO)
//   mgvatb  the unsigned value halved (GVAR; FROM 2 or 4)
//   mavhtb  the signed value shifted right by 5 bits (AVHR, QTIR, TIRO; FROM 2 or 4)
//   mvastb  the signed value less OFFSET, negative as 0, shifted right by 3
//           (VAS; FROM 2 or 4; 2-byte differences wrap in 16 bits)
//   maaatb  the signed value held within 0 .. C and shifted right by 3 (AAA; FROM 2
//           or 4; C is 32,670, or 32,760 for FROM 2 with TO 1 or 4)
//
// The table is passed with its length: an index below 0 or beyond the last entry
// (a raw value outside the sensor's range, a negative AVHRR value) gives 0. N below 1
// does nothing; a (FROM, TO) pair the routine does not support leaves BUF unchanged.
// BUF must hold N values of max(FROM, TO) bytes.
#pragma once

#include <cstdint>
#include <span>

namespace ImCalTables {

void mpixtb(const std::int32_t& n, const std::int32_t& from, const std::int32_t& to, void* buf,
            std::span<const std::int32_t> table);
void mgvatb(const std::int32_t& n, const std::int32_t& from, const std::int32_t& to, void* buf,
            std::span<const std::int32_t> table);
void mavhtb(const std::int32_t& n, const std::int32_t& from, const std::int32_t& to, void* buf,
            std::span<const std::int32_t> table);
void mvastb(const std::int32_t& n, const std::int32_t& from, const std::int32_t& to, void* buf,
            std::span<const std::int32_t> table, const std::int16_t& offset);
void maaatb(const std::int32_t& n, const std::int32_t& from, const std::int32_t& to, void* buf,
            std::span<const std::int32_t> table);

}  // namespace ImCalTables
