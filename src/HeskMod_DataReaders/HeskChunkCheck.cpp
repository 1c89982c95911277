#include "HeskMod_DataReaders/HeskChunkCheck.hpp"

#include <hdf5.h>
#include <zlib.h>

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <iterator>
#include <string_view>
#include <vector>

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
    // through a window and are dropped. Bytes after the stream's end are ignored. Error
    // receives zlib's text when in holds no whole stream.
    std::uint64_t expand(std::span<const unsigned char> in, std::uint64_t limit, std::vector<unsigned char>* keep,
                         std::string& error)
    {
        error.clear();
        const int started = ready_ ? inflateReset(&stream_) : inflateInit(&stream_);
        if (started != Z_OK) {
            error = "zlib cannot start (status " + std::to_string(started) + ")";
            return 0;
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
            produced += room - stream_.avail_out;
            if (status == Z_STREAM_END || produced == cap) break;
            if (status == Z_OK) continue;
            if (status == Z_BUF_ERROR && stream_.avail_in == 0 && fed == in.size()) {
                error = "the stream ends before its end mark";
            } else {
                error = stream_.msg != nullptr ? std::string(stream_.msg) : "status " + std::to_string(status);
            }
            return produced;
        }
        if (keep != nullptr) keep->resize(static_cast<std::size_t>(produced));
        return produced;
    }

private:
    z_stream stream_{};
    bool ready_ = false;
    std::vector<unsigned char> window_;
};

// What the check needs to know of a chunked dataset.
struct Shape {
    std::string Path;                   // below the root group
    std::string Variable;               // as netCDF names it
    std::vector<H5Z_filter_t> Filters;  // the pipeline, the first applied first
    std::uint64_t Raw = 0;              // a chunk's bytes of values; 0: not known (variable-length type)
    std::vector<hsize_t> Dims, Chunk;
    hsize_t Records = 0;                // the records of its chunk index
};

// Whether the chunks of the dataset are checked through its filters: it has some, and a
// chunk's raw size is known. Otherwise only its records are counted and placed.
bool filtered(const Shape& s) { return !s.Filters.empty() && s.Raw > 0; }

// The walk over the file's chunked datasets.
struct Walk {
    Walk(const std::string& name, std::uint64_t file_bytes) : Name(name), FileBytes(file_bytes) {}

