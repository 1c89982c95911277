// A check of a netCDF file's header before the netCDF library opens it.
//
// The library's header reader allocates what the counts of a classic header ask for
// before it compares them with the bytes the file holds: a crafted header of a few
// kilobytes can ask for tens of gigabytes. So every reader of a netCDF input checks the
// header first. The classic (magic "CDF" 1), 64-bit-offset ("CDF" 2) and 64-bit-data
// ("CDF" 5) headers are walked item by item: every count of dimensions, attributes,
// variables and variable dimensions must leave room in the bytes that follow for that
// many of the smallest such item, every name and attribute value must lie within the
// file, and every list tag and attribute type must be one the format defines. Any other
// file (a netCDF-4 file, which is an HDF5 file, or no netCDF file at all) goes to the
// library as it is, which refuses what it cannot read.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace HeskNetCDFHeader {

// Why the header held in Bytes (the whole file, or at least its header) cannot be read,
// naming Name and the item; empty when it can, or when it is no classic header. The
// bytes beyond the span count as missing.
std::string header_fault(std::span<const std::uint8_t> Bytes, const std::string& Name);

// The same for the file at Path, reading only as much of it as its header takes. A file
// that cannot be opened or read is left to the library (empty result).
std::string file_header_fault(const std::string& Path);

// The classic formats store a variable's values uncompressed inside the file, so such a
// file must hold at least the bytes of every variable its header states. For the open
// file Ncid (at Path) of a classic format: its size when it holds fewer than Bytes bytes,
// so that the reader refuses it before allocating what the header asks for; nothing when
// it holds enough, when it is a netCDF-4 file, or when its size cannot be learned.
std::optional<std::uintmax_t> classic_file_short_of(int Ncid, const std::string& Path, std::uintmax_t Bytes);

}  // namespace HeskNetCDFHeader
