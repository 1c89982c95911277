// The chunk records of a netCDF-4 file's chunked variables, checked with the HDF5 library
// before any value is read.
//
// Each chunk of a chunked HDF5 dataset has a record in the dataset's chunk index: its
// place in the chunk grid (the key the index is searched by), how many bytes it takes in
// the file and a filter mask, one bit per filter of the dataset's pipeline (shuffle,
// zlib, Fletcher-32, ...) that was skipped when the chunk was written. The library reads
// a chunk by undoing, from the last filter to the first, the filters its mask leaves
// applied, and takes what comes out as the chunk's values without comparing its size with
// the chunk's: bytes that come out short make it read past its buffer (heap contents
// taken as data, or a crash), and compressed bytes taken as values are read as numbers.
// A chunk whose record cannot be found by its place reads as the fill value there.
//
// So for every chunked dataset, in every group (the netCDF variables, the dimension
// scales):
// - The records of its chunk index are counted (H5Dget_num_chunks, one pass over the
//   index), and every chunk of the grid is found by its place. A record that cannot be
//   found (a damaged key) leaves more records than chunks found, and the file is refused
//   naming the variable. A key turned into another place of the grid that holds no chunk
//   cannot be told from a sound one: the chunk is found there.
// - For a dataset with filters, each chunk found is read as stored (H5Dread_chunk, into a
//   buffer of its stored size, which must lie within the file) and the dataset's own
//   pipeline is walked from its last filter to its first over the stored bytes, passing
//   over the filters its mask marks skipped: Fletcher-32 takes its 4 checksum bytes off;
//   zlib is inflated (a zlib stream, as the library's filter reads it, bytes after the
//   stream's end ignored as it ignores them) and must give exactly the size the filters
//   before it leave (the raw size plus 4 per Fletcher-32 checksum applied before it);
//   shuffle keeps the size. What comes out must be the chunk's raw size (its elements,
//   the edge chunks whole as HDF5 stores them, times the type's size). A filter this
//   check cannot undo (szip, n-bit, scale-offset, a plug-in) that the mask leaves applied
//   ends the walk, and the chunk is taken as sound. A mask with a bit set beyond the
//   pipeline's filters is refused: the library sets only the pipeline's bits, and one
//   inverted byte of a mask sets such a bit wherever the pipeline has fewer than eight
//   filters (a writer of chunks that passes all ones for "every filter skipped" is thus
//   refused too).
// - A chunk the library cannot find or read is refused: a read of its values would fail
//   there.
// Datasets of variable-length types (strings) get the count alone: their chunks hold
// references to the file's heap, whose size the library does not give, and no reader of
// this system reads them.
//
// The chunks are walked in one of two ways, whichever costs less for the dataset's counts:
// every place of the chunk grid looked up by its coordinates (a search of the index each,
// under a microsecond), or the records taken by their number in the index
// (H5Dget_chunk_info, which walks the index from its start on every call: the whole walk
// grows with the square of the record count, about 2 s for 16,000 records), each record's
// place then held inside the dataset's extent, unlike every other record's, and found
// again by its coordinates. A variable of a large declared grid with few chunks written
// thus costs its records, not its grid.
//
// The HDF5 library can crash or loop on a damaged file itself, so these checks run only
// in the child process that opens a netCDF-4 file first (HeskNetCDFProbe), after the
// netCDF library has opened and walked the file there. They turn off the library's
// printing of its error stack.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace HeskChunkCheck {

// Told the number of chunk records the file's chunked datasets hold together, once they
// are counted and before the chunks are walked.
using RecordsCounted = std::function<void(std::uint64_t Records)>;

// The first damaged chunk record of the HDF5 file at Path, as a refusal naming the file,
// the variable and, where the check knows it, the chunk's offset (its first element,
// slowest dimension first); empty when every record is sound or the file is no HDF5
// file.
std::string file_chunk_fault(const std::string& Path, const RecordsCounted& Counted = {});

// The same for the file held whole in Bytes (opened from memory), named Name.
std::string memory_chunk_fault(std::span<const std::uint8_t> Bytes, const std::string& Name,
                               const RecordsCounted& Counted = {});

}  // namespace HeskChunkCheck
