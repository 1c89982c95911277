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
// library as it is, which refuses what it cannot read. A reader checks the file it has
// open (the fd_ forms), so that what is checked is what the library reads.
//
// After the open, checks of the values: those of a classic file must lie within it
// (data_fault); a variable whose values all equal its fill value was never written
// (never_written), and a field that has no missing points by its nature holds no value
// equal to its fill value (fill_count, fill_fault), which is what a writer stopped part
// way leaves where it wrote nothing, whatever the format; both on values read through
// read_values. The readers bound the dimensions themselves, by what their data can be:
// a netCDF-4 file may be far smaller than the values it states.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace HeskNetCDFHeader {

// Why the header held in Bytes (the whole file, or at least its header) cannot be read,
// naming Name and the item; empty when it can, or when it is no classic header. The
// bytes beyond the span count as missing.
std::string header_fault(std::span<const std::uint8_t> Bytes, const std::string& Name);

// The same for the file at Path, reading only as much of it as its header takes. A file
// that cannot be opened or read is left to the library (empty result).
std::string file_header_fault(const std::string& Path);
// The same for the file open on Fd, named Name in the fault, read from its start (the
// descriptor's offset is left at an unknown place).
std::string fd_header_fault(int Fd, const std::string& Name);

// The classic formats store a variable's values uncompressed at the offset its header
// states, and the library reads values past the end of a file as zeros: every value a
// reader takes must lie within the file. For the classic file held whole in Bytes (named
// Name) or at Path: the fault of the first of Variables whose values reach past the end
// of the file, naming the file, the variable, where its values end and the file's size;
// empty when they all lie within, when the header holds no such variable, when the
// header is faulty (header_fault reports that), or when the file is of no classic format.
std::string data_fault(std::span<const std::uint8_t> Bytes, const std::string& Name,
                       std::span<const std::string_view> Variables);
std::string file_data_fault(const std::string& Path, std::span<const std::string_view> Variables);
std::string fd_data_fault(int Fd, const std::string& Name, std::span<const std::string_view> Variables);

// Whether Values, read whole or in part from the variable Varid of the open file Ncid
// into the type T, hold no value ever written: every one equals the variable's fill
// value (its _FillValue or, without one, the library's default fill for its type), which
// is what the library returns where nothing was written. A netCDF-4 file stores unwritten
// chunks as nothing at all, so only this tells a variable never written from data.
// False for no values, and for a variable of no number type. Defined for signed char,
// std::int16_t, std::int32_t, float and double.
template <class T>
bool never_written(int Ncid, int Varid, std::span<const T> Values);

// How many of Values, read whole or in part from the variable Varid of the open file
// Ncid into the type T, equal the variable's fill value (as never_written takes it; a
// fill that is NaN counts every NaN). 0 for a variable of no number type, or whose fill
// T cannot hold. Defined for the types of never_written.
template <class T>
std::size_t fill_count(int Ncid, int Varid, std::span<const T> Values);

// What the reader knows of the field's missing points: None, a field that has none by its
// nature (every fill value is a value never written); Some, a field that may have some,
// or one the run does not use (only a field never written at all is refused).
enum class Missing { None, Some };

// Why Values (as fill_count takes them) are refused: "every value is the fill value,
// none was written" when all are the fill value; with Missing::None also "<n> of <m>
// values are the fill value <fill>, never written" when some are; else empty. The
// reader puts the file and the variable before it.
template <class T>
std::string fill_fault(int Ncid, int Varid, std::span<const T> Values, Missing Field = Missing::None);

// Reads into Values the values of the variable Varid of the open file Ncid that Start and
// Count select (the whole variable when Start is null) as the library's read of T does,
// so that never_written can judge them. A variable stored without fill (which the
// library reports, and which copies of a file often are) holds nothing where it was
// never written, and the library then leaves the buffer it reads into as it was: such a
// variable is read in its stored type into a buffer filled first with the fill value
// never_written takes, then converted to T here, a value T cannot hold being refused as
// the library refuses it (NC_ERANGE). Where the stored type is T that buffer is Values
// itself. Values must hold exactly the values selected (NC_EINVAL otherwise). The
// library's status; NC_ENOMEM when no buffer for the stored values can be had.
// Defined for the types of never_written.
template <class T>
int read_values(int Ncid, int Varid, const std::size_t* Start, const std::size_t* Count, std::span<T> Values);

}  // namespace HeskNetCDFHeader
