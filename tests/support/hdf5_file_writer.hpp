// netCDF-4 files written with the HDF5 library's own interface, as writers other than
// netCDF make them: pipelines and chunk options netCDF never writes (zlib twice, zlib
// before shuffle, n-bit, scale-offset, partial edge chunks stored without the filters),
// the file format of HDF5 1.10, a user block. netCDF reads such files: the dimensions
// are the dimension scales as HDF5's convention lays them down (on each scale a "CLASS"
// attribute "DIMENSION_SCALE" and a "NAME", on each variable a "DIMENSION_LIST" of object
// references, one per dimension), and the file tracks the creation order of its links
// and attributes as netCDF's own files do.
//
// Every call returns false where the library refuses it; the writer closes what it
// opened when it goes.
#pragma once

#include <hdf5.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace hdf5_files {

// A filter of a pipeline, in the order applied. Nbit takes the precision of the file
// type the dataset is made with; ScaleOffset is the integer form, its bits found by the
// library from the values; ScaleOffsetReal the form for reals, two decimal digits kept.
enum class Filter { Deflate, Shuffle, Fletcher32, Nbit, ScaleOffset, ScaleOffsetReal };

// How a dataset is stored: contiguous (no chunk dimensions) or in chunks, through a
// pipeline, and with partial edge chunks stored without the filters.
struct Storage {
    std::vector<hsize_t> Chunk;  // empty: contiguous
    std::vector<Filter> Pipeline;
    bool PartialUnfiltered = false;  // H5D_CHUNK_DONT_FILTER_PARTIAL_CHUNKS (the 1.10 format)
    unsigned Level = 1;              // zlib's level
};

struct FileOptions {
    bool Format110 = false;  // the file format of HDF5 1.10 (required for PartialUnfiltered)
    hsize_t UserBlock = 0;   // bytes before the HDF5 file proper (0, or a power of 2 from 512)
};

