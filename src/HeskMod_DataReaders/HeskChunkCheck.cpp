#include "HeskMod_DataReaders/HeskChunkCheck.hpp"

#include <hdf5.h>

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <iterator>
#include <string_view>
#include <vector>

namespace HeskChunkCheck {
namespace {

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

// The walk over the file's objects.
struct Walk {
    const std::string& Name;          // the file, as the refusal names it
    std::uint64_t FileBytes = 0;      // no chunk can hold more
    std::vector<unsigned char> Chunk; // the stored bytes of one chunk (grown to the largest)
    std::string Fault;                // the first refusal; empty while every record is sound
};

// "(0, 360)": a chunk's first element, slowest dimension first.
std::string offset_text(const std::vector<hsize_t>& offset)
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

// The first damaged chunk record of the dataset; empty when it has none.
std::string dataset_fault(hid_t dataset, const std::string& variable, Walk& walk)
{
    const std::string unreadable =
        "the HDF5 library cannot read the chunk layout of variable " + variable + " in " + walk.Name;
    const Handle plist(H5Dget_create_plist(dataset), H5Pclose);
    if (!plist.valid()) return unreadable;
    const H5D_layout_t layout = H5Pget_layout(plist.get());
    if (layout < 0) return unreadable;
    if (layout != H5D_CHUNKED) return {};
    const int filters = H5Pget_nfilters(plist.get());
    if (filters < 0 || filters > H5Z_MAX_NFILTERS) return unreadable;
    if (filters == 0) return {};
    // The mask's bits of the pipeline's filters, and those of its Fletcher-32 checksums
    // (each adds 4 bytes to a chunk it is applied to).
    const std::uint64_t pipeline = (std::uint64_t{1} << filters) - 1;
    std::uint64_t checksums = 0;
    for (int f = 0; f < filters; ++f) {
        unsigned flags = 0, config = 0;
        std::size_t values = 0;
        const H5Z_filter_t id = H5Pget_filter2(plist.get(), static_cast<unsigned>(f), &flags, &values, nullptr, 0,
                                               nullptr, &config);
        if (id < 0) return unreadable;
        if (id == H5Z_FILTER_FLETCHER32) checksums |= std::uint64_t{1} << f;
    }

    const Handle type(H5Dget_type(dataset), H5Tclose);
    if (!type.valid()) return unreadable;
    const htri_t variable_string = H5Tis_variable_str(type.get());
    const htri_t variable_length = H5Tdetect_class(type.get(), H5T_VLEN);
    if (variable_string < 0 || variable_length < 0) return unreadable;
    if (variable_string > 0 || variable_length > 0) return {};
    const std::size_t type_bytes = H5Tget_size(type.get());

    const Handle space(H5Dget_space(dataset), H5Sclose);
    if (!space.valid()) return unreadable;
    const int rank = H5Sget_simple_extent_ndims(space.get());
    if (rank < 1 || rank > H5S_MAX_RANK) return unreadable;
    std::vector<hsize_t> dims(static_cast<std::size_t>(rank)), chunk(static_cast<std::size_t>(rank));
    if (H5Sget_simple_extent_dims(space.get(), dims.data(), nullptr) != rank ||
        H5Pget_chunk(plist.get(), rank, chunk.data()) != rank || type_bytes == 0)
        return unreadable;
    // The raw size of a chunk; the library keeps it within 4 GB, so a product that
    // overflows is no chunk of a file it wrote.
    std::uint64_t raw = type_bytes;
    for (const hsize_t c : chunk) {
        if (c == 0 || raw > UINT64_MAX / c) return unreadable;
        raw *= c;
    }
    for (const hsize_t d : dims)
        if (d == 0) return {};  // no element, no chunk

    // Every chunk of the grid, the last dimension fastest (the index's own order).
    std::vector<hsize_t> offset(static_cast<std::size_t>(rank), 0);
    const auto damaged = [&](const std::string& what) {
        return "damaged chunk record in " + walk.Name + ": the chunk of variable " + variable + " at " +
               offset_text(offset) + " " + what;
    };
    for (;;) {
        hsize_t stored = 0;
        if (H5Dget_chunk_storage_size(dataset, offset.data(), &stored) < 0) {
            if (!never_written()) return damaged("cannot be found in its index");
            stored = 0;
        }
        if (stored > 0) {
            if (stored > walk.FileBytes)
                return damaged("states " + std::to_string(stored) + " bytes, more than the file's " +
                               std::to_string(walk.FileBytes));
            if (walk.Chunk.size() < stored) walk.Chunk.resize(stored);
            std::uint32_t mask = 0;
            if (H5Dread_chunk(dataset, H5P_DEFAULT, offset.data(), &mask, walk.Chunk.data()) < 0)
                return damaged("(" + std::to_string(stored) + " bytes) cannot be read");
            const std::uint64_t skipped = mask & pipeline;
            if (skipped != 0) {
                const std::uint64_t expected =
                    raw + 4 * static_cast<std::uint64_t>(std::popcount(checksums & ~skipped));
                if (stored != expected)
                    return damaged("is marked as stored with filters skipped (filter mask " + std::to_string(mask) +
                                   ") but holds " + std::to_string(stored) + " bytes, not " + std::to_string(expected));
            }
        }
        int d = rank - 1;
        for (; d >= 0; --d) {
            const auto i = static_cast<std::size_t>(d);
            if (dims[i] - offset[i] > chunk[i]) {
                offset[i] += chunk[i];
                break;
            }
            offset[i] = 0;
        }
        if (d < 0) return {};
    }
}

// The visit of one object: a dataset is checked; the first fault ends the visit.
herr_t visit_object(hid_t root, const char* path, const H5O_info_t* info, void* data)
{
    auto& walk = *static_cast<Walk*>(data);
    if (info->type != H5O_TYPE_DATASET) return 0;
    const std::string variable = variable_name(path);
    const Handle dataset(H5Dopen2(root, path, H5P_DEFAULT), H5Dclose);
    walk.Fault = dataset.valid() ? dataset_fault(dataset.get(), variable, walk)
                                 : "the HDF5 library cannot open variable " + variable + " in " + walk.Name +
                                       " to check its chunks";
    return walk.Fault.empty() ? 0 : 1;
}

// Every object of the open file once (the library's visit follows hard links only and
// skips an object reached again).
std::string file_fault(hid_t file, Walk& walk)
{
    if (H5Ovisit2(file, H5_INDEX_NAME, H5_ITER_INC, visit_object, &walk, H5O_INFO_BASIC) < 0 && walk.Fault.empty())
        return "the HDF5 library cannot list the variables of " + walk.Name + " to check their chunks";
    return walk.Fault;
}

}  // namespace

std::string file_chunk_fault(const std::string& Path)
{
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    if (H5Fis_hdf5(Path.c_str()) <= 0) return {};
    struct stat st {};
    if (::stat(Path.c_str(), &st) != 0) return "cannot find the size of " + Path + " to check its chunks";
    const Handle file(H5Fopen(Path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose);
    if (!file.valid()) return "the HDF5 library cannot open " + Path + " to check its chunks";
    Walk walk{Path, static_cast<std::uint64_t>(st.st_size), {}, {}};
    return file_fault(file.get(), walk);
}

std::string memory_chunk_fault(std::span<const std::uint8_t> Bytes, const std::string& Name)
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
    Walk walk{Name, Bytes.size(), {}, {}};
    return file_fault(file.get(), walk);
}

}  // namespace HeskChunkCheck
