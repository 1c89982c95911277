#include "HeskMod_DataReaders/HeskChunkCheck.hpp"

#include <hdf5.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string_view>
#include <vector>

#include "common/HeskAppendOpen.hpp"
#include "common/HeskInputOpen.hpp"

namespace HeskChunkCheck {
namespace {

// The cost of each walk over a dataset's chunks, in nanoseconds as measured with HDF5
// 1.10: a place of the chunk grid looked up by its coordinates (a search of the index;
// 0.5 s for a million places that hold no chunk), and, for the walk by the records'
// numbers, the square of the record count (each record found by walking the index from
// its start: 0.13 s for 4,000 records, 2.3 s for 16,000). The chunks found are read and
// checked alike in both walks.
constexpr double kGridPlaceNanoseconds = 500.0;
constexpr double kIndexRecordSquaredNanoseconds = 8.0;

// The output window the zlib stream of a chunk is inflated through when only its size is
// needed.
constexpr std::size_t kInflateWindow = std::size_t{1} << 16;
// The most input handed to zlib at once (its counts are 32 bits).
constexpr std::uint64_t kInflateInputStep = std::uint64_t{1} << 30;
// The limit of an inflation whose size nothing bounds: only a whole stream is required.
constexpr std::uint64_t kNoLimit = UINT64_MAX - 1;
// The most parameters a filter of a pipeline the check reads may have (n-bit's most).
constexpr std::size_t kMaxFilterValues = 4096;

// The most bytes zlib makes of n bytes, whatever its settings (its own bound is below
// n + n/8 + n/256 + n/512 + 30, at its least compressing settings; its default one,
// which HDF5 writes with, below n + n/2048 + 13), with room to spare: the size a chunk
// had before a zlib applied after another zlib, which only that bound limits.
std::uint64_t zlib_bound(std::uint64_t n) { return n > UINT64_MAX / 2 ? UINT64_MAX : n + n / 4 + 64; }

// An identifier of the library, closed when it goes.
class Handle {
public:
    Handle(hid_t id, herr_t (*close)(hid_t)) : id_(id), close_(close) {}
    ~Handle()
    {
        if (id_ >= 0) close_(id_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    hid_t get() const { return id_; }
    bool valid() const { return id_ >= 0; }

private:
    hid_t id_;
    herr_t (*close_)(hid_t);
};

// The bytes of a scale-offset stream's header: the bits of each value (4 bytes, least
// significant first), the bytes of the minimum (1 byte), the minimum and room to spare.
constexpr std::size_t kScaleOffsetHeader = 21;

// What an inflation gave: the bytes produced, the first of them (Head, HeadSize of them,
// at most a scale-offset header's), and zlib's text when the input held no whole stream
// (Dictionary: the stream needs a preset dictionary).
struct Inflated {
    std::uint64_t Produced = 0;
    std::string Error;
    bool Dictionary = false;
    unsigned char Head[kScaleOffsetHeader] = {};
    std::size_t HeadSize = 0;
};

// One zlib inflate state for every chunk of the walk, reset between chunks.
class Inflater {
public:
    Inflater() = default;
    ~Inflater()
    {
        if (ready_) inflateEnd(&stream_);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // The number of bytes the zlib stream at the start of in expands to, counted up to
    // limit + 1 (no more are produced); the bytes go to keep when it is given, else
    // through a window and are dropped but for the first few (out.Head). Bytes after the
    // stream's end are ignored, as the library's zlib filter ignores them.
    void expand(std::span<const unsigned char> in, std::uint64_t limit, std::vector<unsigned char>* keep,
                Inflated& out)
    {
        out.Produced = 0;
        out.Error.clear();
        out.Dictionary = false;
        out.HeadSize = 0;
        const int started = ready_ ? inflateReset(&stream_) : inflateInit(&stream_);
        if (started != Z_OK) {
            out.Error = "zlib cannot start (status " + std::to_string(started) + ")";
            return;
        }
        ready_ = true;
        if (keep == nullptr && window_.empty()) window_.resize(kInflateWindow);
        const std::uint64_t cap = limit + 1;
        std::uint64_t produced = 0, fed = 0;
        stream_.next_in = nullptr;
        stream_.avail_in = 0;
        for (;;) {
            if (stream_.avail_in == 0 && fed < in.size()) {
                const std::uint64_t take = std::min<std::uint64_t>(in.size() - fed, kInflateInputStep);
                stream_.next_in = const_cast<unsigned char*>(in.data() + fed);
                stream_.avail_in = static_cast<uInt>(take);
                fed += take;
            }
            std::uint64_t room = cap - produced;
            if (keep != nullptr) {
                room = std::min<std::uint64_t>(room, std::max<std::uint64_t>(kInflateWindow, produced));
                room = std::min<std::uint64_t>(room, kInflateInputStep);
                keep->resize(static_cast<std::size_t>(produced + room));
                stream_.next_out = keep->data() + produced;
            } else {
                room = std::min<std::uint64_t>(room, window_.size());
                stream_.next_out = window_.data();
            }
            stream_.avail_out = static_cast<uInt>(room);
            const int status = inflate(&stream_, Z_NO_FLUSH);
            const std::uint64_t made = room - stream_.avail_out;
            if (keep == nullptr && out.HeadSize < sizeof out.Head) {
                const std::size_t take = static_cast<std::size_t>(
                    std::min<std::uint64_t>(made, sizeof out.Head - out.HeadSize));
                std::memcpy(out.Head + out.HeadSize, window_.data(), take);
                out.HeadSize += take;
            }
            produced += made;
            if (status == Z_STREAM_END || produced == cap) break;
            if (status == Z_OK) continue;
            out.Produced = produced;
            if (status == Z_NEED_DICT) {
                out.Dictionary = true;
                out.Error = "status 2";
            } else if (status == Z_BUF_ERROR && stream_.avail_in == 0 && fed == in.size()) {
                out.Error = "the stream ends before its end mark";
            } else {
                out.Error = stream_.msg != nullptr ? std::string(stream_.msg) : "status " + std::to_string(status);
            }
            return;
        }
        if (keep != nullptr) keep->resize(static_cast<std::size_t>(produced));
        out.Produced = produced;
    }

private:
    z_stream stream_{};
    bool ready_ = false;
    std::vector<unsigned char> window_;
};

// A filter of a dataset's pipeline, with what the check needs to know of the size of its
// stream. n-bit writes floor(V x B / 8) + 1 bytes of a chunk of V values of B bits each,
// and its decoder reads ceil(V x B / 8) of them. Scale-offset writes a header
// (kScaleOffsetHeader bytes; its first four give the bits M of each value) and then
// floor(V x M / 8) + 1 bytes, of which its decoder reads ceil(V x M / 8): M from 0 (the
// decoder reads the header alone; HDF5 1.10 gives a chunk of one value 1 bit) to the
// type's bits (the values copied as they stand after the header, HDF5 1.10 writing no
// byte more). Both pass the bytes as they stand where their parameters say so (n-bit's
// "no need to compress", every value at its type's full precision; scale-offset's integer
// form given the type's full bit count).
struct Filter {
    H5Z_filter_t Id = H5Z_FILTER_NONE;
    std::size_t Element = 0;        // shuffle: the bytes of the elements it moves
    std::uint64_t Values = 0;       // n-bit, scale-offset: the values of a chunk
    std::uint64_t Bits = 0;         // n-bit: the bits each value takes; scale-offset: the most
    bool AsTheyStand = false;       // n-bit, scale-offset: the bytes pass unchanged
};

// Whether the check undoes the filter itself: the others (szip, plug-ins) are undone only
// by the library, when it reads the chunks.
bool undone_here(H5Z_filter_t id)
{
    return id == H5Z_FILTER_DEFLATE || id == H5Z_FILTER_SHUFFLE || id == H5Z_FILTER_FLETCHER32 ||
           id == H5Z_FILTER_NBIT || id == H5Z_FILTER_SCALEOFFSET;
}

// The sizes a stream may have: from what its decoder reads to what its encoder writes (a
// file of another library version may differ by that one byte).
struct SizeRange {
    std::uint64_t Least = 0, Most = 0;
};

// The range of a stream of a header of head bytes and values of bits each, packed.
SizeRange packed(std::uint64_t values, std::uint64_t bits, std::uint64_t head)
{
    const std::uint64_t total = values * bits;  // within 8 x 4 GB: a chunk's values and bits are checked
    return {head + total / 8 + (total % 8 != 0 ? 1 : 0), head + total / 8 + 1};
}

// What the check needs to know of a dataset whose values lie in the file: a chunked one,
// or a contiguous one (its values in one range of bytes).
struct Shape {
    std::string Path;                  // below the root group
    std::string Variable;              // as netCDF names it
    bool Chunked = true;
    // Chunked:
    std::vector<Filter> Filters;       // the pipeline, the first applied first
    bool PartialUnfiltered = false;    // partial edge chunks are stored without the filters
    bool ThroughLibrary = false;       // its chunks are read through the library too
    std::uint64_t Raw = 0;             // a chunk's bytes of values; 0: not known (variable-length type)
    std::vector<hsize_t> Dims, Chunk;
    std::vector<std::uint64_t> Along;  // the chunks along each dimension
    hsize_t Records = 0;               // the records of its chunk index
    // Where a chunk's place is kept for the refusal that names it: its number on the grid
    // (the last dimension fastest), or, where the grid has more places than a number holds
    // or the library reads the chunks later, its offset listed in Walk::Places (Listed).
    bool Listed = false;
    std::size_t FirstPlace = 0;        // its first chunk's offset in Walk::Places
    std::size_t Found = 0;             // the chunks found
    // Contiguous: where its values lie in the file.
    std::uint64_t Begin = 0, Bytes = 0;
};

// The bytes [Begin, Begin + Size) of the file that one chunk, or a piece of a contiguous
// dataset's values, take; Holder is the dataset (its shape's number), Place the chunk's
// place (Shape::Listed). A chunk holds less than 4 GB; a contiguous dataset's values
// are kept in pieces of at most that, which meet without overlapping.
struct Range {
    std::uint64_t Begin = 0;
    std::uint64_t Place = 0;
    std::uint32_t Size = 0;
    std::uint32_t Holder = 0;
    std::uint64_t end() const { return Begin + Size; }
};

// Where the library last read raw data (a chunk's stored bytes) through the check's
// driver: the byte of the file it began at and how many it read.
struct RawRead {
    std::uint64_t Begin = 0, Size = 0;
    bool Read = false;     // a read since the last reset
    bool Outside = false;  // it reached past the file's end (and failed)
    // The room of the buffer the read goes to, where the check gave it (H5Dread_chunk): a
    // read of more fails, noted, without a byte copied. 0: a buffer of the library's own.
    std::uint64_t Room = 0;
    bool TooLarge = false;
};

// The walk over the file's datasets.
struct Walk {
    Walk(const std::string& name, std::uint64_t file_bytes) : Name(name), FileBytes(file_bytes) {}

    const std::string& Name;                  // the file, as the refusal names it
    std::uint64_t FileBytes = 0;
    RawRead Raw;                              // noted by the driver
    std::vector<std::string> Datasets;        // every dataset's path, as the visit found them
    std::vector<Range> Ranges;                // every chunk's bytes and every contiguous dataset's
    std::vector<hsize_t> Places;              // the offsets of the chunks of listed datasets
    std::vector<unsigned char> Chunk;         // the stored bytes of one chunk (grown to the largest)
    std::vector<unsigned char> Undone[2];     // bytes a filter still to be undone reads again
    // One chunk's values, read through the library: taken from malloc, its pages untouched
    // until the library writes them.
    std::unique_ptr<unsigned char, decltype(&std::free)> Values{nullptr, &std::free};
    std::uint64_t ValuesSize = 0;
    Inflater Zlib;
};

// "(0, 360)": a chunk's first element, slowest dimension first.
std::string offset_text(std::span<const hsize_t> offset)
{
    std::string text = "(";
    for (std::size_t i = 0; i < offset.size(); ++i) text += (i > 0 ? ", " : "") + std::to_string(offset[i]);
    return text + ")";
}

// The variable's name as netCDF gives it: the dataset's path below the root group, less
// the prefix netCDF gives the dataset of a variable named like a dimension it does not
// scale.
std::string variable_name(std::string_view path)
{
    constexpr std::string_view kNonCoord = "_nc4_non_coord_";
    const std::size_t leaf = path.rfind('/') + 1;  // 0 when there is no '/'
    std::string name(path);
    if (path.substr(leaf, kNonCoord.size()) == kNonCoord) name.erase(leaf, kNonCoord.size());
    return name;
}

// Whether the error on the library's stack says the chunk asked for was never written:
// HDF5 1.10 reports so for some look-ups of a chunk never written.
herr_t find_unwritten(unsigned, const H5E_error2_t* error, void* data)
{
    if (error->desc != nullptr && std::string_view(error->desc) == "chunk storage is not allocated")
        *static_cast<bool*>(data) = true;
    return 0;
}

bool never_written()
{
    bool unwritten = false;
    H5Ewalk2(H5E_DEFAULT, H5E_WALK_DOWNWARD, find_unwritten, &unwritten);
    return unwritten;
}

// The library's own text for the error it found first (the innermost of its stack).
herr_t find_innermost(unsigned n, const H5E_error2_t* error, void* data)
{
    if (n == 0 && error->desc != nullptr) *static_cast<std::string*>(data) = error->desc;
    return 0;
}

std::string library_error()
{
    std::string text;
    H5Ewalk2(H5E_DEFAULT, H5E_WALK_UPWARD, find_innermost, &text);
    return text.empty() ? std::string("no reason given") : text;
}

// The places of the dataset's chunk grid, at most UINT64_MAX.
std::uint64_t grid_places(const Shape& s)
{
    std::uint64_t places = 1;
    for (const std::uint64_t along : s.Along) {
        if (along != 0 && places > UINT64_MAX / along) return UINT64_MAX;
        places *= along;
    }
    return places;
}

// Whether the chunk at offset reaches past the dataset's current extent (an edge chunk
// held in part).
bool partial(const Shape& s, std::span<const hsize_t> offset)
{
    for (std::size_t d = 0; d < offset.size(); ++d)
        if (s.Dims[d] - offset[d] < s.Chunk[d]) return true;
    return false;
}

// The number of the chunk at offset on the dataset's grid, the last dimension fastest.
std::uint64_t place_number(const Shape& s, std::span<const hsize_t> offset)
{
    std::uint64_t number = 0;
    for (std::size_t d = 0; d < offset.size(); ++d) number = number * s.Along[d] + offset[d] / s.Chunk[d];
    return number;
}

// The offset of the chunk of range r.
std::vector<hsize_t> range_offset(const Shape& s, const Range& r, const std::vector<hsize_t>& places)
{
    const std::size_t rank = s.Dims.size();
    if (s.Listed) return {places.begin() + static_cast<std::ptrdiff_t>(r.Place),
                          places.begin() + static_cast<std::ptrdiff_t>(r.Place + rank)};
    std::vector<hsize_t> offset(rank);
    std::uint64_t number = r.Place;
    for (std::size_t d = rank; d-- > 0;) {
        offset[d] = (number % s.Along[d]) * s.Chunk[d];
        number /= s.Along[d];
    }
    return offset;
}

// A filter's name in a refusal.
std::string filter_name(H5Z_filter_t id)
{
    switch (id) {
    case H5Z_FILTER_DEFLATE: return "zlib";
    case H5Z_FILTER_SHUFFLE: return "shuffle";
    case H5Z_FILTER_FLETCHER32: return "Fletcher-32";
    case H5Z_FILTER_SZIP: return "szip";
    case H5Z_FILTER_NBIT: return "n-bit";
    case H5Z_FILTER_SCALEOFFSET: return "scale-offset";
    default: return "filter " + std::to_string(id);
    }
}

// The type the n-bit parameters from cd[at] describe (each a class, the type's bytes,
// then what the class needs: an atomic type's byte order, precision and offset; an
// array's element type; nothing for a type n-bit copies as it stands): the bits and bytes
// of one of its values, at moved past them. False where they describe no type the check
// can size: a compound type (compound set), or parameters no writer gives.
bool nbit_type(std::span<const unsigned> cd, std::size_t& at, std::uint64_t& bits, std::uint64_t& bytes,
               bool& compound, int depth)
{
    constexpr unsigned kAtomic = 1, kArray = 2, kCompound = 3, kAsItStands = 4;
    if (depth > H5S_MAX_RANK || at + 1 >= cd.size() || cd[at + 1] == 0) return false;
    bytes = cd[at + 1];
    switch (cd[at]) {
    case kAtomic: {
        if (at + 4 >= cd.size()) return false;
        const std::uint64_t precision = cd[at + 3], offset = cd[at + 4];
        if (precision == 0 || precision > 8 * bytes || offset > 8 * bytes - precision) return false;
        bits = precision;
        at += 5;
        return true;
    }
    case kArray: {
        std::uint64_t element_bits = 0, element_bytes = 0;
        at += 2;
        if (!nbit_type(cd, at, element_bits, element_bytes, compound, depth + 1) || bytes % element_bytes != 0)
            return false;
        bits = bytes / element_bytes * element_bits;
        return true;
    }
    case kCompound: compound = true; return false;
    case kAsItStands: bits = 8 * bytes; at += 2; return true;
    default: return false;
    }
}

// Filter f of the dataset's pipeline sized from its parameters cd where it is n-bit or
// scale-offset: the refusal where the check cannot know the sizes of its stream. The
// parameters must describe the dataset's chunks (their values, the type's bytes), and
// the filter must take the chunk's values as they stand (only shuffle before it).
std::string stream_sizing(Shape& s, std::size_t f, std::span<const unsigned> cd, std::uint64_t type_bytes,
                          const std::string& variable, const std::string& name)
{
    Filter& filter = s.Filters[f];
    if (filter.Id != H5Z_FILTER_NBIT && filter.Id != H5Z_FILTER_SCALEOFFSET) return {};
    const std::string what = filter_name(filter.Id);
    const std::string unsized = "chunk layout the check cannot size in " + name + ": variable " + variable + " ";
    for (std::size_t g = 0; g < f; ++g)
        if (s.Filters[g].Id != H5Z_FILTER_SHUFFLE)
            return unsized + "applies the " + what + " filter after " + filter_name(s.Filters[g].Id) +
                   ", so that the size of its stream cannot be known";
    const std::uint64_t values = type_bytes > 0 ? s.Raw / type_bytes : 0;
    const std::string damaged = "damaged variable layout in " + name + ": the " + what + " parameters of variable " +
                                variable + " do not describe its chunks of " + std::to_string(values) +
                                " values of " + std::to_string(type_bytes) + " bytes";
    // The first parameters of both: [2] the values of a chunk; n-bit: [0] their count,
    // [1] "no need to compress", [3] on the type; scale-offset: [0] its form (0 decimal
    // scaling of reals, 1 their binary scaling, 2 integers), [1] its factor (integers:
    // the bit count given, 0 found from the values), [3] the type's class (0 integer, 1
    // real), [4] its bytes.
    if (cd.size() < 5 || cd[2] != values) return damaged;
    filter.Values = values;
    if (filter.Id == H5Z_FILTER_NBIT) {
        if (cd[0] != cd.size()) return damaged;
        if (cd[1] != 0) {
            filter.AsTheyStand = true;
            return {};
        }
        std::size_t at = 3;
        std::uint64_t bits = 0, bytes = 0;
        bool compound = false;
        if (!nbit_type(cd, at, bits, bytes, compound, 0))
            return compound ? unsized + "stores values of a compound type through the n-bit filter, whose stream " +
                                  "sizes the check cannot know"
                            : damaged;
        if (bytes != type_bytes || at != cd.size()) return damaged;
        filter.Bits = bits;
        return {};
    }
    constexpr unsigned kDecimalScale = 0, kBinaryScale = 1, kIntegers = 2;
    const unsigned form = cd[0], real = cd[3];
    if (form == kBinaryScale)
        return unsized + "stores its values through the scale-offset filter's binary scaling, which the HDF5 " +
               "library does not undo";
    if ((form != kDecimalScale && form != kIntegers) || real != (form == kDecimalScale ? 1u : 0u) ||
        cd[4] != type_bytes || type_bytes > 8)
        return damaged;
    filter.Bits = 8 * type_bytes;
    if (form == kIntegers && cd[1] > filter.Bits) return damaged;
    filter.AsTheyStand = form == kIntegers && cd[1] == filter.Bits;
    return {};
}

// The dataset's shape, when its values lie in the file's bytes (chunked, or contiguous
// with its storage allocated); Shape::Path empty when they do not (compact, no storage,
// or no element). The fault when the library cannot give it.
std::string describe(hid_t dataset, const std::string& path, const std::string& name, Shape& shape)
{
    const std::string variable = variable_name(path);
    const std::string unreadable =
        "the HDF5 library cannot read the chunk layout of variable " + variable + " in " + name;
    const Handle plist(H5Dget_create_plist(dataset), H5Pclose);
    if (!plist.valid()) return unreadable;
    const H5D_layout_t layout = H5Pget_layout(plist.get());
    if (layout < 0) return unreadable;
    if (layout == H5D_CONTIGUOUS) {
        // The address the library gives counts from the file's start, user block included.
        const haddr_t at = H5Dget_offset(dataset);
        if (at == HADDR_UNDEF) return {};  // no storage allocated
        Shape s;
        s.Path = path;
        s.Variable = variable;
        s.Chunked = false;
        s.Begin = at;
        s.Bytes = H5Dget_storage_size(dataset);
        if (s.Bytes > 0) shape = std::move(s);
        return {};
    }
    if (layout != H5D_CHUNKED) return {};
    const int filters = H5Pget_nfilters(plist.get());
    if (filters < 0 || filters > H5Z_MAX_NFILTERS) return unreadable;
    Shape s;
    std::vector<std::vector<unsigned>> parameters;  // each filter's
    for (int f = 0; f < filters; ++f) {
        unsigned flags = 0, config = 0;
        std::vector<unsigned> values(8);
        for (int pass = 0; pass < 2; ++pass) {
            std::size_t count = values.size();
            const H5Z_filter_t id = H5Pget_filter2(plist.get(), static_cast<unsigned>(f), &flags, &count,
                                                   values.data(), 0, nullptr, &config);
            if (id < 0 || count > kMaxFilterValues) return unreadable;
            const bool whole = count <= values.size();
            values.resize(count);
            if (!whole) continue;  // asked again for all of them
            s.Filters.push_back({id, id == H5Z_FILTER_SHUFFLE && count > 0 ? values[0] : 0});
            parameters.push_back(std::move(values));
            break;
        }
        if (s.Filters.size() != static_cast<std::size_t>(f + 1)) return unreadable;
    }
    unsigned options = 0;
    if (H5Pget_chunk_opts(plist.get(), &options) < 0) return unreadable;
    s.PartialUnfiltered = (options & H5D_CHUNK_DONT_FILTER_PARTIAL_CHUNKS) != 0;

    const Handle type(H5Dget_type(dataset), H5Tclose);
    if (!type.valid()) return unreadable;
    const htri_t variable_string = H5Tis_variable_str(type.get());
    const htri_t variable_length = H5Tdetect_class(type.get(), H5T_VLEN);
    if (variable_string < 0 || variable_length < 0) return unreadable;
    const std::size_t type_bytes = variable_string > 0 || variable_length > 0 ? 0 : H5Tget_size(type.get());
    for (Filter& f : s.Filters)
        if (f.Id == H5Z_FILTER_SHUFFLE && f.Element == 0) f.Element = type_bytes;
    // The library reads the chunks of a filter the check cannot undo; where the library
    // lacks a filter of the pipeline it reads none of them (a reader gets its error).
    bool other = false, available = true;
    for (const Filter& f : s.Filters) {
        other = other || !undone_here(f.Id);
        available = available && H5Zfilter_avail(f.Id) > 0;
    }
    s.ThroughLibrary = other && available && type_bytes > 0;

    const Handle space(H5Dget_space(dataset), H5Sclose);
    if (!space.valid()) return unreadable;
    const int rank = H5Sget_simple_extent_ndims(space.get());
    if (rank < 1 || rank > H5S_MAX_RANK) return unreadable;
    s.Dims.resize(static_cast<std::size_t>(rank));
    s.Chunk.resize(static_cast<std::size_t>(rank));
    if (H5Sget_simple_extent_dims(space.get(), s.Dims.data(), nullptr) != rank ||
        H5Pget_chunk(plist.get(), rank, s.Chunk.data()) != rank)
        return unreadable;
    // The raw size of a chunk; the library keeps it within 4 GB, so a product that
    // overflows is no chunk of a file it wrote.
    std::uint64_t raw = type_bytes;
    for (const hsize_t c : s.Chunk) {
        if (c == 0 || (raw > 0 && raw > UINT64_MAX / c)) return unreadable;
        raw *= c;
    }
    s.Raw = raw;
    if (type_bytes > 0)
        for (std::size_t f = 0; f < s.Filters.size(); ++f)
            if (std::string fault = stream_sizing(s, f, parameters[f], type_bytes, variable, name); !fault.empty())
                return fault;
    if (std::find(s.Dims.begin(), s.Dims.end(), hsize_t{0}) != s.Dims.end()) return {};  // no element, no chunk
    for (std::size_t d = 0; d < s.Dims.size(); ++d)
        s.Along.push_back(s.Dims[d] / s.Chunk[d] + (s.Dims[d] % s.Chunk[d] != 0 ? 1 : 0));
    s.Listed = s.ThroughLibrary || grid_places(s) == UINT64_MAX;
    if (H5Dget_num_chunks(dataset, space.get(), &s.Records) < 0)
        return "the HDF5 library cannot count the chunk records of variable " + variable + " in " + name;
    s.Path = path;
    s.Variable = variable;
    shape = std::move(s);
    return {};
}

// The refusal of a chunk: "damaged chunk record in <file>: the chunk of variable v at
// (0, 360) " and what is wrong with it.
struct Damaged {
    const Shape& S;
    std::span<const hsize_t> Offset;
    const Walk& W;

    std::string operator()(const std::string& what) const
    {
        return "damaged chunk record in " + W.Name + ": the chunk of variable " + S.Variable + " at " +
               offset_text(Offset) + " " + what;
    }
};

// a + b, at most UINT64_MAX.
std::uint64_t plus(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// The first fault of the stored bytes of a chunk of a dataset with filters: the pipeline
// walked back from its last filter to its first over them, passing over the filters the
// mask marks skipped, the bytes each filter undone gives held to the sizes they may have.
std::string pipeline_fault(const Shape& s, std::uint32_t mask, const unsigned char* stored, std::uint64_t stored_size,
                           Walk& walk, const Damaged& damaged)
{
    const std::size_t filters = s.Filters.size();
    const auto held = [&] {
        return "holds " + std::to_string(stored_size) + " bytes (filter mask " + std::to_string(mask) + ")";
    };
    const auto applied = [&](std::size_t f) { return (mask & (std::uint64_t{1} << f)) == 0; };
    // range[f]: the sizes the chunk's bytes had before filter f was applied, which undoing
    // it must give: the raw size, plus 4 for each Fletcher-32 checksum applied before it;
    // or the sizes of the n-bit or scale-offset stream (source[f]) they are (scale-offset
    // at first from no bits of each value to all of them: its header gives the count);
    // after an applied zlib only the most, what zlib makes of the most before it. After a
    // filter this check cannot undo there is no bound (bounded false).
    SizeRange range[H5Z_MAX_NFILTERS + 1];
    H5Z_filter_t source[H5Z_MAX_NFILTERS + 1] = {};
    bool bounded[H5Z_MAX_NFILTERS + 1] = {};
    range[0] = {s.Raw, s.Raw};
    source[0] = H5Z_FILTER_NONE;
    bounded[0] = true;
    for (std::size_t f = 0; f < filters; ++f) {
        const Filter& filter = s.Filters[f];
        range[f + 1] = range[f];
        source[f + 1] = source[f];
        bounded[f + 1] = bounded[f];
        if (!applied(f)) continue;
        switch (filter.Id) {
        case H5Z_FILTER_SHUFFLE: break;
        case H5Z_FILTER_FLETCHER32: range[f + 1] = {plus(range[f].Least, 4), plus(range[f].Most, 4)}; break;
        case H5Z_FILTER_DEFLATE:
            range[f + 1] = {0, zlib_bound(range[f].Most)};
            source[f + 1] = filter.Id;
            break;
        case H5Z_FILTER_NBIT:
        case H5Z_FILTER_SCALEOFFSET:
            // Only shuffle comes before them: the raw size comes in.
            if (filter.AsTheyStand) break;
            range[f + 1] = filter.Id == H5Z_FILTER_NBIT
                               ? packed(filter.Values, filter.Bits, 0)
                               : SizeRange{packed(filter.Values, 0, kScaleOffsetHeader).Least,
                                           packed(filter.Values, filter.Bits, kScaleOffsetHeader).Most};
            source[f + 1] = filter.Id;
            break;
        default: bounded[f + 1] = false; break;
        }
    }
    // What a filter undone after filter f (applied before it) reads of the bytes undoing f
    // gives: nothing, the first bytes alone (a scale-offset header) or all of them (a zlib
    // stream; a scale-offset header behind a shuffle). The walk ends at a filter this
    // check cannot undo; n-bit reads no byte.
    enum class Reads { Nothing, Head, All };
    const auto read_again = [&](std::size_t f) {
        bool moved = false;
        for (std::size_t g = f; g-- > 0;) {
            if (!applied(g)) continue;
            const Filter& before = s.Filters[g];
            switch (before.Id) {
            case H5Z_FILTER_DEFLATE: return Reads::All;
            case H5Z_FILTER_SCALEOFFSET: return before.AsTheyStand ? Reads::Nothing : moved ? Reads::All : Reads::Head;
            case H5Z_FILTER_SHUFFLE: moved = moved || before.Element > 1; break;
            case H5Z_FILTER_FLETCHER32: break;
            default: return Reads::Nothing;
            }
        }
        return Reads::Nothing;
    };
    // "which give an n-bit stream of 16 bytes: its decoder reads 45000 bytes of the
    // chunk's 360000 values of 1 bit"
    const auto outside = [&](const char* stream, std::uint64_t size, const SizeRange& r, std::uint64_t values,
                             std::uint64_t bits) {
        const std::string of = " bytes of the chunk's " + std::to_string(values) + " values of " +
                               std::to_string(bits) + (bits == 1 ? " bit" : " bits");
        return damaged(held() + ", which give " + stream + " stream of " + std::to_string(size) + " bytes: " +
                       (size < r.Least ? "its decoder reads " + std::to_string(r.Least) + of
                                       : "its encoder writes at most " + std::to_string(r.Most) + of));
    };

    // The bytes as far as the filters are undone: their count, and where they lie (null
    // where they were counted, not kept: the zlib stream's first bytes are then in
    // inflated.Head).
    std::uint64_t size = stored_size;
    const unsigned char* data = stored;
    int next_buffer = 0;
    Inflated inflated;
    for (std::size_t f = filters; f-- > 0;) {
        if (!applied(f)) continue;
        const Filter& filter = s.Filters[f];
        switch (filter.Id) {
        case H5Z_FILTER_FLETCHER32:
            if (size < 4) return damaged(held() + ", too few for its Fletcher-32 checksum");
            size -= 4;
            break;
        case H5Z_FILTER_SHUFFLE: {
            // The library moves byte j of element i to j x elements + i, the bytes of no
            // whole element last as they are; one element, or elements of one byte, stay.
            const std::size_t element = filter.Element;
            const std::uint64_t elements = element > 0 ? size / element : 0;
            if (read_again(f) == Reads::Nothing || data == nullptr || element <= 1 || elements <= 1) break;
            std::vector<unsigned char>& out = walk.Undone[next_buffer];
            out.resize(static_cast<std::size_t>(size));
            for (std::size_t j = 0; j < element; ++j) {
                const unsigned char* in = data + j * elements;
                for (std::uint64_t i = 0; i < elements; ++i) out[i * element + j] = in[i];
            }
            std::copy(data + elements * element, data + size, out.begin() + static_cast<std::ptrdiff_t>(elements * element));
            data = out.data();
            next_buffer = 1 - next_buffer;
            break;
        }
        case H5Z_FILTER_DEFLATE: {
            // The bytes are kept where a filter undone later reads them all, and their size
            // has a bound; else they are counted (their first bytes kept), and where a zlib
            // with no bound reads them the walk ends after them. A stream is inflated no
            // further than the most its bytes may be: a bomb ends there.
            if (data == nullptr) return {};  // not reached: a zlib read again keeps its bytes
            const Reads reads = read_again(f);
            const bool keep = reads == Reads::All && bounded[f];
            const std::uint64_t limit = bounded[f] ? range[f].Most : kNoLimit;
            walk.Zlib.expand({data, static_cast<std::size_t>(size)}, limit, keep ? &walk.Undone[next_buffer] : nullptr,
                             inflated);
            if (inflated.Dictionary)
                return damaged(held() + " whose zlib stream needs a preset dictionary, which the library's zlib " +
                               "filter does not give");
            if (!inflated.Error.empty()) return damaged(held() + " with no whole zlib stream (" + inflated.Error + ")");
            if (inflated.Produced > limit)
                return damaged(held() + " whose zlib stream inflates to more than " + std::to_string(limit) + " bytes" +
                               (source[f] == H5Z_FILTER_NBIT || source[f] == H5Z_FILTER_SCALEOFFSET
                                    ? ", the most the " + filter_name(source[f]) + " filter writes of the chunk"
                                    : std::string()));
            if (bounded[f] && source[f] == H5Z_FILTER_NONE && range[f].Least == range[f].Most &&
                inflated.Produced != range[f].Least)
                return damaged(held() + " whose zlib stream inflates to " + std::to_string(inflated.Produced) +
                               " bytes, not " + std::to_string(range[f].Least));
            if (reads == Reads::All && !keep) return {};  // a size no bound limits: left to the library's read
            size = inflated.Produced;
            if (keep) {
                data = walk.Undone[next_buffer].data();
                next_buffer = 1 - next_buffer;
            } else {
                data = nullptr;
            }
            break;
        }
        case H5Z_FILTER_NBIT:
            if (size < range[f + 1].Least || size > range[f + 1].Most) {
                if (filter.AsTheyStand)
                    return damaged(held() + ", which give an n-bit stream of " + std::to_string(size) +
                                   " bytes, not the chunk's " + std::to_string(s.Raw) + " bytes of values as they stand");
                return outside("an n-bit", size, range[f + 1], filter.Values, filter.Bits);
            }
            size = s.Raw;
            data = nullptr;
            break;
        case H5Z_FILTER_SCALEOFFSET: {
            if (filter.AsTheyStand) {
                if (size != s.Raw)
                    return damaged(held() + ", which give a scale-offset stream of " + std::to_string(size) +
                                   " bytes, not the chunk's " + std::to_string(s.Raw) +
                                   " bytes of values as they stand");
                data = nullptr;
                break;
            }
            if (size < kScaleOffsetHeader)
                return damaged(held() + ", which give a scale-offset stream of " + std::to_string(size) +
                               " bytes, shorter than its " + std::to_string(kScaleOffsetHeader) + "-byte header");
            const unsigned char* header = data != nullptr ? data : inflated.Head;
            const std::uint64_t bits = std::uint64_t{header[0]} | std::uint64_t{header[1]} << 8 |
                                       std::uint64_t{header[2]} << 16 | std::uint64_t{header[3]} << 24;
            if (bits > filter.Bits)
                return damaged(held() + ", which give a scale-offset stream whose header gives each value " +
                               std::to_string(bits) + " bits, more than the " + std::to_string(filter.Bits) +
                               " of its type");
            const SizeRange r = packed(filter.Values, bits, kScaleOffsetHeader);
            if (size < r.Least || size > r.Most) return outside("a scale-offset", size, r, filter.Values, bits);
            size = s.Raw;
            data = nullptr;
            break;
        }
        default:
            return {};  // a filter this check cannot undo: the library reads the chunk later
        }
    }
    if (size != s.Raw)
        return damaged(held() + ", which give " + std::to_string(size) +
                       " bytes with its filters undone, not the chunk's " + std::to_string(s.Raw));
    return {};
}

// The first fault of the chunk of the dataset (shape number holder) found at offset with
// that stored size: its stored bytes and mask read as the library reads them
// (H5Dread_chunk), which also gives where they lie (the driver notes it); those bytes
// within the file (and kept as a range); the mask within the pipeline; the filters
// undone back to the raw size. A dataset without filters, and a partial edge chunk of
// one that stores those without its filters, holds the raw size.
std::string chunk_fault(hid_t dataset, Shape& s, std::uint32_t holder, std::span<const hsize_t> offset, hsize_t stored,
                        Walk& walk)
{
    const Damaged damaged{s, offset, walk};
    if (stored > walk.FileBytes || stored > UINT32_MAX)
        return damaged("states " + std::to_string(stored) + " bytes, more than the file's " +
                       std::to_string(walk.FileBytes));
    if (walk.Chunk.size() < stored) walk.Chunk.resize(static_cast<std::size_t>(stored));
    std::uint32_t mask = 0;
    walk.Raw = {};
    walk.Raw.Room = walk.Chunk.size();
    const bool read = H5Dread_chunk(dataset, H5P_DEFAULT, offset.data(), &mask, walk.Chunk.data()) >= 0;
    walk.Raw.Room = 0;
    if (walk.Raw.Outside)
        return damaged("(" + std::to_string(walk.Raw.Size) + " bytes) lies at byte " + std::to_string(walk.Raw.Begin) +
                       ", past the end of the file's " + std::to_string(walk.FileBytes) + " bytes");
    // HDF5 1.10 gives the stored size of a chunk without filters as the chunk's raw size,
    // and reads the size its record states (a read of more than the buffer fails here).
    if (walk.Raw.Read && walk.Raw.Size != stored)
        return damaged("is read as " + std::to_string(walk.Raw.Size) + " bytes, " +
                       (s.Filters.empty() ? "not the chunk's " : "where its index gives ") + std::to_string(stored));
    if (!read || !walk.Raw.Read) return damaged("(" + std::to_string(stored) + " bytes) cannot be read");
    const std::uint64_t begin = walk.Raw.Begin;
    walk.Ranges.push_back({begin, s.Listed ? walk.Places.size() : place_number(s, offset),
                           static_cast<std::uint32_t>(stored), holder});
    if (s.Listed)
        for (const hsize_t o : offset) walk.Places.push_back(o);
    ++s.Found;

    const auto held = [&] {
        return "holds " + std::to_string(stored) + " bytes (filter mask " + std::to_string(mask) + ")";
    };
    const std::size_t filters = s.Filters.size();
    const std::uint64_t pipeline = (std::uint64_t{1} << filters) - 1;
    if (filters > 0 && (mask & ~pipeline) != 0)
        return damaged("has filter mask " + std::to_string(mask) + ", which marks as skipped filters beyond the " +
                       "variable's " + std::to_string(filters));
    if (s.Raw == 0) return {};  // a variable-length type: its size is not known
    const bool edge = s.PartialUnfiltered && partial(s, offset);
    if (filters == 0 || edge) {
        if (stored == s.Raw) return {};
        return damaged(held() + ", not the chunk's " + std::to_string(s.Raw) +
                       (edge ? " (an edge chunk, stored without the variable's filters)" : ""));
    }
    return pipeline_fault(s, mask, walk.Chunk.data(), stored, walk, damaged);
}

// The dataset's chunks, every place of its grid looked up by its coordinates (the last
// dimension fastest, the index's own order); more records than chunks found is a record
// that cannot be found.
std::string grid_walk(hid_t dataset, Shape& s, std::uint32_t holder, Walk& walk)
{
    const std::size_t rank = s.Dims.size();
    std::vector<hsize_t> offset(rank, 0);
    for (;;) {
        hsize_t stored = 0;
        if (H5Dget_chunk_storage_size(dataset, offset.data(), &stored) < 0) {
            if (!never_written())
                return "damaged chunk record in " + walk.Name + ": the chunk of variable " + s.Variable + " at " +
                       offset_text(offset) + " cannot be found in its index";
            stored = 0;
        }
        if (stored > 0) {
            if (std::string fault = chunk_fault(dataset, s, holder, offset, stored, walk); !fault.empty()) return fault;
        }
        std::size_t d = rank;
        for (; d-- > 0;) {
            if (s.Dims[d] - offset[d] > s.Chunk[d]) {
                offset[d] += s.Chunk[d];
                break;
            }
            offset[d] = 0;
        }
        if (d == SIZE_MAX) break;
    }
    if (s.Records > s.Found)
        return "damaged chunk index in " + walk.Name + ": variable " + s.Variable + " has " +
               std::to_string(s.Records) + " chunk records, but only " + std::to_string(s.Found) +
               " of its chunks can be found by their place";
    return {};
}

// The dataset's chunks taken by their record's number in the index: each record's place
// must lie inside the extent, unlike any other record's, and lead back to a chunk.
std::string index_walk(hid_t dataset, hid_t space, Shape& s, std::uint32_t holder, Walk& walk)
{
    const std::size_t rank = s.Dims.size();
    const std::string index = "damaged chunk index in " + walk.Name + ": ";
    std::vector<hsize_t> offset(rank, 0), places;  // every record's offset, rank values each
    for (hsize_t r = 0; r < s.Records; ++r) {
        unsigned mask = 0;
        haddr_t address = HADDR_UNDEF;
        hsize_t size = 0;
        const auto record = [&] {
            return "record " + std::to_string(r + 1) + " of the " + std::to_string(s.Records) + " of variable " +
                   s.Variable;
        };
        if (H5Dget_chunk_info(dataset, space, r, offset.data(), &mask, &address, &size) < 0)
            return index + record() + " cannot be read";
        // The library decodes a key into its place on the grid (the element offset divided
        // by the chunk's size) and gives that place times the chunk's size: every offset
        // lies on the grid, and only the extent can be wrong.
        for (std::size_t d = 0; d < rank; ++d)
            if (offset[d] >= s.Dims[d])
                return index + record() + " places its chunk at " + offset_text(offset) +
                       ", outside the variable's extent " + offset_text(s.Dims);
        hsize_t stored = 0;
        if (H5Dget_chunk_storage_size(dataset, offset.data(), &stored) < 0 || stored == 0)
            return index + record() + " places its chunk at " + offset_text(offset) +
                   ", where the index finds no chunk";
        if (std::string fault = chunk_fault(dataset, s, holder, offset, stored, walk); !fault.empty()) return fault;
        places.insert(places.end(), offset.begin(), offset.end());
    }
    // Two records of one place: the index finds one of them there.
    std::vector<std::size_t> order(s.Found);
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    const auto at = [&](std::size_t i) { return std::span<const hsize_t>(places).subspan(i * rank, rank); };
    const auto before = [&](std::size_t a, std::size_t b) {
        const auto x = at(a), y = at(b);
        return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
    };
    std::sort(order.begin(), order.end(), before);
    for (std::size_t i = 1; i < order.size(); ++i)
        if (!before(order[i - 1], order[i]))
            return index + "two records of variable " + s.Variable + " place their chunks at " +
                   offset_text(at(order[i]));
    return {};
}

// The first fault of the dataset's chunks, walked the cheaper way.
std::string dataset_fault(hid_t dataset, Shape& s, std::uint32_t holder, Walk& walk)
{
    s.FirstPlace = walk.Places.size();
    s.Found = 0;
    if (s.Records == 0) return {};
    const double records = static_cast<double>(s.Records);
    const double by_index = kIndexRecordSquaredNanoseconds * records * records;
    const double by_grid = kGridPlaceNanoseconds * static_cast<double>(grid_places(s));
    if (by_grid <= by_index) return grid_walk(dataset, s, holder, walk);
    const Handle space(H5Dget_space(dataset), H5Sclose);
    if (!space.valid())
        return "the HDF5 library cannot read the chunk layout of variable " + s.Variable + " in " + walk.Name;
    return index_walk(dataset, space.get(), s, holder, walk);
}

// "the chunk of variable dst at (0, 360), bytes 4096 to 4111 of the file"
std::string range_text(const Range& r, const std::vector<Shape>& shapes, const Walk& walk)
{
    const Shape& s = shapes[r.Holder];
    const auto bytes = [](std::uint64_t begin, std::uint64_t size) {
        return ", bytes " + std::to_string(begin) + " to " + std::to_string(begin + size - 1) + " of the file";
    };
    if (!s.Chunked) return "the values of variable " + s.Variable + bytes(s.Begin, s.Bytes);
    return "the chunk of variable " + s.Variable + " at " + offset_text(range_offset(s, r, walk.Places)) +
           bytes(r.Begin, r.Size);
}

// Two ranges of the file's bytes that overlap: a chunk's address damaged into another
// chunk's bytes, or into a contiguous variable's values, reads them as its own, and
// nothing in its own bytes shows it.
std::string overlap_fault(const std::vector<Shape>& shapes, Walk& walk)
{
    std::vector<Range>& ranges = walk.Ranges;
    // Chunks mostly lie in the file in the order they are walked: sorted, they need no sort.
    const auto before = [](const Range& a, const Range& b) {
        return a.Begin < b.Begin || (a.Begin == b.Begin && a.Size < b.Size);
    };
    if (!std::is_sorted(ranges.begin(), ranges.end(), before)) std::sort(ranges.begin(), ranges.end(), before);
    std::size_t widest = 0;  // of the ranges so far, the one reaching furthest
    for (std::size_t i = 1; i < ranges.size(); ++i) {
        if (ranges[i].Begin < ranges[widest].end()) {
            const bool chunk = shapes[ranges[i].Holder].Chunked;
            const bool chunks = chunk || shapes[ranges[widest].Holder].Chunked;
            return std::string(chunks ? "damaged chunk record in " : "damaged variable layout in ") + walk.Name +
                   ": " + range_text(ranges[i], shapes, walk) + (chunk ? ", overlaps " : ", overlap ") +
                   range_text(ranges[widest], shapes, walk);
        }
        if (ranges[i].end() > ranges[widest].end()) widest = i;
    }
    return {};
}

// Every chunk of the dataset found by the walk read through the library, one H5Dread of
// exactly that chunk (clipped at the extent) in the dataset's native type: the library
// undoes the filters the check cannot undo itself, and a stream that comes out short
// reads past the library's buffer here, in the child, not in the run.
std::string library_fault(hid_t dataset, const Shape& s, Walk& walk)
{
    const std::size_t rank = s.Dims.size();
    const std::string unreadable =
        "the HDF5 library cannot read the chunk layout of variable " + s.Variable + " in " + walk.Name;
    const Handle type(H5Dget_type(dataset), H5Tclose);
    if (!type.valid()) return unreadable;
    const Handle native(H5Tget_native_type(type.get(), H5T_DIR_DEFAULT), H5Tclose);
    const Handle file_space(H5Dget_space(dataset), H5Sclose);
    const Handle memory_space(H5Screate_simple(static_cast<int>(rank), s.Chunk.data(), nullptr), H5Sclose);
    if (!native.valid() || !file_space.valid() || !memory_space.valid()) return unreadable;
    const std::uint64_t element = H5Tget_size(native.get());
    std::uint64_t elements = 1;
    for (const hsize_t c : s.Chunk) elements *= c;  // at most the raw size
    if (element == 0 || elements > UINT64_MAX / element) return unreadable;
    if (walk.ValuesSize < elements * element) {
        walk.Values.reset();
        walk.Values.reset(static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(elements * element))));
        walk.ValuesSize = walk.Values ? elements * element : 0;
        if (!walk.Values)
            return "no memory for the " + std::to_string(elements * element) + " bytes of a chunk of variable " +
                   s.Variable + " in " + walk.Name + " to check it";
    }
    std::vector<hsize_t> count(rank), origin(rank, 0);
    for (std::size_t c = 0; c < s.Found; ++c) {
        const std::span<const hsize_t> offset(walk.Places.data() + s.FirstPlace + c * rank, rank);
        for (std::size_t d = 0; d < rank; ++d) count[d] = std::min(s.Chunk[d], s.Dims[d] - offset[d]);
        if (H5Sselect_hyperslab(file_space.get(), H5S_SELECT_SET, offset.data(), nullptr, count.data(), nullptr) < 0 ||
            H5Sselect_hyperslab(memory_space.get(), H5S_SELECT_SET, origin.data(), nullptr, count.data(), nullptr) < 0)
            return unreadable;
        if (H5Dread(dataset, native.get(), memory_space.get(), file_space.get(), H5P_DEFAULT, walk.Values.get()) < 0)
            return "damaged chunk record in " + walk.Name + ": the chunk of variable " + s.Variable + " at " +
                   offset_text(offset) + " cannot be read through its filters (the HDF5 library: " + library_error() +
                   ")";
    }
    return {};
}

// The visit of one object: a dataset's path is kept.
herr_t visit_object(hid_t, const char* path, const H5O_info_t* info, void* data)
{
    if (info->type == H5O_TYPE_DATASET) static_cast<Walk*>(data)->Datasets.emplace_back(path);
    return 0;
}

// Every dataset of the open file once (the library's visit follows hard links only and
// skips an object reached again): the chunked ones described and their records counted,
// then their chunks walked; the byte ranges of every chunk and contiguous dataset held
// against the file and against each other; then the chunks of the datasets with a filter
// the check cannot undo read through the library.
std::string file_fault(hid_t file, Walk& walk, const RecordsCounted& counted)
{
    if (H5Ovisit2(file, H5_INDEX_NAME, H5_ITER_INC, visit_object, &walk, H5O_INFO_BASIC) < 0)
        return "the HDF5 library cannot list the variables of " + walk.Name + " to check their chunks";
    std::vector<Shape> shapes;
    std::uint64_t records = 0;
    for (const std::string& path : walk.Datasets) {
        const Handle dataset(H5Dopen2(file, path.c_str(), H5P_DEFAULT), H5Dclose);
        if (!dataset.valid())
            return "the HDF5 library cannot open variable " + variable_name(path) + " in " + walk.Name +
                   " to check its chunks";
        Shape s;
        if (std::string fault = describe(dataset.get(), path, walk.Name, s); !fault.empty()) return fault;
        if (s.Path.empty()) continue;
        records = s.Records > UINT64_MAX - records ? UINT64_MAX : records + s.Records;
        shapes.push_back(std::move(s));
    }
    if (counted) counted(records);
    // A record takes more than a byte of the file: no more ranges than its bytes. The
    // offsets listed take a value per dimension.
    std::uint64_t offsets = 0;
    for (const Shape& s : shapes)
        if (s.Chunked && s.Listed) offsets += std::min<std::uint64_t>(s.Records, walk.FileBytes) * s.Dims.size();
    walk.Ranges.reserve(static_cast<std::size_t>(std::min(records, walk.FileBytes) + shapes.size()));
    walk.Places.reserve(static_cast<std::size_t>(std::min(offsets, walk.FileBytes)));
    for (std::size_t h = 0; h < shapes.size(); ++h) {
        Shape& s = shapes[h];
        const auto holder = static_cast<std::uint32_t>(h);
        if (!s.Chunked) {
            if (s.Begin > walk.FileBytes || s.Bytes > walk.FileBytes - s.Begin)
                return "damaged variable layout in " + walk.Name + ": the values of variable " + s.Variable + " (" +
                       std::to_string(s.Bytes) + " bytes) lie at byte " + std::to_string(s.Begin) +
                       ", past the end of the file's " + std::to_string(walk.FileBytes) + " bytes";
            for (std::uint64_t at = 0; at < s.Bytes; at += UINT32_MAX)
                walk.Ranges.push_back(
                    {s.Begin + at, 0, static_cast<std::uint32_t>(std::min<std::uint64_t>(s.Bytes - at, UINT32_MAX)),
                     holder});
            continue;
        }
        const Handle dataset(H5Dopen2(file, s.Path.c_str(), H5P_DEFAULT), H5Dclose);
        if (!dataset.valid())
            return "the HDF5 library cannot open variable " + s.Variable + " in " + walk.Name + " to check its chunks";
        if (std::string fault = dataset_fault(dataset.get(), s, holder, walk); !fault.empty()) return fault;
    }
    if (std::string fault = overlap_fault(shapes, walk); !fault.empty()) return fault;
    for (const Shape& s : shapes) {
        if (!s.ThroughLibrary || s.Found == 0) continue;
        const Handle dataset(H5Dopen2(file, s.Path.c_str(), H5P_DEFAULT), H5Dclose);
        if (!dataset.valid())
            return "the HDF5 library cannot open variable " + s.Variable + " in " + walk.Name + " to check its chunks";
        if (std::string fault = library_fault(dataset.get(), s, walk); !fault.empty()) return fault;
    }
    return {};
}

// The check's own file driver of the HDF5 library: the file read from its bytes in
// memory (the file mapped, or the image a reader holds), without a copy, each read of raw
// data (a chunk's stored bytes) noted in the walk's RawRead. HDF5 1.10 gives where a
// chunk lies only by walking the whole index for it (H5Dget_chunk_info_by_coord): a
// million chunks would take hours. Read-only. A read past the file's end gives zeros,
// as the library's own drivers give them, but a read of raw data there fails, noted;
// and raw data is read wherever the index puts it, past the end of allocation the file
// states too, so that a chunk placed past the file's end is seen and named.
struct DriverInfo {
    const unsigned char* Bytes = nullptr;
    std::size_t Size = 0;
    RawRead* Raw = nullptr;
};

struct DriverFile {
    H5FD_t Public;  // first: the library's part, which it fills
    DriverInfo Info;
    haddr_t Eoa = 0;
};

constexpr haddr_t kDriverMaxAddress = (haddr_t{1} << 63) - 1;

DriverFile& driver_file(H5FD_t* file) { return *reinterpret_cast<DriverFile*>(file); }
const DriverFile& driver_file(const H5FD_t* file) { return *reinterpret_cast<const DriverFile*>(file); }

H5FD_t* driver_open(const char*, unsigned flags, hid_t access, haddr_t)
{
    if ((flags & (H5F_ACC_RDWR | H5F_ACC_TRUNC | H5F_ACC_CREAT)) != 0) return nullptr;
    const auto* info = static_cast<const DriverInfo*>(H5Pget_driver_info(access));
    if (info == nullptr) return nullptr;
    // Taken from calloc, as the library's own drivers take their files (all zeros: a
    // DriverFile is plain data).
    auto* file = static_cast<DriverFile*>(std::calloc(1, sizeof(DriverFile)));
    if (file == nullptr) return nullptr;
    file->Info = *info;
    return &file->Public;
}

herr_t driver_close(H5FD_t* file)
{
    std::free(&driver_file(file));
    return 0;
}

int driver_compare(const H5FD_t* a, const H5FD_t* b)
{
    const std::less<const unsigned char*> before;
    const unsigned char *x = driver_file(a).Info.Bytes, *y = driver_file(b).Info.Bytes;
    return before(x, y) ? -1 : before(y, x) ? 1 : 0;
}

herr_t driver_query(const H5FD_t*, unsigned long* flags)
{
    if (flags != nullptr) *flags = 0;
    return 0;
}

haddr_t driver_get_eoa(const H5FD_t* file, H5FD_mem_t type)
{
    return type == H5FD_MEM_DRAW ? kDriverMaxAddress : driver_file(file).Eoa;
}

herr_t driver_set_eoa(H5FD_t* file, H5FD_mem_t, haddr_t address)
{
    driver_file(file).Eoa = address;
    return 0;
}

haddr_t driver_get_eof(const H5FD_t* file, H5FD_mem_t) { return driver_file(file).Info.Size; }

herr_t driver_read(H5FD_t* file, H5FD_mem_t type, hid_t, haddr_t address, std::size_t size, void* buffer)
{
    const DriverInfo& info = driver_file(file).Info;
    const bool inside = address <= info.Size && size <= info.Size - address;
    if (type == H5FD_MEM_DRAW && info.Raw != nullptr) {
        RawRead& raw = *info.Raw;
        raw.Begin = address;
        raw.Size = size;
        raw.Read = true;
        raw.Outside = !inside;
        raw.TooLarge = raw.Room > 0 && size > raw.Room;
        if (raw.Outside || raw.TooLarge) return -1;
    }
    if (type == H5FD_MEM_DRAW && !inside) return -1;
    const std::size_t have = address < info.Size ? std::min<std::size_t>(size, info.Size - address) : 0;
    if (have > 0) std::memcpy(buffer, info.Bytes + address, have);
    if (have < size) std::memset(static_cast<unsigned char*>(buffer) + have, 0, size - have);
    return 0;
}

herr_t driver_write(H5FD_t*, H5FD_mem_t, hid_t, haddr_t, std::size_t, const void*) { return -1; }

const H5FD_class_t kDriver = {
    "hesk_chunk_check", kDriverMaxAddress, H5F_CLOSE_WEAK,
    nullptr, nullptr, nullptr, nullptr,              // terminate, superblock driver information
    sizeof(DriverInfo), nullptr, nullptr, nullptr,   // the access list's information, copied as it is
    0, nullptr, nullptr,                             // no transfer information
    driver_open, driver_close, driver_compare, driver_query,
    nullptr, nullptr, nullptr,                       // type map, allocation
    driver_get_eoa, driver_set_eoa, driver_get_eof,
    nullptr, driver_read, driver_write,
    nullptr, nullptr, nullptr, nullptr,              // flush, truncate, locks
    H5FD_FLMAP_DICHOTOMY};

// The driver, registered for the life of one check.
class Driver {
public:
    Driver() : id_(H5FDregister(&kDriver)) {}
    ~Driver()
    {
        if (id_ >= 0) H5FDunregister(id_);
    }
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;
    hid_t id() const { return id_; }

private:
    hid_t id_;
};

// The check of the HDF5 file whose bytes are these, named Name.
std::string bytes_fault(std::span<const unsigned char> bytes, const std::string& name, const RecordsCounted& counted)
{
    const Driver driver;
    Walk walk(name, bytes.size());
    const DriverInfo info{bytes.data(), bytes.size(), &walk.Raw};
    const std::string unopened = "the HDF5 library cannot open " + name + " to check its chunks";
    const Handle access(H5Pcreate(H5P_FILE_ACCESS), H5Pclose);
    if (driver.id() < 0 || !access.valid() || H5Pset_driver(access.get(), driver.id(), &info) < 0) return unopened;
    const Handle file(H5Fopen(name.c_str(), H5F_ACC_RDONLY, access.get()), H5Fclose);
    if (!file.valid()) return unopened;
    return file_fault(file.get(), walk, counted);
}

// A file's bytes mapped into memory for the check, or, where it cannot be mapped, read.
class FileImage {
public:
    // The file open on fd (left open).
    explicit FileImage(int fd)
    {
        struct stat st {};
        if (::fstat(fd, &st) != 0 || st.st_size <= 0) return;
        size_ = static_cast<std::size_t>(st.st_size);
        mapped_ = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapped_ == MAP_FAILED) {
            read_.resize(size_);
            std::size_t done = 0;
            while (done < size_) {
                const ssize_t n = ::pread(fd, read_.data() + done, size_ - done, static_cast<off_t>(done));
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
            if (done < size_) size_ = 0;
        }
    }
    ~FileImage()
    {
        if (mapped_ != MAP_FAILED) ::munmap(mapped_, size_);
    }
    FileImage(const FileImage&) = delete;
    FileImage& operator=(const FileImage&) = delete;
    // Empty when the file could not be read.
    std::span<const unsigned char> bytes() const
    {
        if (size_ == 0) return {};
        if (mapped_ != MAP_FAILED) return {static_cast<const unsigned char*>(mapped_), size_};
        return {read_.data(), size_};
    }

private:
    std::size_t size_ = 0;
    void* mapped_ = MAP_FAILED;
    std::vector<unsigned char> read_;
};

}  // namespace

std::string file_chunk_fault(const std::string& Path, const RecordsCounted& Counted)
{
    // As an input (without waiting, a regular file alone); a name that cannot be opened
    // so is left to the library.
    std::string why;
    const hesk::bin::OwnedFd fd(hesk::bin::open_input(Path, why));
    if (fd.get() < 0) return {};
    return fd_chunk_fault(fd.get(), Path, Counted);
}

std::string fd_chunk_fault(int Fd, const std::string& Name, const RecordsCounted& Counted)
{
    const FileImage image(Fd);
    struct stat st {};
    if (image.bytes().empty())
        return ::fstat(Fd, &st) == 0 && st.st_size == 0 ? std::string() : "cannot read " + Name + " to check its chunks";
    return memory_chunk_fault(image.bytes(), Name, Counted);
}

std::string memory_chunk_fault(std::span<const std::uint8_t> Bytes, const std::string& Name,
                               const RecordsCounted& Counted)
{
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    // The library looks for its signature at byte 0, 512, 1024, 2048, ...
    static constexpr unsigned char kSignature[8] = {0x89, 'H', 'D', 'F', '\r', '\n', 0x1a, '\n'};
    bool hdf5 = false;
    for (std::size_t at = 0; !hdf5 && at + sizeof kSignature <= Bytes.size(); at = at == 0 ? 512 : 2 * at)
        hdf5 = std::equal(std::begin(kSignature), std::end(kSignature),
                          Bytes.begin() + static_cast<std::ptrdiff_t>(at));
    if (!hdf5) return {};
    return bytes_fault(Bytes, Name, Counted);
}

}  // namespace HeskChunkCheck