class Writer {
public:
    explicit Writer(const std::string& path, const FileOptions& options = {})
    {
        const hid_t creation = H5Pcreate(H5P_FILE_CREATE), access = H5Pcreate(H5P_FILE_ACCESS);
        ok_ = creation >= 0 && access >= 0 &&
              H5Pset_link_creation_order(creation, H5P_CRT_ORDER_TRACKED | H5P_CRT_ORDER_INDEXED) >= 0 &&
              H5Pset_attr_creation_order(creation, H5P_CRT_ORDER_TRACKED | H5P_CRT_ORDER_INDEXED) >= 0 &&
              (options.UserBlock == 0 || H5Pset_userblock(creation, options.UserBlock) >= 0) &&
              (!options.Format110 || H5Pset_libver_bounds(access, H5F_LIBVER_V110, H5F_LIBVER_V110) >= 0);
        if (ok_) file_ = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, creation, access);
        ok_ = ok_ && file_ >= 0;
        if (creation >= 0) H5Pclose(creation);
        if (access >= 0) H5Pclose(access);
    }
    ~Writer() { close(); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    bool ok() const { return ok_; }

    // A dataset of file_type with the given extent, stored so, its values written from
    // values (of memory_type) where given.
    bool dataset(const std::string& name, hid_t file_type, std::initializer_list<hsize_t> dims, const Storage& storage,
                 hid_t memory_type = -1, const void* values = nullptr)
    {
        if (!ok_) return false;
        const std::vector<hsize_t> extent(dims);
        const hid_t space = H5Screate_simple(static_cast<int>(extent.size()), extent.data(), nullptr);
        const hid_t plist = H5Pcreate(H5P_DATASET_CREATE);
        bool good = space >= 0 && plist >= 0 &&
                    H5Pset_attr_creation_order(plist, H5P_CRT_ORDER_TRACKED | H5P_CRT_ORDER_INDEXED) >= 0;
        if (good && !storage.Chunk.empty()) {
            good = H5Pset_chunk(plist, static_cast<int>(storage.Chunk.size()), storage.Chunk.data()) >= 0 &&
                   (!storage.PartialUnfiltered || H5Pset_chunk_opts(plist, H5D_CHUNK_DONT_FILTER_PARTIAL_CHUNKS) >= 0);
            for (const Filter f : storage.Pipeline) {
                switch (f) {
                case Filter::Deflate: good = good && H5Pset_deflate(plist, storage.Level) >= 0; break;
                case Filter::Shuffle: good = good && H5Pset_shuffle(plist) >= 0; break;
                case Filter::Fletcher32: good = good && H5Pset_fletcher32(plist) >= 0; break;
                case Filter::Nbit: good = good && H5Pset_nbit(plist) >= 0; break;
                case Filter::ScaleOffset:
                    good = good && H5Pset_scaleoffset(plist, H5Z_SO_INT, H5Z_SO_INT_MINBITS_DEFAULT) >= 0;
                    break;
                case Filter::ScaleOffsetReal:
                    good = good && H5Pset_scaleoffset(plist, H5Z_SO_FLOAT_DSCALE, 2) >= 0;
                    break;
                }
            }
        }
        const hid_t set = good ? H5Dcreate2(file_, name.c_str(), file_type, space, H5P_DEFAULT, plist, H5P_DEFAULT) : -1;
        good = set >= 0 && (values == nullptr || H5Dwrite(set, memory_type, H5S_ALL, H5S_ALL, H5P_DEFAULT, values) >= 0);
        if (set >= 0) H5Dclose(set);
        if (plist >= 0) H5Pclose(plist);
        if (space >= 0) H5Sclose(space);
        ok_ = good;
        return good;
    }

    // The rows [first, first + rows) of the dataset (its slowest dimension; a 2-D dataset
    // of columns values a row) written from values (of memory_type).
    bool rows(const std::string& name, hid_t memory_type, hsize_t first, hsize_t rows, hsize_t columns,
              const void* values)
    {
        return ok_ = ok_ && on_dataset(name, [&](hid_t set) {
                         const hsize_t start[2] = {first, 0}, count[2] = {rows, columns};
                         const hid_t file_space = H5Dget_space(set);
                         const hid_t memory_space = H5Screate_simple(2, count, nullptr);
                         const bool good =
                             file_space >= 0 && memory_space >= 0 &&
                             H5Sselect_hyperslab(file_space, H5S_SELECT_SET, start, nullptr, count, nullptr) >= 0 &&
                             H5Dwrite(set, memory_type, memory_space, file_space, H5P_DEFAULT, values) >= 0;
                         if (memory_space >= 0) H5Sclose(memory_space);
                         if (file_space >= 0) H5Sclose(file_space);
                         return good;
                     });
    }

    // The dataset made a dimension scale of its own name.
    bool scale(const std::string& name)
    {
        return ok_ = ok_ && on_dataset(name, [&](hid_t set) {
                         return text_attribute(set, "CLASS", "DIMENSION_SCALE") && text_attribute(set, "NAME", name);
                     });
    }

    // The variable's dimensions, slowest first, given by these scales.
    bool attach(const std::string& variable, std::initializer_list<std::string> scales)
    {
        std::vector<hobj_ref_t> refs(scales.size());
        std::vector<hvl_t> list(scales.size());
        std::size_t d = 0;
        for (const std::string& s : scales) {
            ok_ = ok_ && H5Rcreate(&refs[d], file_, s.c_str(), H5R_OBJECT, -1) >= 0;
            list[d] = {1, &refs[d]};
            ++d;
        }
        return ok_ = ok_ && on_dataset(variable, [&](hid_t set) {
                         const hsize_t rank = list.size();
                         const hid_t type = H5Tvlen_create(H5T_STD_REF_OBJ);
                         const hid_t space = H5Screate_simple(1, &rank, nullptr);
                         const hid_t at = type >= 0 && space >= 0
                                              ? H5Acreate2(set, "DIMENSION_LIST", type, space, H5P_DEFAULT, H5P_DEFAULT)
                                              : -1;
                         const bool good = at >= 0 && H5Awrite(at, type, list.data()) >= 0;
                         if (at >= 0) H5Aclose(at);
                         if (space >= 0) H5Sclose(space);
                         if (type >= 0) H5Tclose(type);
                         return good;
                     });
    }

    // A global attribute of one 32-bit real.
    bool global_float(const std::string& name, float value)
    {
        if (!ok_) return false;
        const hid_t space = H5Screate(H5S_SCALAR);
        const hid_t at = space >= 0 ? H5Acreate2(file_, name.c_str(), H5T_IEEE_F32LE, space, H5P_DEFAULT, H5P_DEFAULT)
                                    : -1;
        ok_ = at >= 0 && H5Awrite(at, H5T_NATIVE_FLOAT, &value) >= 0;
        if (at >= 0) H5Aclose(at);
        if (space >= 0) H5Sclose(space);
        return ok_;
    }

    // Closes the file; false where anything failed.
    bool close()
    {
        if (file_ >= 0) ok_ = H5Fclose(file_) >= 0 && ok_;
        file_ = -1;
        return ok_;
    }

private:
    template <typename Use>
    bool on_dataset(const std::string& name, Use use)
    {
        const hid_t set = H5Dopen2(file_, name.c_str(), H5P_DEFAULT);
        const bool good = set >= 0 && use(set);
        if (set >= 0) H5Dclose(set);
        return good;
    }

    static bool text_attribute(hid_t set, const char* name, const std::string& text)
    {
        const hid_t type = H5Tcopy(H5T_C_S1);
        const hid_t space = H5Screate(H5S_SCALAR);
        bool good = type >= 0 && space >= 0 && H5Tset_size(type, text.size() + 1) >= 0 &&
                    H5Tset_strpad(type, H5T_STR_NULLTERM) >= 0;
        const hid_t at = good ? H5Acreate2(set, name, type, space, H5P_DEFAULT, H5P_DEFAULT) : -1;
        good = at >= 0 && H5Awrite(at, type, text.c_str()) >= 0;
        if (at >= 0) H5Aclose(at);
        if (space >= 0) H5Sclose(space);
        if (type >= 0) H5Tclose(type);
        return good;
    }

    hid_t file_ = -1;
    bool ok_ = false;
};

