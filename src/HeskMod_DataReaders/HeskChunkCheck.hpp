// The chunk records of a netCDF-4 file's filtered (compressed) variables, checked with
// the HDF5 library before any value is read.
//
// Each chunk of a chunked HDF5 dataset has a record in the dataset's chunk index: where
// the chunk lies, how many bytes it takes in the file and a filter mask, one bit per
// filter of the dataset's pipeline (shuffle, zlib, Fletcher-32) that was skipped when the
// chunk was written. The library reads a chunk by undoing the filters its mask leaves
// applied, and takes what comes out as the chunk's values without comparing its size
// with the chunk's. A damaged mask that marks a filter skipped on a compressed chunk thus
// makes the library take the compressed bytes as values and, where they are fewer than
// the chunk's values take, read past its buffer (heap contents read as data, or a crash).
//
// So for every chunked dataset with filters, in every group (the netCDF variables, the
// dimension scales), each chunk of the dataset's chunk grid is looked up by its
// coordinates: its stored size (H5Dget_chunk_storage_size; 0, or with HDF5 1.10 the error
// "chunk storage is not allocated": never written, nothing to read), then its stored
// bytes and filter mask (H5Dread_chunk, into a buffer of that size, which must lie within
// the file). A chunk whose mask marks one of the pipeline's
// filters skipped must hold exactly its raw size (its elements, the edge chunks whole as
// HDF5 stores them, times the type's size), plus 4 bytes for each Fletcher-32 checksum
// still applied: HDF5 writes such chunks when an optional filter fails, a writer may
// store them so directly (H5Dwrite_chunk), and they are read as they stand. Any other
// size is a damaged record.
// A chunk the library cannot find or read is refused too: a read of its values would
// fail there. The lookup by coordinates costs a search of the index per chunk (40,000
// chunks in a fraction of a second); the library's other lookups (H5Dget_chunk_info by
// index, and in 1.10 H5Dget_chunk_info_by_coord) walk the index from its start for each
// chunk and grow with the square of their count (18 s for those 40,000).
//
// Datasets of variable-length types (strings) are not checked: their chunks hold
// references to the file's heap, whose stored size the library does not give, and no
// reader of this system reads them. Bits of a mask above the pipeline's filters are
// ignored, as the library ignores them.
//
// The HDF5 library can crash or loop on a damaged file itself, so these checks run only
// in the child process that opens a netCDF-4 file first (HeskNetCDFProbe), after the
// netCDF library has opened and walked the file there. They turn off the library's
// printing of its error stack.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace HeskChunkCheck {

// The first damaged chunk record of the HDF5 file at Path, as a refusal naming the file,
// the variable and the chunk's offset (its first element, slowest dimension first);
// empty when every record is sound or the file is no HDF5 file.
std::string file_chunk_fault(const std::string& Path);

// The same for the file held whole in Bytes (opened from memory), named Name.
std::string memory_chunk_fault(std::span<const std::uint8_t> Bytes, const std::string& Name);

}  // namespace HeskChunkCheck
