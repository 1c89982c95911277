// The chunk records of a netCDF-4 file's chunked variables, checked with the HDF5 library
// before any value is read.
//
// Each chunk of a chunked HDF5 dataset has a record in the dataset's chunk index: its
// place in the chunk grid (the key the index is searched by), its address and the bytes
// it takes in the file, and a filter mask, one bit per filter of the dataset's pipeline
// (shuffle, zlib, Fletcher-32, ...) that was skipped when the chunk was written. The
// library reads a chunk by undoing, from the last filter to the first, the filters its
// mask leaves applied, and takes what comes out as the chunk's values without comparing
// its size with the chunk's: bytes that come out short make it read past its buffer
// (heap contents taken as data, or a crash), and compressed bytes taken as values are
// read as numbers. A chunk whose record cannot be found by its place reads as the fill
// value there, and a chunk whose address points into other bytes of the file reads them.
//
// So for every dataset, in every group (the netCDF variables, the dimension scales):
// - The records of a chunked dataset's index are counted (H5Dget_num_chunks, one pass
//   over the index), and every chunk of the grid is found by its place. A record that
//   cannot be found (a damaged key) leaves more records than chunks found, and the file
//   is refused naming the variable. A key turned into another place of the grid that
//   holds no chunk cannot be told from a sound one: the chunk is found there.
// - Each chunk found is read as stored (H5Dread_chunk) through a file driver of the
//   check's own over the file's bytes in memory, which notes where the library reads
//   them (HDF5 1.10 gives a chunk's address only by walking the whole index for it). The
//   chunk must lie within the file, and so must the values of each contiguous dataset
//   (its address and size from H5Dget_offset and H5Dget_storage_size). No two of these byte ranges,
//   of all datasets whether a reader reads them or not, may overlap: they are sorted by
//   address, and a chunk that shares bytes with another chunk or with a contiguous
//   variable is refused, naming both and where they lie. The bytes of compact datasets
//   and of the file's own records (object headers, the chunk indexes, the heaps) have no
//   range the library gives: a chunk moved onto them is not seen.
// - A chunk of a dataset without filters, or a partial edge chunk of a dataset that
//   stores those without its filters (H5D_CHUNK_DONT_FILTER_PARTIAL_CHUNKS, read with
//   H5Pget_chunk_opts; the library then ignores their mask), must hold exactly the raw
//   size of a whole chunk (its dimensions times the type's size), partial against the
//   dataset's current extent.
// - For a dataset with filters, each chunk's stored bytes are taken back through the
//   dataset's own pipeline from its last filter to its first, passing over the filters
//   its mask marks skipped, each filter's bytes held to the sizes they may have:
//   Fletcher-32 takes its 4 checksum bytes off; zlib is inflated (a zlib stream, as the
//   library's zlib filter reads it, bytes after the stream's end ignored as it ignores
//   them; a stream that needs a preset dictionary the filter cannot read) no further than
//   the most the bytes before it may be, and must give exactly the size the filters
//   before it leave where that is one size (the raw size plus 4 per Fletcher-32 checksum
//   applied before it). After another zlib applied before it the stream must be whole and
//   give no more than zlib makes of the most before (the bytes are kept, for that zlib
//   reads them). Shuffle keeps the size, and is undone only where a filter undone after it
//   reads its bytes (a zlib, or a scale-offset header, on a type wider than a byte).
//   n-bit and scale-offset take the chunk's values as they stand (only shuffle before
//   them; any other filter there is refused as a layout the check cannot size), and
//   their streams' sizes are known: n-bit's decoder reads ceil(V x B / 8) bytes of a
//   chunk of V values of B bits (from its parameters: an integer's or a real's precision,
//   an array's elements; a compound type is refused as a layout the check cannot size),
//   and its encoder writes floor(V x B / 8) + 1; scale-offset writes a 21-byte header,
//   whose first four bytes give the bits M of each value (at most the type's), and then
//   the same for M. A stream shorter than the decoder reads (the library would read past
//   its buffer) or longer than the encoder writes is refused naming the chunk; a stream
//   the parameters say is passed as it stands (n-bit's "no need to compress",
//   scale-offset's integers given their full bit count) must be the raw size. What comes
//   out must be the chunk's raw size (its elements, the edge chunks whole as HDF5 stores
//   them, times the type's size). A filter this check cannot undo (szip, a plug-in) that
//   the mask leaves applied ends the walk. A mask with a bit set beyond the pipeline's
//   filters is refused: the library sets only the pipeline's bits, and one inverted byte
//   of a mask sets such a bit wherever the pipeline has fewer than eight filters (a
//   writer of chunks that passes all ones for "every filter skipped" is thus refused too).
// - Once every range is known to lie alone, every chunk of a dataset with a filter this
//   check cannot undo (szip, a plug-in) is read through the library (H5Dread of exactly
//   that chunk, clipped at the extent, in the dataset's native type; H5Dread_chunk would
//   give the stored bytes with no filter undone): a stream behind such a filter that
//   comes out short makes the library read past its buffer here, in the child, where a
//   crash is the check's and refuses the file. A read past the buffer that does not
//   crash is not seen. A dataset whose pipeline holds a filter the library lacks is not
//   read: a reader gets the library's error for it.
// - A chunk the library cannot find or read is refused: a read of its values would fail
//   there.
// Datasets of variable-length types (strings) get the count and the byte ranges alone:
// their chunks hold references to the file's heap, whose size the library does not
// give, and no reader of this system reads them.
//
// The chunks are walked in one of two ways, whichever costs less for the dataset's counts:
// every place of the chunk grid looked up by its coordinates (H5Dget_chunk_storage_size,
// a search of the index each, under a microsecond), or the records taken by their
// number in the index (H5Dget_chunk_info, which walks the index from its start on every
// call: the whole walk grows with the square of the record count, about 2 s for 16,000
// records), each record's place then held inside the dataset's extent, unlike every
// other record's, and found again by its coordinates. A variable of a large declared
// grid with few chunks written thus costs its records, not its grid.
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
// slowest dimension first), or both chunks (or variables) and their bytes where two
// overlap; empty when every record is sound or the file is no HDF5 file.
std::string file_chunk_fault(const std::string& Path, const RecordsCounted& Counted = {});

// The same for the file open on Fd, named Name (read whole from its start, mapped where it
// can be: the descriptor is left as it is).
std::string fd_chunk_fault(int Fd, const std::string& Name, const RecordsCounted& Counted = {});

// The same for the file held whole in Bytes (opened from memory), named Name.
std::string memory_chunk_fault(std::span<const std::uint8_t> Bytes, const std::string& Name,
                               const RecordsCounted& Counted = {});

}  // namespace HeskChunkCheck