// A land mask as the readers take it (the axes "lat" and "lon" as 32-bit reals and
// dimension scales, the bytes "dst" (lat, lon), the four global attributes of its
// extent), each variable stored as given; the grid's file type keeps DstPrecision bits of
// each byte (0: all 8).
struct MaskLayout {
    FileOptions File;
    Storage Lat, Lon, Dst;
    std::size_t DstPrecision = 0;
};

// The grid's rows given a slab at a time: rows [first, first + count) into out (count x
// the longitudes).
using MaskRows = std::function<void(std::size_t first, std::size_t count, std::int8_t* out)>;

// The mask with its grid written a slab of slab rows at a time, so that no more than a
// slab of it is held.
inline bool write_mask(const std::string& path, const std::vector<float>& lat, const std::vector<float>& lon,
                       const MaskRows& grid, std::size_t slab, const MaskLayout& layout)
{
    Writer w(path, layout.File);
    w.dataset("lat", H5T_IEEE_F32LE, {lat.size()}, layout.Lat, H5T_NATIVE_FLOAT, lat.data());
    w.dataset("lon", H5T_IEEE_F32LE, {lon.size()}, layout.Lon, H5T_NATIVE_FLOAT, lon.data());
    const hid_t type = H5Tcopy(H5T_STD_I8LE);
    const bool typed = type >= 0 && (layout.DstPrecision == 0 || H5Tset_precision(type, layout.DstPrecision) >= 0);
    if (typed) w.dataset("dst", type, {lat.size(), lon.size()}, layout.Dst);
    if (type >= 0) H5Tclose(type);
    std::vector<std::int8_t> rows;
    for (std::size_t first = 0; typed && first < lat.size(); first += slab) {
        const std::size_t count = std::min(slab, lat.size() - first);
        rows.resize(count * lon.size());
        grid(first, count, rows.data());
        w.rows("dst", H5T_NATIVE_INT8, first, count, lon.size(), rows.data());
    }
    w.scale("lat");
    w.scale("lon");
    w.attach("dst", {"lat", "lon"});
    const float west = lon.front(), east = lon.back();
    const float south = lat.front() < lat.back() ? lat.front() : lat.back();
    const float north = lat.front() < lat.back() ? lat.back() : lat.front();
    w.global_float("westernmost_longitude", west);
    w.global_float("easternmost_longitude", east);
    w.global_float("southernmost_latitude", south);
    w.global_float("northernmost_latitude", north);
    return w.close() && typed;
}

inline bool write_mask(const std::string& path, const std::vector<float>& lat, const std::vector<float>& lon,
                       const std::vector<std::int8_t>& dst, const MaskLayout& layout)
{
    const MaskRows all = [&](std::size_t first, std::size_t count, std::int8_t* out) {
        std::copy_n(dst.begin() + static_cast<std::ptrdiff_t>(first * lon.size()), count * lon.size(), out);
    };
    return write_mask(path, lat, lon, all, std::max<std::size_t>(lat.size(), 1), layout);
}

}  // namespace hdf5_files