    const std::string& Name;                  // the file, as the refusal names it
    std::uint64_t FileBytes = 0;              // no chunk can hold more
    std::vector<std::string> Datasets;        // every dataset's path, as the visit found them
    std::vector<unsigned char> Chunk;         // the stored bytes of one chunk (grown to the largest)
    std::vector<unsigned char> Expanded[2];   // inflated bytes that zlib applied before must read again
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
// HDF5 1.10 reports such a chunk of a dataset with chunks written as this error, where
// later versions give its stored size as 0.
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

// The places of the dataset's chunk grid, at most UINT64_MAX.
std::uint64_t grid_places(const Shape& s)
{
    std::uint64_t places = 1;
    for (std::size_t d = 0; d < s.Dims.size(); ++d) {
        const std::uint64_t along = s.Dims[d] / s.Chunk[d] + (s.Dims[d] % s.Chunk[d] != 0 ? 1 : 0);
        if (along != 0 && places > UINT64_MAX / along) return UINT64_MAX;
        places *= along;
    }
    return places;
}

// The dataset's shape, when it is chunked; Shape::Path empty when it is not (or holds
// no element). The fault when the library cannot give it.
std::string describe(hid_t dataset, const std::string& path, const std::string& name, Shape& shape)
{
    const std::string variable = variable_name(path);
    const std::string unreadable =
        "the HDF5 library cannot read the chunk layout of variable " + variable + " in " + name;
    const Handle plist(H5Dget_create_plist(dataset), H5Pclose);
    if (!plist.valid()) return unreadable;
    const H5D_layout_t layout = H5Pget_layout(plist.get());
    if (layout < 0) return unreadable;
    if (layout != H5D_CHUNKED) return {};
    const int filters = H5Pget_nfilters(plist.get());
    if (filters < 0 || filters > H5Z_MAX_NFILTERS) return unreadable;
    Shape s;
    for (int f = 0; f < filters; ++f) {
        unsigned flags = 0, config = 0;
        std::size_t values = 0;
        const H5Z_filter_t id = H5Pget_filter2(plist.get(), static_cast<unsigned>(f), &flags, &values, nullptr, 0,
                                               nullptr, &config);
        if (id < 0) return unreadable;
        s.Filters.push_back(id);
    }

    const Handle type(H5Dget_type(dataset), H5Tclose);
    if (!type.valid()) return unreadable;
    const htri_t variable_string = H5Tis_variable_str(type.get());
    const htri_t variable_length = H5Tdetect_class(type.get(), H5T_VLEN);
    if (variable_string < 0 || variable_length < 0) return unreadable;
    const std::size_t type_bytes = variable_string > 0 || variable_length > 0 ? 0 : H5Tget_size(type.get());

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
    if (std::find(s.Dims.begin(), s.Dims.end(), hsize_t{0}) != s.Dims.end()) return {};  // no element, no chunk
    if (H5Dget_num_chunks(dataset, space.get(), &s.Records) < 0)
        return "the HDF5 library cannot count the chunk records of variable " + variable + " in " + name;
    s.Path = path;
    s.Variable = variable;
    shape = std::move(s);
    return {};
}

// The first fault of the chunk stored at offset with that stored size: its bytes and
// filter mask read, the pipeline walked back over them.
std::string chunk_fault(hid_t dataset, const Shape& s, std::span<const hsize_t> offset, hsize_t stored, Walk& walk)
{
    const auto damaged = [&](const std::string& what) {
        return "damaged chunk record in " + walk.Name + ": the chunk of variable " + s.Variable + " at " +
               offset_text(offset) + " " + what;
    };
    if (stored > walk.FileBytes)
        return damaged("states " + std::to_string(stored) + " bytes, more than the file's " +
                       std::to_string(walk.FileBytes));
    if (walk.Chunk.size() < stored) walk.Chunk.resize(static_cast<std::size_t>(stored));
    std::uint32_t mask = 0;
    if (H5Dread_chunk(dataset, H5P_DEFAULT, offset.data(), &mask, walk.Chunk.data()) < 0)
        return damaged("(" + std::to_string(stored) + " bytes) cannot be read");
    const std::size_t filters = s.Filters.size();
    const std::uint64_t pipeline = (std::uint64_t{1} << filters) - 1;
    const auto held = [&] { return "holds " + std::to_string(stored) + " bytes (filter mask " + std::to_string(mask) + ")"; };
    if ((mask & ~pipeline) != 0)
        return damaged("has filter mask " + std::to_string(mask) + ", which marks as skipped filters beyond the " +
                       "variable's " + std::to_string(filters));
    const auto applied = [&](std::size_t f) { return (mask & (std::uint64_t{1} << f)) == 0; };
    // need[f]: the bytes the chunk had before filter f was applied, which undoing it must
    // give: the raw size plus 4 for each Fletcher-32 checksum applied before it; unknown
    // (0) after a filter this check cannot undo.
    std::uint64_t need[H5Z_MAX_NFILTERS + 1] = {};
    need[0] = s.Raw;
    for (std::size_t f = 0; f < filters; ++f) {
        const H5Z_filter_t id = s.Filters[f];
        const bool sized = id == H5Z_FILTER_FLETCHER32 || id == H5Z_FILTER_SHUFFLE || id == H5Z_FILTER_DEFLATE;
        need[f + 1] = need[f] == 0 || (applied(f) && !sized) ? 0
                                                             : need[f] + (applied(f) && id == H5Z_FILTER_FLETCHER32 ? 4 : 0);
    }

    // The bytes as far as the filters are undone: their count, and where they lie while a
    // filter still to be undone reads them (null once only their count matters).
    std::uint64_t size = stored;
    const unsigned char* data = walk.Chunk.data();
    int next_buffer = 0;
    for (std::size_t f = filters; f-- > 0;) {
        if (!applied(f)) continue;
        switch (s.Filters[f]) {
        case H5Z_FILTER_FLETCHER32:
            if (size < 4) return damaged(held() + ", too few for its Fletcher-32 checksum");
            size -= 4;
            break;
        case H5Z_FILTER_SHUFFLE:
            break;
        case H5Z_FILTER_DEFLATE: {
            if (need[f] == 0) return {};  // a filter applied before zlib cannot be undone here
            bool kept = false;  // whether zlib is applied again before: it reads these bytes
            for (std::size_t g = 0; g < f; ++g) kept = kept || (applied(g) && s.Filters[g] == H5Z_FILTER_DEFLATE);
            std::vector<unsigned char>* keep = kept ? &walk.Expanded[next_buffer] : nullptr;
            std::string error;
            const std::uint64_t expanded =
                walk.Zlib.expand({data, static_cast<std::size_t>(size)}, need[f], keep, error);
            if (!error.empty()) return damaged(held() + " with no whole zlib stream (" + error + ")");
            if (expanded != need[f])
                return damaged(held() + " whose zlib stream inflates to " +
                               (expanded > need[f] ? "more than " + std::to_string(need[f]) + " bytes"
                                                   : std::to_string(expanded) + " bytes, not " +
                                                         std::to_string(need[f])));
            size = expanded;
            data = keep != nullptr ? keep->data() : nullptr;
            next_buffer = 1 - next_buffer;
            break;
        }
        default:
            return {};  // a filter this check cannot undo: the chunk is taken as sound
        }
    }
    if (size != s.Raw)
        return damaged(held() + ", which give " + std::to_string(size) +
                       " bytes with its filters undone, not the chunk's " + std::to_string(s.Raw));
    return {};
}

// The dataset's chunks, every place of its grid looked up by its coordinates (the last
// dimension fastest, the index's own order); more records than chunks found is a record
// that cannot be found.
std::string grid_walk(hid_t dataset, const Shape& s, Walk& walk)
{
    const std::size_t rank = s.Dims.size();
    std::vector<hsize_t> offset(rank, 0);
    hsize_t found = 0;
    for (;;) {
        hsize_t stored = 0;
        if (H5Dget_chunk_storage_size(dataset, offset.data(), &stored) < 0) {
            if (!never_written())
                return "damaged chunk record in " + walk.Name + ": the chunk of variable " + s.Variable + " at " +
                       offset_text(offset) + " cannot be found in its index";
            stored = 0;
        }
        if (stored > 0) {
            ++found;
            if (filtered(s)) {
                if (std::string fault = chunk_fault(dataset, s, offset, stored, walk); !fault.empty()) return fault;
            }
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
    if (s.Records > found)
        return "damaged chunk index in " + walk.Name + ": variable " + s.Variable + " has " +
               std::to_string(s.Records) + " chunk records, but only " + std::to_string(found) +
               " of its chunks can be found by their place";
    return {};
}

// The dataset's chunks taken by their record's number in the index: each record's place
// must lie inside the extent, unlike any other record's, and lead back to a chunk.
std::string index_walk(hid_t dataset, hid_t space, const Shape& s, Walk& walk)
{
    const std::size_t rank = s.Dims.size();
    const std::string index = "damaged chunk index in " + walk.Name + ": ";
    std::vector<hsize_t> places;  // every record's offset, rank values each
    std::vector<hsize_t> offset(rank, 0);
    for (hsize_t r = 0; r < s.Records; ++r) {
        unsigned mask = 0;
        haddr_t address = 0;
        hsize_t size = 0;
        const std::string record = "record " + std::to_string(r + 1) + " of the " + std::to_string(s.Records) +
                                   " of variable " + s.Variable;
        if (H5Dget_chunk_info(dataset, space, r, offset.data(), &mask, &address, &size) < 0)
            return index + record + " cannot be read";
        // The library decodes a key into its place on the grid (the element offset divided
        // by the chunk's size) and gives that place times the chunk's size: every offset
        // lies on the grid, and only the extent can be wrong.
        for (std::size_t d = 0; d < rank; ++d)
            if (offset[d] >= s.Dims[d])
                return index + record + " places its chunk at " + offset_text(offset) +
                       ", outside the variable's extent " + offset_text(s.Dims);
        hsize_t stored = 0;
        if (H5Dget_chunk_storage_size(dataset, offset.data(), &stored) < 0 || stored == 0)
            return index + record + " places its chunk at " + offset_text(offset) +
                   ", where the index finds no chunk";
        if (filtered(s)) {
            if (std::string fault = chunk_fault(dataset, s, offset, stored, walk); !fault.empty()) return fault;
        }
        places.insert(places.end(), offset.begin(), offset.end());
    }
    // Two records of one place: the index finds one of them there.
    std::vector<std::size_t> order(static_cast<std::size_t>(s.Records));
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
std::string dataset_fault(hid_t dataset, const Shape& s, Walk& walk)
{
    if (s.Records == 0) return {};
    const double records = static_cast<double>(s.Records);
    const double by_index = kIndexRecordSquaredNanoseconds * records * records;
    const double by_grid = kGridPlaceNanoseconds * static_cast<double>(grid_places(s));
    if (by_grid <= by_index) return grid_walk(dataset, s, walk);
    const Handle space(H5Dget_space(dataset), H5Sclose);
    if (!space.valid())
        return "the HDF5 library cannot read the chunk layout of variable " + s.Variable + " in " + walk.Name;
    return index_walk(dataset, space.get(), s, walk);
}

// The visit of one object: a dataset's path is kept.
herr_t visit_object(hid_t, const char* path, const H5O_info_t* info, void* data)
{
    if (info->type == H5O_TYPE_DATASET) static_cast<Walk*>(data)->Datasets.emplace_back(path);
    return 0;
}

// Every dataset of the open file once (the library's visit follows hard links only and
// skips an object reached again): the chunked ones described and their records counted,
// then their chunks walked.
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
    for (const Shape& s : shapes) {
        const Handle dataset(H5Dopen2(file, s.Path.c_str(), H5P_DEFAULT), H5Dclose);
        if (!dataset.valid())
            return "the HDF5 library cannot open variable " + s.Variable + " in " + walk.Name + " to check its chunks";
        if (std::string fault = dataset_fault(dataset.get(), s, walk); !fault.empty()) return fault;
    }
    return {};
}

}  // namespace

std::string file_chunk_fault(const std::string& Path, const RecordsCounted& Counted)
{
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    if (H5Fis_hdf5(Path.c_str()) <= 0) return {};
    struct stat st {};
    if (::stat(Path.c_str(), &st) != 0) return "cannot find the size of " + Path + " to check its chunks";
    // Read through the C library's buffered streams: the chunks lie one after another in
    // the file, and the library's own driver asks the system for each chunk's few bytes
    // apart (a million reads for the chunks of a fine mask, most of the check's time).
    const Handle access(H5Pcreate(H5P_FILE_ACCESS), H5Pclose);
    if (!access.valid() || H5Pset_fapl_stdio(access.get()) < 0)
        return "the HDF5 library cannot open " + Path + " to check its chunks";
    const Handle file(H5Fopen(Path.c_str(), H5F_ACC_RDONLY, access.get()), H5Fclose);
    if (!file.valid()) return "the HDF5 library cannot open " + Path + " to check its chunks";
    Walk walk(Path, static_cast<std::uint64_t>(st.st_size));
    return file_fault(file.get(), walk, Counted);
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
    // The file image is copied into the access list, and by the library again when it
    // opens it from there: the copies live in the child alone. The library refuses to
    // open an image under the name of a file that exists; no file can exist below
    // /dev/null, which is no directory.
    const Handle access(H5Pcreate(H5P_FILE_ACCESS), H5Pclose);
    if (!access.valid() || H5Pset_fapl_core(access.get(), 1 << 16, 0) < 0 ||
        H5Pset_file_image(access.get(), const_cast<std::uint8_t*>(Bytes.data()), Bytes.size()) < 0)
        return "the HDF5 library cannot open " + Name + " from memory to check its chunks";
    const Handle file(H5Fopen("/dev/null/file image", H5F_ACC_RDONLY, access.get()), H5Fclose);
    if (!file.valid()) return "the HDF5 library cannot open " + Name + " from memory to check its chunks";
    Walk walk(Name, Bytes.size());
    return file_fault(file.get(), walk, Counted);
}

}  // namespace HeskChunkCheck
