#include "VOND/VOND_Product.hpp"

#include <netcdf.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>
#include <string>
#include <type_traits>
#include <vector>

#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "HeskMod_ErrorHandler/HeskNetCDFErrorHandler.hpp"
#include "HeskMod_SystemTools/HeskImageMemory.hpp"
#include "common/HeskStringUtil.hpp"
#include "HeskMod_RTM/HeskRunSRT.hpp"
#include "common/HeskBinaryIO.hpp"
#include "common/HeskFormat.hpp"
#include "common/HeskLogLine.hpp"
#include "common/HeskProcFd.hpp"
#include "common/HeskUnits.hpp"
#include "VOND/VOND_LoadImagery.hpp"
#include "VOND/VOND_Product_Internal.hpp"

namespace VOND_Product {

using HeskErrorHandler::hesk_critical;
using HeskNetCDFErrorHandler::ncdf_handle_error;

using internal::say_items;
using internal::trim_right;

namespace {

constexpr float kMissing = -1.0E30f;
constexpr float kNoQuality = 1.0E30f;

// Cut to n characters and drop trailing blanks (a blank-padded field of n characters).
std::string fixed_field(std::string_view s, std::size_t n)
{
    if (s.size() > n) s = s.substr(0, n);
    return std::string(trim_right(s));
}

bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

template <typename A, typename... E>
void allocate_or_stop(A& a, std::string_view message, std::string_view routine, std::string_view module,
                      E... extents)
{
    if (!hesk::try_allocate(a, extents...)) hesk_critical(true, message, routine, module);
}

// A per-pixel array of the record: left unwritten (resetproduct gives every element its
// start value before the pixel loop), its pages taken in one request.
template <typename A, typename... E>
void allocate_pixel_array_or_stop(A& a, std::string_view message, std::string_view routine, std::string_view module,
                                  E... extents)
{
    if (!HeskImageMemory::try_allocate_image(a, extents...)) hesk_critical(true, message, routine, module);
}

// Give every element of an array the value v. Eight elements a step, so that the
// compiler writes them with vector stores where a one-at-a-time loop would not be; the
// array is left as a fill with v leaves it.
template <typename T, int Rank>
void fill_value(hesk::Array<T, Rank>& a, T v)
{
    T* const p = a.data();
    const std::size_t n = static_cast<std::size_t>(a.size());
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8)
        for (std::size_t k = 0; k < 8; ++k) p[i + k] = v;
    for (; i < n; ++i) p[i] = v;
}

template <typename A>
void release(A& a)
{
    if (a.allocated()) a.deallocate();
}

// ---------------------------------------------------------------------------------
// Binary product files: host byte order, no record markers.

// One product file being written. Sections of per-pixel arrays are written line by
// line; an array smaller than the section stops the run instead of being over-read.
class ProductFile {
public:
    // The file path, made in its folder as out holds it (reached now without out).
    ProductFile(const std::string& path, std::string_view routine, ProductOutput* out) : routine_(routine)
    {
        hesk::bin::OwnedFd local;
        const int folder = internal::product_folder(out, internal::folder_part(path), routine_, local, false);
        if (!out_.open(path, folder))
            hesk_critical(true, "Cannot open product file: " + out_.last_error(), routine_, kModule);
    }

    void i32(std::int32_t v) { put(&v, sizeof v); }

    template <typename T>
    void section(const hesk::Array<T, 2>& a, std::int32_t ne, std::int32_t nl, std::string_view what)
    {
        check(a.allocated() && a.size(1) >= ne && a.size(2) >= nl, what);
        if (ne <= 0) return;
        for (std::int32_t l = 1; l <= nl; ++l) put(&a(1, l), sizeof(T) * static_cast<std::size_t>(ne));
    }

    template <typename T>
    void section(const hesk::Array<T, 3>& a, std::int32_t ne, std::int32_t nl, std::int32_t nc,
                 std::string_view what)
    {
        check(a.allocated() && a.size(1) >= ne && a.size(2) >= nl && a.size(3) >= nc, what);
        if (ne <= 0) return;
        for (std::int32_t k = 1; k <= nc; ++k)
            for (std::int32_t l = 1; l <= nl; ++l) put(&a(1, l, k), sizeof(T) * static_cast<std::size_t>(ne));
    }

    // The complete file: renamed at once, replacing any older one of the same name, or,
    // with out given, kept under its temporary name for the rename of all the run's
    // products together.
    void commit(ProductOutput* out)
    {
        if (out == nullptr) {
            if (!out_.commit())
                hesk_critical(true, "Cannot complete product file: " + out_.last_error(), routine_, kModule);
            return;
        }
        hesk::bin::FinishedFile done;
        if (!out_.finish(done))
            hesk_critical(true, "Cannot complete product file: " + out_.last_error(), routine_, kModule);
        out->finished.push_back(std::move(done));
    }

private:
    void put(const void* data, std::size_t n)
    {
        if (!out_.write_bytes(data, n))
            hesk_critical(true, "Cannot write product file: " + out_.last_error(), routine_, kModule);
    }

    void check(bool ok, std::string_view what)
    {
        if (!ok) hesk_critical(true, std::string(what) + " does not cover the processed segment", routine_, kModule);
    }

    hesk::bin::HostStreamWriter out_;
    std::string routine_;
};

std::int32_t checked_channel_count(const ImageData& img, std::string_view routine)
{
    hesk_critical(img.NChan < 0 || img.NChan > HeskGlobals::Hesk_Max_Chans,
                  "Channel count " + std::to_string(img.NChan) + " outside 0 to 30", routine, kModule);
    return img.NChan;
}

const hesk::Array<float, 2>& channel_plane(const ImageData& img, std::int32_t k, std::string_view routine)
{
    const std::int32_t m = img.ChanMap(k);
    hesk_critical(m < 1 || m > HeskGlobals::Hesk_Max_Chans,
                  "Map index " + std::to_string(m) + " of channel " + std::to_string(k) + " outside 1 to 30",
                  routine, kModule);
    return img.Chan_Data(m);
}

// Sections that the DUMP and the standard file both hold, in the same order.

// Every channel's plane, in channel order.
void write_channel_planes(ProductFile& f, const ImageData& img, std::int32_t ne, std::int32_t nl, std::int32_t nc,
                          std::string_view routine)
{
    for (std::int32_t k = 1; k <= nc; ++k) {
        say_items("Writing Chan ", k, " data");
        f.section(channel_plane(img, k, routine), ne, nl, "Channel data");
    }
}

// The background brightness temperatures and their tangent linears to SST and TCWV.
void write_background_bts(ProductFile& f, const ProductData& prd, std::int32_t ne, std::int32_t nl, std::int32_t nc)
{
    say_items("Writing background BT");
    f.section(prd.BTb, ne, nl, nc, "PRD%BTb");
    say_items("Writing Tangent Linears - dBTdSST");
    f.section(prd.dBTdSST, ne, nl, nc, "PRD%dBTdSST");
    say_items("Writing Tangent Linears - dBTdTCWV");
    f.section(prd.dBTdTCWV, ne, nl, nc, "PRD%dBTdTCWV");
}

// The satellite and the solar zenith angles.
void write_zenith_angles(ProductFile& f, const ImageData& img, std::int32_t ne, std::int32_t nl)
{
    say_items("Writing sat ZA");
    f.section(img.SatZA, ne, nl, "IMG%SatZA");
    say_items("Writing sol ZA");
    f.section(img.SolZA, ne, nl, "IMG%SolZA");
}

// ---------------------------------------------------------------------------------
// netCDF product layout.

// What a variable holds where it has no value, declared so that readers mask it: the
// commonest marker as _FillValue (also what the library puts into a variable that is
// not written), a second one as missing_value.
//   latitude, longitude, sol_za  -999, 999 and -999 for a pixel of an AREA image without
//                                navigation; -1.0E30 on an orbit's lines without it
//   channels                     -1.0E30 for a sample without data; -1073741824 for a
//                                pixel of an AREA image without navigation
//   retrv_sst                    0 for a pixel skipped or rejected; -1.0E30 where a
//                                retrieval could give no SST
//   prior_sst, prior_tcwv        0 for a pixel skipped
//   pclr, pclrspec               -1.0E30 for a pixel without usable data (their 0 for a
//                                skipped pixel is also a real probability)
//   mo_cmask                     the library's fill value, kept when the image has no mask
//   the variables never written  the library's fill value
struct NcMarkers {
    bool has_fill;
    double fill;
    bool has_missing;
    double missing;
};

constexpr NcMarkers fill_only(double fill) { return {true, fill, false, 0.0}; }
constexpr NcMarkers fill_and_missing(double fill, double missing) { return {true, fill, true, missing}; }

constexpr float kNoNavigation = -1073741824.0f;
constexpr NcMarkers kNeverWritten = fill_only(NC_FILL_FLOAT);
constexpr NcMarkers kChannel = fill_and_missing(kMissing, kNoNavigation);
constexpr NcMarkers kProbability = fill_only(kMissing);
constexpr NcMarkers kPrior = fill_only(0.0);

struct NcVariable {
    char name[12];
    char label[12];  // short name in the definition's error label
    bool is_short;
    bool per_class;
    char long_name[56];
    char units[12];  // empty: no units attribute
    bool has_range;
    float lo;
    float hi;
    NcMarkers markers;
};

constexpr int kNcVariables = 23;
constexpr NcVariable kNcVar[kNcVariables] = {
    {"pdf_spec", "pdf_spec", false, true, "spectral PDF value for each class", "probability", true, 0.0f, 1.0f,
     kNeverWritten},
    {"pdf_text", "pdf_txt", false, true, "textural PDF value for each class", "probability", true, 0.0f, 1.0f,
     kNeverWritten},
    {"latitude", "lat", false, false, "image pixel latitude", "degrees", true, -90.0f, 90.0f,
     fill_and_missing(-999.0, kMissing)},
    {"longitude", "lon", false, false, "image pixel longitude", "degrees", true, 0.0f, 360.0f,
     fill_and_missing(999.0, kMissing)},
    {"retrv_sst", "retrv_sst", false, false, "retrieved sst", "K", false, 0.0f, 0.0f,
     fill_and_missing(0.0, kMissing)},
    {"bt_037", "bt_037", false, false, "3.7um brightness temperature", "K", true, 210.0f, 340.0f, kChannel},
    {"bt_108", "bt_108", false, false, "10.8um brightness temperature", "K", true, 210.0f, 340.0f, kChannel},
    {"bt_120", "bt_120", false, false, "12.0um brightness temperature", "K", true, 210.0f, 340.0f, kChannel},
    {"refl_006", "refl_006", false, false, "0.6um reflectance", "fraction", true, 0.0f, 1.0f, kChannel},
    {"refl_008", "refl_008", false, false, "0.8um reflectance", "fraction", true, 0.0f, 1.0f, kChannel},
    {"refl_016", "refl_016", false, false, "1.6um reflectance", "fraction", true, 0.0f, 1.0f, kChannel},
    {"pclr", "pclr", false, false, "probability of clear given observations", "probability", true, 0.0f, 1.0f,
     kProbability},
    {"btb_037", "btb_037", false, false, "Background 3.7um brightness temperature", "K", true, 210.0f, 340.0f,
     kNeverWritten},
    {"btb_108", "btb_108", false, false, "Background 10.8um brightness temperature", "K", true, 210.0f, 340.0f,
     kNeverWritten},
    {"btb_120", "btb_120", false, false, "Background 12.0um brightness temperature", "K", true, 210.0f, 340.0f,
     kNeverWritten},
    {"mo_cmask", "mo_cmask", true, false, "Met Office cloud mask", "", false, 0.0f, 0.0f,
     fill_only(NC_FILL_SHORT)},
    {"prior_sst", "prior_sst", false, false, "prior sst", "K", false, 0.0f, 0.0f, kPrior},
    {"prior_tcwv", "prior_tcwv", false, false, "prior tcwv", "kg/m^2", false, 0.0f, 0.0f, kPrior},
    {"pclrspec", "pclrspec", false, false, "probability of clear given observations - spectral only",
     "probability", true, 0.0f, 1.0f, kProbability},
    {"reflb_006", "reflb_006", false, false, "Background 0.6um reflectance", "fraction", true, 0.0f, 1.0f,
     kNeverWritten},
    {"reflb_008", "reflb_008", false, false, "Background 0.8um reflectance", "fraction", true, 0.0f, 1.0f,
     kNeverWritten},
    {"reflb_016", "reflb_016", false, false, "Background 1.6um reflectance", "fraction", true, 0.0f, 1.0f,
     kNeverWritten},
    {"sol_za", "sol_za", false, false, "Solar zenith angle", "degrees", true, -180.0f, 180.0f,
     fill_and_missing(-999.0, kMissing)},
};

// Places in out.var_id (definition order, from 1).
enum NcPlace : int {
    kLatitude = 3,
    kLongitude = 4,
    kRetrvSst = 5,
    kBt037 = 6,
    kBt108 = 7,
    kBt120 = 8,
    kRefl006 = 9,
    kRefl008 = 10,
    kRefl016 = 11,
    kPclr = 12,
    kMoCmask = 16,
    kPriorSst = 17,
    kPriorTcwv = 18,
    kPclrSpec = 19,
    kSolZa = 23,
};

constexpr const char* kNcTitle = "MSG-01 SEVIRI Bayesian Cloud Screen";
constexpr const char* kNcSource = "Version 1.0 of HESK cloud screening code, KORV, Tolvane, 2007";

void put_text_att(const ProductOutput& out, int varid, const char* name, const char* value, std::string_view label)
{
    ncdf_handle_error(nc_put_att_text(out.ncid, varid, name, std::char_traits<char>::length(value), value), label,
                      out.nc_temp_path);
}

// A no-value marker, in the variable's own type.
void put_marker_att(const ProductOutput& out, int varid, bool is_short, const char* name, double value)
{
    int status = NC_NOERR;
    if (is_short) {
        const auto v = static_cast<short>(value);
        status = nc_put_att_short(out.ncid, varid, name, NC_SHORT, 1, &v);
    } else {
        const auto v = static_cast<float>(value);
        status = nc_put_att_float(out.ncid, varid, name, NC_FLOAT, 1, &v);
    }
    ncdf_handle_error(status, "NF90_PUT_ATT - Variable", out.nc_temp_path);
}

constexpr size_t kNcBufferBytes = size_t{4} << 20;

// Removes the netCDF temporary from its folder, where its name there still gives the
// file made (device and inode), and forgets it.
void remove_netcdf_temporary(ProductOutput& out)
{
    const std::string name = out.nc_temp_path.substr(out.nc_temp_path.rfind('/') + 1);
    hesk::bin::OwnedFd local;
    const int folder = internal::product_folder(&out, internal::folder_part(out.nc_final_path), "Close_Output_File",
                                                local, false);
    struct stat st {};
    if (!out.nc_temp_path.empty() && ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        st.st_dev == out.nc_written.st_dev && st.st_ino == out.nc_written.st_ino)
        ::unlinkat(folder, name.c_str(), 0);
    out.nc_temp_recorded.reset();
}

// Create the file under a temporary name of its own in the product's folder and define
// everything in it. The temporary is made here, exclusively and never through a link,
// through the folder's descriptor; a name found taken, another user's file or link
// planted in the folder, is tried again with another random part. The library then opens
// that very file through the process's descriptor of it (/proc/self/fd/<n>), never
// through its name, which another process could have replaced meanwhile; the messages
// keep the name the job gives. Where those descriptor names do not work (no process file
// system), the library makes the temporary by its name, exclusively.
void define_netcdf_file(ProductOutput& out, std::int32_t nelems, std::int32_t nlines)
{
    int id = -1;
    int status = NC_NOERR;
    hesk::bin::OwnedFd local;
    const int folder = internal::product_folder(&out, internal::folder_part(out.nc_final_path),
                                                "Initialize_Output_File_NetCDF", local, false);
    const int unreached = errno;
    // Without the process file system the library makes the file by its name, exclusively
    // (NC_NOCLOBBER: never through a link, nor over a name taken), and the file made is
    // then looked at through the folder's descriptor: another user's file put at the name
    // in between is not seen (the run said so at set-up).
    const bool by_descriptor = hesk::procfd::fd_names_work();
    const auto create_by_name = [&](const std::string& temp, const std::string& name) {
        // The library's buffer in blocks of 4 MB, not of the file system's block size:
        // the variables are written whole, each a plane of the image.
        size_t block = kNcBufferBytes;
        status = nc__create(temp.c_str(), NC_NOCLOBBER, 0, &block, &id);
        if (status != NC_NOERR)
            // The library gives the system's error number where the open itself fails.
            return status == NC_EEXIST || status == EEXIST ? hesk::partial::Create::Taken
                                                           : hesk::partial::Create::Failed;
        if (::fstatat(folder, name.c_str(), &out.nc_written, AT_SYMLINK_NOFOLLOW) == 0)
            return hesk::partial::Create::Made;
        // The name gives nothing now: the file made is closed (aborting it would remove
        // by its name what another process may have put there).
        status = errno;
        nc_close(id);
        id = -1;
        return hesk::partial::Create::Failed;
    };
    const auto create = [&](const std::string& temp) {
        const std::string name = temp.substr(temp.rfind('/') + 1);
        if (folder < 0) {
            status = unreached;
            return hesk::partial::Create::Failed;
        }
        if (!by_descriptor) return create_by_name(temp, name);
        const hesk::bin::OwnedFd made(
            ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (made.get() < 0) {
            status = errno;
            return status == EEXIST ? hesk::partial::Create::Taken : hesk::partial::Create::Failed;
        }
        if (::fstat(made.get(), &out.nc_written) != 0) {
            status = errno;
            ::unlinkat(folder, name.c_str(), 0);
            return hesk::partial::Create::Failed;
        }
        // The library's buffer in blocks of 4 MB, not of the file system's block size:
        // the variables are written whole, each a plane of the image.
        size_t block = kNcBufferBytes;
        // The library opens the file just made through its descriptor's name, which
        // reaches that very file and no name another user could change meanwhile: its
        // clobber mode there empties nothing but the empty file made.
        const std::string through = hesk::procfd::fd_name(made.get());
        status = nc__create(through.c_str(), NC_CLOBBER, 0, &block, &id);
        if (status == NC_NOERR) return hesk::partial::Create::Made;
        ::unlinkat(folder, name.c_str(), 0);
        return hesk::partial::Create::Failed;
    };
    if (!hesk::partial::create_under_temporary_name(out.nc_final_path, out.nc_temp_path, out.nc_temp_recorded,
                                                    create, {}, folder))
        ncdf_handle_error(status, "NF90_CREATE", out.nc_temp_path);
    out.ncid = id;
    out.nc_is_open = true;
    out.nc_nelems = nelems;
    out.nc_nlines = nlines;

    put_text_att(out, NC_GLOBAL, "title", kNcTitle, "NF90_PUT_ATT - Global");
    put_text_att(out, NC_GLOBAL, "source", kNcSource, "NF90_PUT_ATT - Global");

    int dim_elem = 0, dim_line = 0, dim_classes = 0;
    ncdf_handle_error(nc_def_dim(out.ncid, "scan_elem", static_cast<size_t>(std::max(nelems, 0)), &dim_elem),
                      "NF90_DEF_DIM", out.nc_temp_path);
    ncdf_handle_error(nc_def_dim(out.ncid, "scan_line", static_cast<size_t>(std::max(nlines, 0)), &dim_line),
                      "NF90_DEF_DIM", out.nc_temp_path);
    ncdf_handle_error(nc_def_dim(out.ncid, "classes", 2, &dim_classes), "NF90_DEF_DIM", out.nc_temp_path);

    for (int i = 0; i < kNcVariables; ++i) {
        const NcVariable& v = kNcVar[i];
        const int dims3[3] = {dim_line, dim_elem, dim_classes};
        int vid = -1;
        ncdf_handle_error(nc_def_var(out.ncid, v.name, v.is_short ? NC_SHORT : NC_FLOAT, v.per_class ? 3 : 2, dims3,
                                     &vid),
                          std::string("NF90_DEF_VAR - ") + v.label, out.nc_temp_path);
        out.var_id(i + 1) = vid;
        put_text_att(out, vid, "long_name", v.long_name, "NF90_PUT_ATT - Variable");
        if (v.units[0] != '\0') put_text_att(out, vid, "units", v.units, "NF90_PUT_ATT - Variable");
        if (v.has_range) {
            const float range[2] = {v.lo, v.hi};
            ncdf_handle_error(nc_put_att_float(out.ncid, vid, "valid_range", NC_FLOAT, 2, range),
                              "NF90_PUT_ATT - Variable", out.nc_temp_path);
        }
        if (v.markers.has_fill) put_marker_att(out, vid, v.is_short, "_FillValue", v.markers.fill);
        if (v.markers.has_missing) put_marker_att(out, vid, v.is_short, "missing_value", v.markers.missing);
        // The library would write every variable's fill value now and the product
        // writer most of them again: the writer puts each variable in whole, its values
        // or its fill value (write_fill_value).
        ncdf_handle_error(nc_def_var_fill(out.ncid, vid, 1, nullptr), "NF90_DEF_VAR_FILL", out.nc_temp_path);
    }
    ncdf_handle_error(nc_enddef(out.ncid), "NF90_ENDDEF", out.nc_temp_path);
}

// The fill value of a variable: its declared _FillValue, else the library's default.
double fill_value_of(const NcVariable& v)
{
    if (v.markers.has_fill) return v.markers.fill;
    return v.is_short ? static_cast<double>(NC_FILL_SHORT) : static_cast<double>(NC_FILL_FLOAT);
}

// Write the fill value into every element of the variable at place, the bytes the
// library's fill would have written, a block of lines at a time.
template <typename T>
void write_fill_block(const ProductOutput& out, int place, std::size_t per_line, T value)
{
    const NcVariable& v = kNcVar[place - 1];
    const auto nl = static_cast<std::size_t>(out.nc_nlines);
    if (nl == 0 || per_line == 0) return;
    constexpr std::size_t kBlockBytes = std::size_t{4} << 20;
    const std::size_t lines = std::max<std::size_t>(1, std::min(nl, kBlockBytes / (per_line * sizeof(T))));
    const std::vector<T> block(lines * per_line, value);
    for (std::size_t first = 0; first < nl; first += lines) {
        const size_t start[3] = {first, 0, 0};
        const size_t count[3] = {std::min(lines, nl - first), static_cast<size_t>(out.nc_nelems), 2};
        int status = NC_NOERR;
        if constexpr (std::is_same_v<T, short>)
            status = nc_put_vara_short(out.ncid, out.var_id(place), start, count, block.data());
        else
            status = nc_put_vara_float(out.ncid, out.var_id(place), start, count, block.data());
        ncdf_handle_error(status, std::string("NF90_PUT_VAR - ") + v.label, out.nc_temp_path);
    }
}

void write_fill_value(const ProductOutput& out, int place)
{
    const NcVariable& v = kNcVar[place - 1];
    const std::size_t per_line = static_cast<std::size_t>(std::max(out.nc_nelems, 0)) * (v.per_class ? 2 : 1);
    const double fill = fill_value_of(v);
    if (v.is_short)
        write_fill_block(out, place, per_line, static_cast<short>(fill));
    else
        write_fill_block(out, place, per_line, static_cast<float>(fill));
}

// An array written to the netCDF product must be there and have exactly the product's
// shape.
template <typename T>
void require_shape(const ProductOutput& out, const hesk::Array<T, 2>& a, std::string_view what)
{
    hesk_critical(!a.allocated(), std::string(what) + " is missing: nothing to write to the netCDF product",
                  "Write_Output_Product_NetCDF", kModule);
    hesk_critical(a.size(1) != out.nc_nelems || a.size(2) != out.nc_nlines,
                  std::string(what) + " does not match the netCDF product size " + std::to_string(out.nc_nelems) +
                      " x " + std::to_string(out.nc_nlines),
                  "Write_Output_Product_NetCDF", kModule);
}

// An image field the image does not have: its variable keeps its fill value.
void keep_fill_value(std::string_view what, int place)
{
    HeskErrorHandler::hesk_info(true,
                                std::string(what) + " in the image: netCDF variable " + kNcVar[place - 1].name +
                                    " keeps its fill value",
                                "Write_Output_Product_NetCDF", kModule);
}

// The variables of the product written so far, by place.
using NcWritten = std::array<bool, kNcVariables + 1>;

void write_channel_var(const ImageData& img, int map_index, int place, const ProductData& prd,
                       const ProductOutput& out, NcWritten& written)
{
    const hesk::Array<float, 2>& a = img.Chan_Data(map_index);
    if (!a.allocated()) {
        keep_fill_value(std::string("No channel of map index ") + std::to_string(map_index), place);
        return;
    }
    require_shape(out, a, std::string("Channel of map index ") + std::to_string(map_index));
    output_var(out.var_id(place), a, prd, out);
    written[static_cast<std::size_t>(place)] = true;
}

// The image's 16-bit cloud mask; an image read without one (a raw binary image) leaves
// the variable at its fill value.
void write_cloud_mask(const ImageData& img, const ProductOutput& out, NcWritten& written)
{
    if (!img.CloudMask.allocated()) {
        keep_fill_value("No cloud mask", kMoCmask);
        return;
    }
    written[kMoCmask] = true;
    require_shape(out, img.CloudMask, "IMG%CloudMask");
    const size_t start[2] = {0, 0};
    const size_t count[2] = {static_cast<size_t>(out.nc_nlines), static_cast<size_t>(out.nc_nelems)};
    ncdf_handle_error(nc_put_vara_short(out.ncid, out.var_id(kMoCmask), start, count, img.CloudMask.data()),
                      "NF90_PUT_VAR - 14", out.nc_temp_path);
}

// The bias-summary label of a map index; nullptr when it is not a filter type.
const char* filter_label(std::int32_t m)
{
    static constexpr char kLabels[13][28] = {
        " Broadband Visible Bias : ", " 0.5 um Bias : ",       " 0.6 um Bias : ",    " 0.8 um Bias : ",
        " 1 um NIR Bias : ",          " 3.N um Bias : ",       " 8.N um Bias : ",    " 10.N/11.N um Bias : ",
        " 12.N um Bias : ",           " 13.N um Bias : ",      " 6.N um WV Bias : ", " 7.N um WV Bias : ",
        " 9.N um Ozone Bias : "};
    if (m < 1 || m > 13) return nullptr;
    return kLabels[m - 1];
}

void print_bias_summary(const ImageData& img, const ProductData& prd)
{
    say_items(" Min/Mean/Max Radiance bias values : ");
    const std::int32_t nchan = std::min(img.NChan, HeskGlobals::Hesk_Max_Chans);
    const hesk::Array<float, 3>& b = prd.Bias_Correction;
    for (std::int32_t i = 1; i <= nchan; ++i) {
        const char* label = filter_label(img.ChanMap(i));
        hesk_critical(label == nullptr, "Cannot match HESK Filter Type", "Output_Product", kModule);
        float mn = std::numeric_limits<float>::max();
        float mx = -std::numeric_limits<float>::max();
        if (b.allocated() && i <= b.size(3)) {
            for (std::int64_t l = 1; l <= b.size(2); ++l)
                for (std::int64_t e = 1; e <= b.size(1); ++e) {
                    const float v = b(e, l, i);
                    if (v < mn) mn = v;
                    if (v > mx) mx = v;
                }
        }
        say_items(label, mn, mx);
    }
}

// The L2P files carry the SST codes that the AREA product makes: L2P output without
// the AREA product would write codes never made, so such a job is refused.
void require_available_forms(const OutputForms& forms, std::string_view routine)
{
    hesk_critical(forms.dol2p && !forms.imago, "Output form L2P needs the IMAGO form in the same output format",
                  routine, kModule);
}

// The product file name of an AREA image: "AREA", the image's area number (characters 5
// to 8 of its file name) plus 11 as four digits, ".dat".
std::string area_product_file(std::string_view, const ImageData& img)
{
    std::int32_t area = 0;
    if (!internal::read_area_number(img.File, area)) {
        say_items(trim_right(img.File));
        hesk_critical(true, "Cannot parse Area Number for AREA filename", "Initialize_Product", kModule);
    }
    return "AREA" + hesk::fmt::I(static_cast<std::int64_t>(area) + 11, 4, 4) + ".dat";
}

// The rules that name the product file, in order: the first whose condition holds on the
// upper-cased output format and the image (its format word as the job gives it) names
// the file from the job's image file name.
struct FileNameRule {
    bool (*applies)(std::string_view output_format, const ImageData& img);
    std::string (*name)(std::string_view image_file, const ImageData& img);
};
constexpr FileNameRule kFileNameRules[] = {
    {[](std::string_view f, const ImageData&) { return contains(f, "NETCDF"); },
     [](std::string_view file, const ImageData&) { return std::string(file) + ".BAYES_PRD.nc"; }},
    {[](std::string_view f, const ImageData&) { return !contains(f, "DUMP") && !contains(f, "FILE"); },
     [](std::string_view file, const ImageData&) { return std::string(file); }},
    {[](std::string_view, const ImageData& img) { return contains(img.Format, "IMAGO"); }, area_product_file},
    {[](std::string_view, const ImageData&) { return true; },
     [](std::string_view file, const ImageData&) { return std::string(file) + ".dat"; }},
};

// The letters and digits of an (upper-cased) output format field that no occurrence of
// a form's word covers, each run of adjacent ones a word, the words separated by a
// blank ("" when every one is covered). Occurrences may overlap (NETCDFILE holds NETCDF
// and FILE); REBIN covers the "=" and the digits after it.
std::string unread_format_characters(std::string_view field)
{
    std::vector<bool> covered(field.size(), false);
    const auto cover = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to && i < field.size(); ++i) covered[i] = true;
    };
    for (std::string_view word : {"NETCDF", "DUMP", "FILE", "REBIN", "IMAGO", "L2P", "NOBIAS"}) {
        for (std::size_t p = field.find(word); p != std::string_view::npos; p = field.find(word, p + 1)) {
            std::size_t end = p + word.size();
            if (word == "REBIN" && end < field.size() && field[end] == '=')
                for (++end; end < field.size() && field[end] >= '0' && field[end] <= '9';) ++end;
            cover(p, end);
        }
    }
    std::string unread;
    bool in_word = false;
    for (std::size_t i = 0; i < field.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(field[i]);
        const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        const bool take = alnum && !covered[i];
        if (take && !in_word && !unread.empty()) unread += ' ';
        if (take) unread += field[i];
        in_word = take;
    }
    return unread;
}

// The output format field holds the first 20 characters of the job's format word; a
// form named after them (IMAGO+L2P+NETCDF+DUMP loses its DUMP) is not written, nor is a
// misspelt one (NETCFD, DUMB). The log says which characters were not seen and which
// name no form, so the run does not drop a form silently.
void warn_unseen_format(const JobDescriptor& job)
{
    const std::string_view format = trim_right(job.OutFormat);
    const std::string job_file(trim_right(job.File));
    if (format.size() > kOutputFormatLength)
        HeskErrorHandler::hesk_warning(true,
                                       "Output format of job file " + job_file + ": only its first " +
                                           std::to_string(kOutputFormatLength) + " characters are read; not seen: " +
                                           std::string(format.substr(kOutputFormatLength)),
                                       "Initialize_Product", kModule);
    const std::string unread = unread_format_characters(fixed_field(upcase(format), kOutputFormatLength));
    if (!unread.empty())
        HeskErrorHandler::hesk_warning(true,
                                       "Output format of job file " + job_file +
                                           ": these characters are part of no form and are not read: " + unread,
                                       "Initialize_Product", kModule);
}

// A product file that is the image this run reads (the output directory holds the
// image and a form takes the image's name: REBIN, a blank format) would remove the image
// at set-up and replace it by the product. The run stops before anything is removed,
// naming both. Files are compared by device and inode, so "./data" and "data/", or a
// link to the directory, are one directory.
void stop_if_a_product_is_the_image(const ImageData& img, const ProductData& prd, const OutputForms& forms)
{
    const std::string image = VOND_LoadImagery::image_file_path(img);
    struct stat image_st {};
    if (::stat(image.c_str(), &image_st) != 0) return;  // no image: its reader says so
    const ProductFileNames names = product_file_names(prd, forms);
    for (const std::string* name : {&names.netcdf, &names.dump, &names.standard, &names.rebin}) {
        struct stat st {};
        if (name->empty() || ::stat(name->c_str(), &st) != 0) continue;
        hesk_critical(st.st_dev == image_st.st_dev && st.st_ino == image_st.st_ino,
                      "Product file " + *name + " is the image " + image +
                          " that the run reads: the output directory must not hold the image when a product takes "
                          "the image's name",
                      "Initialize_Product", kModule);
    }
}

// The folder the AREA product goes to, as product_folder names it: the image's
// directory, the current one when the job gives none.
std::string image_folder_name(std::string_view image_dir)
{
    const std::string dir(trim_right(image_dir));
    return internal::folder_part(dir.empty() ? std::string("./") : dir + "/");
}

// A netCDF product left open by an earlier set-up in this process is dropped first.
void close_earlier_netcdf(ProductOutput& out)
{
    if (!out.nc_is_open) return;
    out.nc_is_open = false;
    const int status = nc_close(out.ncid);
    remove_netcdf_temporary(out);
    ncdf_handle_error(status, "NF90_CLOSE", out.nc_temp_path);
}

}  // namespace

// ---------------------------------------------------------------------------------
// The record.

std::string upcase(std::string_view text) { return HeskStringUtil::upper_case(text); }

void initialize_product(const JobDescriptor& job, const ImageData& img, ProductData& prd, ProductOutput& out,
                        const std::function<void()>& before_removal)
{
    release_product(prd);
    prd = ProductData{};
    HeskErrorHandler::hesk_log(2, "    Initialise Product Structures");

    prd.OutputPath = fixed_field(trim_right(job.OutputPath), kOutputPathLength);
    prd.OutputFormat = fixed_field(upcase(job.OutFormat), kOutputFormatLength);
    warn_unseen_format(job);

    // The format is checked now, so that a job asking for something this build
    // cannot write stops before its image is processed; so is where the L2P files go.
    const OutputForms forms = read_output_format(prd.OutputFormat, "Initialize_Product");
    require_available_forms(forms, "Initialize_Product");
    if (forms.dol2p) check_l2p_destination("Initialize_Product");

    const std::string_view image_file = trim_right(job.ImgDataFile);
    std::string file;
    for (const FileNameRule& rule : kFileNameRules) {
        if (!rule.applies(prd.OutputFormat, img)) continue;
        file = rule.name(image_file, img);
        break;
    }
    prd.OutputFile = fixed_field(file, kOutputFileLength);

    prd.NLines = img.Npts.line;
    prd.NElems = img.Npts.elem;

    // The folders the products go to, each reached once, before anything is removed:
    // every product is then made, removed and renamed through their descriptors.
    close_earlier_netcdf(out);
    out.folders.clear();
    {
        std::string bare(trim_right(prd.OutputPath));
        while (bare.size() > 1 && bare.back() == '/') bare.pop_back();
        ProductFolder output{bare.empty() ? std::string(".") : bare, ensure_output_directory(prd.OutputPath)};
        out.folders.push_back(std::move(output));
    }
    // A link on the way that the rule does not follow stops the run here, naming it; a
    // folder missing for another reason is said by the step that needs it, as before.
    const auto reach = [&out](const std::string& dir) {
        hesk::bin::OwnedFd fd;
        std::string why;
        const int err = hesk::bin::open_folder_walked(dir, fd, why);
        hesk_critical(err == EACCES && why.find(" is not followed") != std::string::npos,
                      "Cannot use the folder " + dir + " for the products: " + why, "Initialize_Product", kModule);
        if (err == 0) out.folders.push_back(ProductFolder{dir, std::move(fd)});
    };
    reach(internal::folder_part(product_file_name(prd)));
    if (forms.imago) reach(image_folder_name(img.Dir));
    if (forms.dol2p) reach(internal::folder_part(internal::l2p_directory() + "/"));

    stop_if_a_product_is_the_image(img, prd, forms);
    if (before_removal) before_removal();
    remove_orphaned_products(prd, out);
    remove_earlier_products(prd, forms, out);

    remove_orphaned_area_and_l2p_files(img.Dir, forms, out);
    remove_orphaned_data_files(img);

    prd.keep_optical_depths = forms.dorebin;
    prd.keep_surface_fields = forms.standard || forms.dorebin;
    std::int32_t nchan = img.NChan;
    hesk_critical(allocate_product(prd, nchan) != 0, "Allocating Allocate_Product", "Initialize_Product", kModule);

    if (contains(prd.OutputFormat, "NETCDF")) initialize_output_file_netcdf(prd, out);
}

hesk::bin::OwnedFd ensure_output_directory(std::string_view dir_in)
{
    constexpr const char* r = "Initialize_Product";
    const std::string dir(trim_right(dir_in));
    std::string bare = dir;  // without trailing slashes: "out/" of a plain file "out" is that file
    while (bare.size() > 1 && bare.back() == '/') bare.pop_back();
    // Made as mkdir makes a folder: the mode 0777 less the umask, the group of a
    // set-group-ID parent.
    hesk::bin::OwnedFd folder;
    std::string why;
    std::vector<std::string> made;
    const int err = hesk::bin::open_folder_walked(bare, folder, why, true, 0777, &made);
    if (err == EACCES && why.find(" is not followed") != std::string::npos)
        hesk_critical(true, "Output directory " + dir + " is not used: " + why, r, kModule);
    struct stat st {};
    hesk_critical(err == ENOTDIR && ::stat(bare.c_str(), &st) == 0 && !S_ISDIR(st.st_mode),
                  "Output directory " + dir + " exists but is not a directory", r, kModule);
    hesk_critical(err != 0, "Cannot create output directory " + dir + " (" + why + ")", r, kModule);
    if (!made.empty()) hesk::write_log_line(HeskErrorHandler::hesk_log_file_unit, "  Created output directory ", dir);
    return folder;
}

void remove_orphaned_products(const ProductData& prd, ProductOutput& out)
{
    const std::string dir = internal::folder_part(product_file_name(prd));
    hesk::bin::OwnedFd local;
    internal::remove_orphaned_files(internal::product_folder(&out, dir, "Initialize_Product", local, false), dir);
}

void remove_orphaned_area_and_l2p_files(std::string_view image_dir, const OutputForms& forms, ProductOutput& out)
{
    hesk::bin::OwnedFd local;
    for (const auto& [on, dir] : {std::pair{forms.imago, image_folder_name(image_dir)},
                                  std::pair{forms.dol2p, internal::folder_part(internal::l2p_directory() + "/")}})
        if (on)
            internal::remove_orphaned_files(internal::product_folder(&out, dir, "Initialize_Product", local, false),
                                            dir);
}

void remove_orphaned_data_files(const ImageData& img)
{
    // The mask is written to the data directory joined with its name; with no name, the
    // data directory itself ("data/" is the directory "data").
    const std::string mask = std::string(trim_right(img.DataPath)) + std::string(trim_right(img.LandSeaMaskFile));
    const std::string dir = std::filesystem::path(mask).parent_path().string();
    for (const std::string& name : hesk::partial::remove_orphaned_temporaries(dir.empty() ? "." : dir))
        hesk::write_log_line(HeskErrorHandler::hesk_log_file_unit, "  Removed ", name,
                             ", the unfinished file of a run that no longer exists");
}

void remove_earlier_products(const ProductData& prd, const OutputForms& forms, ProductOutput& out)
{
    const ProductFileNames names = product_file_names(prd, forms);
    hesk::bin::OwnedFd local;
    for (const std::string* name : {&names.netcdf, &names.dump, &names.standard, &names.rebin})
        if (!name->empty())
            internal::remove_earlier_file(
                internal::product_folder(&out, internal::folder_part(*name), "Initialize_Product", local, false),
                *name, "Initialize_Product");
}

std::int32_t allocate_product(ProductData& prd, std::int32_t nchan)
{
    const std::int32_t ne = std::max(prd.NElems, 0);
    const std::int32_t nl = std::max(prd.NLines, 0);
    const std::int32_t nc = std::max(nchan, 0);
    constexpr const char* r = "Allocate_Product";

    using HeskImageMemory::try_allocate_image;
    if (!try_allocate_image(prd.PClr, ne, nl) || !try_allocate_image(prd.PClrSpec, ne, nl) ||
        !try_allocate_image(prd.PClrText, ne, nl)) {
        release(prd.PClr);
        release(prd.PClrSpec);
        release(prd.PClrText);
        return 1;
    }
    allocate_pixel_array_or_stop(prd.ST, "Allocating PRD%ST", r, kModule, ne, nl);
    allocate_pixel_array_or_stop(prd.ClrPDFSpec, "Allocating PRD%ClrPDFSpec", r, kModule, ne, nl);
    allocate_pixel_array_or_stop(prd.ClrPDFText, "Allocating PRD%ClrPDFText", r, kModule, ne, nl);
    allocate_pixel_array_or_stop(prd.CldPDFSpec, "Allocating PRD%CldPDFSpec", r, kModule, ne, nl);
    allocate_pixel_array_or_stop(prd.CldPDFText, "Allocating PRD%CldPDFText", r, kModule, ne, nl);
    allocate_pixel_array_or_stop(prd.BTb, "Allocating PRD%BTb", r, kModule, ne, nl, nc);
    allocate_pixel_array_or_stop(prd.SSTb, "Allocating PRD%SSTb", r, kModule, ne, nl);
    allocate_pixel_array_or_stop(prd.TCWVb, "Allocating PRD%TCWVb", r, kModule, ne, nl);
    if (prd.keep_surface_fields)
        allocate_pixel_array_or_stop(prd.two_m_temp, "Allocating PRD%two_m_temp", r, kModule, ne, nl);
    allocate_pixel_array_or_stop(prd.Flags, "Allocating PRD%Flags", r, kModule, ne, nl);
    allocate_pixel_array_or_stop(prd.dBTdSST, "Allocating PRD%dBTdSST", r, kModule, ne, nl, nc);
    allocate_pixel_array_or_stop(prd.dBTdTCWV, "Allocating PRD%dBTdTCWV", r, kModule, ne, nl, nc);
    if (prd.keep_optical_depths)
        allocate_pixel_array_or_stop(prd.OpticalDepths, "Allocating PRD%OpticalDepth", r, kModule, ne, nl, nc);
    if (prd.keep_surface_fields)
        allocate_pixel_array_or_stop(prd.Wind_Speed, "Allocating PRD%Wind_Speed", r, kModule, ne, nl);
    allocate_pixel_array_or_stop(prd.Bias_Correction, "Allocating PRD%Bias_Correction", r, kModule, ne, nl, nc);
    allocate_pixel_array_or_stop(prd.MTLS_Quality, "Allocating PRD%MTLS_Quality", r, kModule, ne, nl);
    return 0;
}

std::int32_t release_product(ProductData& prd)
{
    release(prd.ST);
    release(prd.Flags);
    release(prd.SSTb);
    release(prd.TCWVb);
    release(prd.two_m_temp);
    release(prd.Wind_Speed);
    release(prd.PClr);
    release(prd.PClrSpec);
    release(prd.PClrText);
    release(prd.ClrPDFSpec);
    release(prd.ClrPDFText);
    release(prd.CldPDFSpec);
    release(prd.CldPDFText);
    release(prd.BTb);
    release(prd.dBTdSST);
    release(prd.dBTdTCWV);
    release(prd.OpticalDepths);
    release(prd.Bias_Correction);
    release(prd.MTLS_Quality);
    return 0;
}

// ---------------------------------------------------------------------------------
// Per-pixel reset and store.

std::int32_t resetproduct(ProductData& prd, const ImageData& img)
{
    const std::int32_t ne = std::max(img.Npts.elem, 0);
    const std::int32_t nl = std::max(img.Npts.line, 0);
    const std::int32_t nc = std::max(img.NChan, 0);

    auto fits2 = [&](const auto& a) { return a.allocated() && a.size(1) == ne && a.size(2) == nl; };
    auto fits3 = [&](const auto& a) { return fits2(a) && a.size(3) == nc; };
    const bool surface = prd.keep_surface_fields;
    const bool same = fits2(prd.Flags) && fits2(prd.SSTb) && fits2(prd.TCWVb) &&
                      (!surface || (fits2(prd.two_m_temp) && fits2(prd.Wind_Speed))) && fits2(prd.PClr) &&
                      fits2(prd.PClrSpec) && fits2(prd.PClrText) && fits2(prd.ClrPDFSpec) &&
                      fits2(prd.ClrPDFText) && fits2(prd.CldPDFSpec) && fits2(prd.CldPDFText) &&
                      fits3(prd.BTb) && fits3(prd.dBTdSST) && fits3(prd.dBTdTCWV) &&
                      fits3(prd.Bias_Correction) && (!prd.keep_optical_depths || fits3(prd.OpticalDepths)) &&
                      fits2(prd.MTLS_Quality) &&
                      fits2(prd.ST);

    if (!same) {
        say_items("  Resizing Product arrays");
        constexpr const char* r = "ResetProduct";
        constexpr const char* m = "VOND_Product";
        allocate_pixel_array_or_stop(prd.Flags, "Cannot allocate PRD%Flags", r, m, ne, nl);
        allocate_pixel_array_or_stop(prd.SSTb, "Cannot allocate PRD%SSTb", r, m, ne, nl);
        allocate_pixel_array_or_stop(prd.TCWVb, "Cannot allocate PRD%TCWVb", r, m, ne, nl);
        if (surface) allocate_pixel_array_or_stop(prd.two_m_temp, "Cannot allocate PRD%two_m_temp", r, m, ne, nl);
        allocate_pixel_array_or_stop(prd.PClr, "Cannot allocate PRD%PClr", r, m, ne, nl);
        allocate_pixel_array_or_stop(prd.PClrSpec, "Cannot allocate PRD%PClrSpec", r, m, ne, nl);
        allocate_pixel_array_or_stop(prd.PClrText, "Cannot allocate PRD%PClrText", r, m, ne, nl);
        allocate_pixel_array_or_stop(prd.ClrPDFSpec, "Cannot allocate PRD%ClrPDFSpec", r, m, ne, nl);
        allocate_pixel_array_or_stop(prd.ClrPDFText, "Cannot allocate PRD%ClrPDFText", r, m, ne, nl);
        allocate_pixel_array_or_stop(prd.CldPDFSpec, "Cannot allocate PRD%CldPDFSpec", r, m, ne, nl);
        allocate_pixel_array_or_stop(prd.CldPDFText, "Cannot allocate PRD%CldPDFText", r, m, ne, nl);
        if (surface) allocate_pixel_array_or_stop(prd.Wind_Speed, "Cannot allocate PRD%Wind_Speed", r, m, ne, nl);
        allocate_pixel_array_or_stop(prd.BTb, "Cannot allocate PRD%BTb", r, m, ne, nl, nc);
        allocate_pixel_array_or_stop(prd.dBTdSST, "Cannot allocate PRD%dBTdSST", r, m, ne, nl, nc);
        allocate_pixel_array_or_stop(prd.dBTdTCWV, "Cannot allocate PRD%dBTdTCWV", r, m, ne, nl, nc);
        allocate_pixel_array_or_stop(prd.Bias_Correction, "Cannot allocate PRD%Bias_Correction", r, m, ne, nl, nc);
        if (prd.keep_optical_depths)
            allocate_pixel_array_or_stop(prd.OpticalDepths, "Cannot allocate PRD%OpticalDepths", r, m, ne, nl, nc);
        allocate_pixel_array_or_stop(prd.MTLS_Quality, "Cannot allocate PRD%MTLS_Quality", r, m, ne, nl);
        allocate_pixel_array_or_stop(prd.ST, "Cannot allocate PRD%ST", r, m, ne, nl);
    }

    prd.Flags.fill(0);
    prd.SSTb.fill(0.0f);
    prd.TCWVb.fill(0.0f);
    prd.two_m_temp.fill(0.0f);  // nothing when it is not kept, as for Wind_Speed
    prd.PClr.fill(0.0f);
    prd.PClrSpec.fill(0.0f);
    prd.PClrText.fill(0.0f);
    prd.ClrPDFSpec.fill(0.0f);
    prd.ClrPDFText.fill(0.0f);
    prd.CldPDFSpec.fill(0.0f);
    prd.CldPDFText.fill(0.0f);
    fill_value(prd.Wind_Speed, kMissing);
    prd.BTb.fill(0.0f);
    fill_value(prd.dBTdSST, kMissing);
    fill_value(prd.dBTdTCWV, kMissing);
    prd.Bias_Correction.fill(0.0f);
    prd.OpticalDepths.fill(0.0f);  // nothing when it is not kept
    fill_value(prd.MTLS_Quality, kNoQuality);
    prd.ST.fill(0.0f);

    prd.FirstLine = img.Start.line;
    prd.FirstElem = img.Start.elem;
    return 0;
}

namespace {

// The place of pixel i (its offset in an image plane, i) in a per-pixel array of the
// record, plane by plane in a per-channel one. resetproduct and allocate_product give
// every per-pixel array the segment's extents and lower bounds, so one offset serves them
// all; checked builds check each array's own place (plane 1) against it.
template <typename T, int Rank>
HESK_ARRAY_INLINE T* pixel_place(hesk::Array<T, Rank>& a, std::size_t i, [[maybe_unused]] std::int32_t e,
                                 [[maybe_unused]] std::int32_t l)
{
#ifdef HESK_BOUNDS_CHECK
    std::size_t own = 0;
    if constexpr (Rank == 2)
        own = a.linear(e, l);
    else
        own = a.linear(e, l, a.lbound(3));
    if (own != i) throw std::logic_error("product array of another shape than the flags");
#endif
    return a.data() + i;
}

// The two rows of H (two states) at the pixel's place in dBTdSST and dBTdTCWV, channel
// position k one image plane after k - 1; count of them, or N where N is not 0.
template <int N>
HESK_ARRAY_INLINE void store_h_two_rows(const double* h, std::int64_t ldh, std::int64_t count, std::int64_t plane,
                                        float* sst, float* tcwv)
{
    const std::int64_t n = N > 0 ? N : count;
#pragma GCC unroll 4
    for (std::int64_t k = 0; k < n; ++k) {
        sst[k * plane] = static_cast<float>(h[k * ldh]);
        tcwv[k * plane] = static_cast<float>(h[1 + k * ldh]);
    }
}

// The background temperature without bias, the bias correction and, where depth is not
// null, the optical depth of the pixel's channel positions 1 to count (N where N is not
// 0), one image plane apart.
template <int N, bool Depth>
HESK_ARRAY_INLINE void store_channel_values(const PixelData& pixel, std::int32_t count, std::int64_t plane,
                                            float* btb, float* bias, float* depth)
{
    const std::int32_t n = N > 0 ? N : count;
#pragma GCC unroll 4
    for (std::int32_t k = 0; k < n; ++k) {
        const std::int32_t c = pixel.Chan(k + 1);
        btb[k * plane] = pixel.BTb_NoBias(c);
        bias[k * plane] = pixel.Bias_Correction(c);
        if constexpr (Depth) depth[k * plane] = pixel.OpticalDepth(c);
    }
}

template <bool Depth>
HESK_ARRAY_INLINE void store_channel_values(const PixelData& pixel, std::int64_t plane, float* btb, float* bias,
                                            float* depth)
{
    // Three channels, the usual image, without the loop.
    if (pixel.NChan == 3)
        store_channel_values<3, Depth>(pixel, 3, plane, btb, bias, depth);
    else
        store_channel_values<0, Depth>(pixel, pixel.NChan, plane, btb, bias, depth);
}

}  // namespace

void storeproduct(const PixelData& pixel, ProductData& prd)
{
    const std::int32_t e = pixel.Pos.elem;
    const std::int32_t l = pixel.Pos.line;
    // The pixel's place in every array, found once, and the distance between the planes
    // of the per-channel arrays.
    const std::size_t i = prd.Flags.linear(e, l);
    const std::int64_t plane = prd.Flags.size(1) * prd.Flags.size(2);

    *pixel_place(prd.Flags, i, e, l) = static_cast<std::int16_t>(static_cast<std::uint16_t>(pixel.Flags & 0xFFFF));
    *pixel_place(prd.SSTb, i, e, l) = pixel.SSTb;
    *pixel_place(prd.TCWVb, i, e, l) = pixel.TCWVb;
    if (prd.keep_surface_fields) {
        *pixel_place(prd.two_m_temp, i, e, l) = pixel.two_m_temp;
        *pixel_place(prd.Wind_Speed, i, e, l) = pixel.Wind_Speed;
    }
    *pixel_place(prd.PClr, i, e, l) = static_cast<float>(pixel.Prob(1));
    *pixel_place(prd.PClrSpec, i, e, l) = static_cast<float>(pixel.Prob_Spec(1));
    *pixel_place(prd.PClrText, i, e, l) = static_cast<float>(pixel.Prob_Text(1));

    // The per-channel values of the pixel lie one image plane apart in each array. The
    // two rows of H are stored in one loop: the arrays do not overlap, so the order of
    // the stores leaves the same values.
    const std::int64_t nchan = prd.dBTdSST.size(3);
    const std::int64_t hcols = pixel.H.allocated() ? pixel.H.size(2) : 0;
    const std::int64_t hrows = pixel.H.allocated() ? pixel.H.size(1) : 0;
    const std::int64_t nh = std::min(nchan, hcols);
    if (nh >= 1 && hrows >= 1) {
        float* const sst = pixel_place(prd.dBTdSST, i, e, l);
        const double* h = &pixel.H(1, 1);
        const std::int64_t ldh = pixel.H.size(1);
        if (hrows >= 2) {
            float* const tcwv = pixel_place(prd.dBTdTCWV, i, e, l);
            // Three channel positions, the usual image, without the loop.
            if (nh == 3)
                store_h_two_rows<3>(h, ldh, 3, plane, sst, tcwv);
            else
                store_h_two_rows<0>(h, ldh, nh, plane, sst, tcwv);
        } else {
            for (std::int64_t k = 0; k < nh; ++k) sst[k * plane] = static_cast<float>(h[k * ldh]);
        }
    }

    *pixel_place(prd.ClrPDFSpec, i, e, l) = static_cast<float>(pixel.PDF_Spec(1));
    *pixel_place(prd.ClrPDFText, i, e, l) = static_cast<float>(pixel.PDF_Text(1));
    *pixel_place(prd.CldPDFSpec, i, e, l) = static_cast<float>(pixel.PDF_Spec(2));
    *pixel_place(prd.CldPDFText, i, e, l) = static_cast<float>(pixel.PDF_Text(2));

    if (pixel.NChan >= 1) {
        float* const btb = pixel_place(prd.BTb, i, e, l);
        float* const bias = pixel_place(prd.Bias_Correction, i, e, l);
        if (prd.keep_optical_depths)
            store_channel_values<true>(pixel, plane, btb, bias, pixel_place(prd.OpticalDepths, i, e, l));
        else
            store_channel_values<false>(pixel, plane, btb, bias, nullptr);
    }
}

// ---------------------------------------------------------------------------------
// The writing dispatcher.

OutputForms read_output_format(std::string_view format, std::string_view routine)
{
    OutputForms f;
    f.imago = contains(format, "IMAGO");
    f.dol2p = contains(format, "L2P");
    f.netcdf = contains(format, "NETCDF");
    f.use_standard = contains(format, "FILE");
    f.use_standard_dump = contains(format, "DUMP");

    f.rebin = 15;
    const std::size_t p = format.find("REBIN");
    if (p != std::string_view::npos) {
        f.dorebin = true;
        if (p + 5 < format.size() && format[p + 5] == '=') {
            const std::string_view body = trim_right(format);
            std::size_t q = p + 6;
            while (q < body.size() && body[q] >= '0' && body[q] <= '9') ++q;
            const std::string_view digits = q > p + 6 ? body.substr(p + 6, q - (p + 6)) : std::string_view();
            std::int64_t value = 0;
            bool ok = !digits.empty() && digits.size() <= 10;
            for (char c : digits) value = value * 10 + (c - '0');
            ok = ok && value <= std::numeric_limits<std::int32_t>::max();
            hesk_critical(!ok, "Cannot get REBIN value from output format string", routine, kModule);
            f.rebin = static_cast<std::int32_t>(value);
            // A factor of 0 would make every block empty and divide by zero.
            hesk_critical(f.rebin < 1, "REBIN value in output format string must be at least 1", routine, kModule);
        }
    }
    f.standard = f.use_standard || !(f.imago || f.dol2p || f.dorebin || f.netcdf || f.use_standard_dump);
    return f;
}

std::string product_file_name(const ProductData& prd)
{
    return std::string(trim_right(prd.OutputPath)) + std::string(trim_right(prd.OutputFile));
}

ProductFileNames product_file_names(const ProductData& prd, const OutputForms& forms)
{
    const std::string base = product_file_name(prd);
    ProductFileNames names;
    bool taken = false;
    auto assign = [&](bool on, std::string& name, const char* word) {
        if (!on) return;
        name = taken ? base + "." + word : base;
        taken = true;
    };
    assign(forms.netcdf, names.netcdf, "NETCDF");
    assign(forms.use_standard_dump, names.dump, "DUMP");
    const bool standard = forms.standard && !forms.dorebin;
    if (standard && forms.use_standard_dump && !forms.netcdf)
        names.standard = names.dump;  // written over the DUMP file, whose content it holds
    else
        assign(standard, names.standard, "FILE");
    assign(forms.dorebin, names.rebin, "REBIN");
    return names;
}

std::int32_t output_product(const SatelliteInfo& sat, const ImageData& img, const ProductData& prd, ProductOutput& out)
{
    print_bias_summary(img, prd);
    if (HeskErrorHandler::hesk_verbosity > 1)
        hesk::write_log_line(HeskErrorHandler::hesk_log_file_unit, "  Output Product");

    const OutputForms forms = read_output_format(prd.OutputFormat, "Output_Product");
    require_available_forms(forms, "Output_Product");
    out.imago = out.imago || forms.imago;
    out.dol2p = out.dol2p || forms.dol2p;
    out.netcdf = out.netcdf || forms.netcdf;
    out.standard = out.standard || forms.standard;

    const ProductFileNames names = product_file_names(prd, forms);

    // The codes the AREA product hands to the L2P files; released on every way out.
    L2PData l2p;
    if (forms.imago) {
        say_items("      Outputting IMAGO format file");
        output_imago(prd, img, forms.dol2p ? &l2p : nullptr, out.clock, out.writing, &out);
    }
    if (forms.dol2p) {
        say_items("      Outputting L2P format file");
        output_l2p(prd, img, l2p, &out);
    }
    release_l2p(l2p);
    if (forms.netcdf) {
        say_items("      Outputting NETCDF format file to ", names.netcdf);
        write_output_product_netcdf(img, prd, out);
    }
    if (forms.use_standard_dump) {
        say_items("      Outputting BINARY format (DUMP) file to ", names.dump);
        write_dump_file(sat, img, prd, names.dump, &out);
    }
    if (forms.standard && !forms.dorebin) {
        say_items("      Outputting BINARY format file to ", names.standard);
        write_standard_file(img, prd, names.standard, &out);
    }
    if (forms.dorebin) {
        say_items("      Outputting REBINNED BINARY format file to ", names.rebin);
        RebinnedData rebinned;
        rebin_datafile(img, prd, img.Npts.elem, img.Npts.line, forms.rebin, rebinned);
        write_rebinned_file(rebinned, names.rebin, &out);
        rebin_data_deallocate(rebinned);
    }
    return 0;
}

// ---------------------------------------------------------------------------------
// DUMP and standard binary files.

void write_dump_file(const SatelliteInfo& sat, const ImageData& img, const ProductData& prd,
                     const std::string& file_name, ProductOutput* out)
{
    constexpr const char* r = "Write_Dump_File";
    const std::int32_t ne = img.Npts.elem;
    const std::int32_t nl = img.Npts.line;
    const std::int32_t nc = checked_channel_count(img, r);
    const std::int32_t satid = HeskRunSRT::get_satid_from_hesk(sat);

    ProductFile f(file_name, r, out);
    f.i32(satid);
    f.i32(ne);
    f.i32(nl);
    f.i32(nc);
    write_channel_planes(f, img, ne, nl, nc, r);
    write_background_bts(f, prd, ne, nl, nc);
    say_items("Writing PClear");
    f.section(prd.PClr, ne, nl, "PRD%PClr");
    say_items("Writing PClrSpec");
    f.section(prd.PClrSpec, ne, nl, "PRD%PClrSpec");
    say_items("Writing PClrText");
    f.section(prd.PClrText, ne, nl, "PRD%PClrText");
    write_zenith_angles(f, img, ne, nl);
    say_items("Writing SSTb");
    f.section(prd.SSTb, ne, nl, "PRD%SSTb");
    if (img.BT_MOD.allocated()) {
        f.i32(1);
        f.section(img.dBT_Atm, ne, nl, "IMG%dBT_Atm");
        f.section(img.dBT_Glint, ne, nl, "IMG%dBT_Glint");
    } else {
        f.i32(0);
    }
    say_items("Writing Longitude");
    f.section(img.Lon, ne, nl, "IMG%Lon");
    say_items("Writing Latitude");
    f.section(img.Lat, ne, nl, "IMG%Lat");
    say_items("Writing TCWV");
    f.section(prd.TCWVb, ne, nl, "PRD%TCWVb");
    say_items("Writing SST");
    f.section(prd.ST, ne, nl, "PRD%ST");
    say_items("Writing Bias correction fields");
    f.section(prd.Bias_Correction, ne, nl, nc, "PRD%Bias_Correction");
    if (img.BT_MOD.allocated()) {
        f.i32(1);
        f.section(img.BT_MOD, ne, nl, "IMG%BT_MOD");
    } else {
        f.i32(0);
    }
    if (prd.MTLS_Quality.allocated()) {
        f.i32(1);
        say_items("Writing MTLS_Quality");
        f.section(prd.MTLS_Quality, ne, nl, "PRD%MTLS_Quality");
    } else {
        f.i32(0);
    }
    f.commit(out);
}

void write_standard_file(const ImageData& img, const ProductData& prd, const std::string& file_name,
                         ProductOutput* out)
{
    constexpr const char* r = "Write_Standard_File";
    const std::int32_t ne = img.Npts.elem;
    const std::int32_t nl = img.Npts.line;
    const std::int32_t nc = checked_channel_count(img, r);

    ProductFile f(file_name, r, out);
    f.i32(ne);
    f.i32(nl);
    f.i32(nc);
    f.i32(0);
    say_items("Writing Latitude");
    f.section(img.Lat, ne, nl, "IMG%Lat");
    say_items("Writing Longitude");
    f.section(img.Lon, ne, nl, "IMG%Lon");
    say_items("Writing Land Sea Mask");
    f.section(img.LandSeaMask, ne, nl, "IMG%LandSeaMask");
    say_items("Writing Flags");
    f.section(prd.Flags, ne, nl, "PRD%Flags");
    say_items("Writing PClear");
    f.section(prd.PClr, ne, nl, "PRD%PClr");
    say_items("Writing PClear Spec");
    f.section(prd.PClrSpec, ne, nl, "PRD%PClrSpec");
    say_items("Writing PClrText");
    f.section(prd.PClrText, ne, nl, "PRD%PClrText");
    say_items("Writing Clr PDF Spec");
    f.section(prd.ClrPDFSpec, ne, nl, "PRD%ClrPDFSpec");
    say_items("Writing Cld PDF Spec");
    f.section(prd.CldPDFSpec, ne, nl, "PRD%CldPDFSpec");
    say_items("Writing ST");
    f.section(prd.ST, ne, nl, "PRD%ST");
    say_items("Writing SSTb");
    f.section(prd.SSTb, ne, nl, "PRD%SSTb");
    say_items("Writing TCWV");
    f.section(prd.TCWVb, ne, nl, "PRD%TCWVb");
    say_items("Writing Two_M_Temp");
    f.section(prd.two_m_temp, ne, nl, "PRD%two_m_temp");
    write_zenith_angles(f, img, ne, nl);
    write_channel_planes(f, img, ne, nl, nc, r);
    write_background_bts(f, prd, ne, nl, nc);
    say_items("Writing bias correction");
    f.section(prd.Bias_Correction, ne, nl, nc, "PRD%Bias_Correction");
    if (img.BT_MOD.allocated()) {
        f.i32(1);
        say_items("Writing modifield BT (3.x)");
        f.section(img.BT_MOD, ne, nl, "IMG%BT_MOD");
        f.section(img.dBT_Atm, ne, nl, "IMG%dBT_Atm");
        f.section(img.dBT_Glint, ne, nl, "IMG%dBT_Glint");
    } else {
        f.i32(0);
    }
    f.i32(0);
    f.section(prd.Wind_Speed, ne, nl, "PRD%Wind_Speed");
    if (prd.MTLS_Quality.allocated()) {
        f.i32(1);
        f.section(prd.MTLS_Quality, ne, nl, "PRD%MTLS_Quality");
    } else {
        f.i32(0);
    }
    f.commit(out);
}

// ---------------------------------------------------------------------------------
// Rebinned binary file.

std::int32_t rebin_data_deallocate(RebinnedData& rb)
{
    rb.nline = 0;
    rb.nelem = 0;
    rb.nchan = 0;
    release(rb.Lat);
    release(rb.Lon);
    release(rb.ST);
    release(rb.SSTb);
    release(rb.TCWVb);
    release(rb.SatZA);
    release(rb.Chan_data);
    release(rb.OpticalDepths);
    release(rb.BTb);
    return 0;
}

std::int32_t rebin_datafile(const ImageData& img, const ProductData& prd, std::int32_t nelems,
                            std::int32_t nlines, std::int32_t n, RebinnedData& rb)
{
    constexpr const char* r = "Rebin_DataFile";
    hesk_critical(n < 1, "Rebinning factor must be at least 1", r, kModule);
    const std::int32_t nc = checked_channel_count(img, r);

    rebin_data_deallocate(rb);
    rb.nelem = std::max(nelems, 0) / n;
    rb.nline = std::max(nlines, 0) / n;
    rb.nchan = nc;
    const std::int32_t ce = rb.nelem;
    const std::int32_t cl = rb.nline;
    constexpr const char* msg = "Cannot allocate the rebinned product";
    allocate_or_stop(rb.Lat, msg, r, kModule, ce, cl);
    allocate_or_stop(rb.Lon, msg, r, kModule, ce, cl);
    allocate_or_stop(rb.ST, msg, r, kModule, ce, cl);
    allocate_or_stop(rb.SSTb, msg, r, kModule, ce, cl);
    allocate_or_stop(rb.TCWVb, msg, r, kModule, ce, cl);
    allocate_or_stop(rb.SatZA, msg, r, kModule, ce, cl);
    allocate_or_stop(rb.Chan_data, msg, r, kModule, ce, cl, nc);
    allocate_or_stop(rb.OpticalDepths, msg, r, kModule, ce, cl, nc);
    allocate_or_stop(rb.BTb, msg, r, kModule, ce, cl, nc);
    if (ce == 0 || cl == 0) return 0;

    // Every array read must cover the blocks.
    const std::int32_t ue = ce * n;
    const std::int32_t ul = cl * n;
    auto covers = [&](const auto& a) { return a.allocated() && a.size(1) >= ue && a.size(2) >= ul; };
    auto need = [&](bool ok, const char* what) {
        if (!ok) hesk_critical(true, std::string(what) + " does not cover the processed segment", r, kModule);
    };
    need(covers(img.Lat), "IMG%Lat");
    need(covers(img.Lon), "IMG%Lon");
    need(covers(img.SatZA), "IMG%SatZA");
    need(covers(prd.Flags), "PRD%Flags");
    need(covers(prd.PClr), "PRD%PClr");
    need(covers(prd.ST), "PRD%ST");
    need(covers(prd.SSTb), "PRD%SSTb");
    need(covers(prd.TCWVb), "PRD%TCWVb");
    need(covers(prd.Wind_Speed), "PRD%Wind_Speed");
    need(covers(prd.BTb) && prd.BTb.size(3) >= nc, "PRD%BTb");
    need(covers(prd.OpticalDepths) && prd.OpticalDepths.size(3) >= nc, "PRD%OpticalDepths");
    hesk::List<const hesk::Array<float, 2>*, HeskGlobals::Hesk_Max_Chans> chan{};
    hesk::List<std::int32_t, HeskGlobals::Hesk_Max_Chans> map{};
    for (std::int32_t k = 1; k <= nc; ++k) {
        map(k) = img.ChanMap(k);
        chan(k) = &channel_plane(img, k, r);
        need(covers(*chan(k)), "Channel data");
    }

    hesk::List<std::int32_t, HeskGlobals::Hesk_Max_Chans> nchan_count{};
    for (std::int32_t J = 1; J <= cl; ++J) {
        for (std::int32_t I = 1; I <= ce; ++I) {
            std::int32_t nall = 0;
            std::int32_t nclear = 0;
            nchan_count.fill(0);
            float lat = 0.0f, lon = 0.0f, st = 0.0f, sstb = 0.0f, tcwv = 0.0f, satza = 0.0f;
            for (std::int32_t L = (J - 1) * n + 1; L <= J * n; ++L) {
                for (std::int32_t e = (I - 1) * n + 1; e <= I * n; ++e) {
                    lat = lat + img.Lat(e, L);
                    lon = lon + img.Lon(e, L);
                    ++nall;
                    const std::int32_t flags = prd.Flags(e, L);
                    const float za = img.SatZA(e, L);
                    const bool clear = (flags & 1) == 0 && (flags & 8) == 0 && prd.PClr(e, L) > 0.98f &&
                                       za >= 0.0f && za < 40.0f && prd.Wind_Speed(e, L) > 6.0f;
                    if (!clear) continue;
                    ++nclear;
                    for (std::int32_t k = 1; k <= nc; ++k) {
                        const float obs = (*chan(k))(e, L);
                        const float btb = prd.BTb(e, L, k);
                        bool counts = obs > 0.0f && btb > 0.0f;
                        if (map(k) == HeskGlobals::kMapIr03x) counts = counts && (flags & 64) != 0 && (flags & 32) == 0;
                        if (!counts) continue;
                        ++nchan_count(k);
                        rb.Chan_data(I, J, k) = rb.Chan_data(I, J, k) + obs;
                        rb.OpticalDepths(I, J, k) = rb.OpticalDepths(I, J, k) + prd.OpticalDepths(e, L, k);
                        rb.BTb(I, J, k) = rb.BTb(I, J, k) + btb;
                    }
                    st = st + prd.ST(e, L);
                    sstb = sstb + prd.SSTb(e, L);
                    tcwv = tcwv + prd.TCWVb(e, L);
                    satza = satza + za;
                }
            }
            // Close the cell: each sum times the reciprocal of its own count.
            if (nall > 0) {
                const float w = 1.0f / static_cast<float>(nall);
                rb.Lat(I, J) = lat * w;
                rb.Lon(I, J) = lon * w;
            }
            if (nclear > 0) {
                const float w = 1.0f / static_cast<float>(nclear);
                rb.ST(I, J) = st * w;
                rb.SSTb(I, J) = sstb * w;
                rb.TCWVb(I, J) = tcwv * w;
                rb.SatZA(I, J) = satza * w;
            }
            for (std::int32_t k = 1; k <= nc; ++k) {
                if (nchan_count(k) == 0) continue;
                const float w = 1.0f / static_cast<float>(nchan_count(k));
                rb.Chan_data(I, J, k) = rb.Chan_data(I, J, k) * w;
                rb.OpticalDepths(I, J, k) = rb.OpticalDepths(I, J, k) * w;
                rb.BTb(I, J, k) = rb.BTb(I, J, k) * w;
            }
        }
    }
    return 0;
}

void write_rebinned_file(const RebinnedData& rb, const std::string& file_name, ProductOutput* out)
{
    constexpr const char* r = "Write_Rebinned_File";
    ProductFile f(file_name, r, out);
    const std::int32_t ne = rb.nelem;
    const std::int32_t nl = rb.nline;
    const std::int32_t nc = rb.nchan;
    f.i32(ne);
    f.i32(nl);
    f.i32(nc);
    f.i32(1);
    f.section(rb.Lat, ne, nl, "Rebinned Lat");
    f.section(rb.Lon, ne, nl, "Rebinned Lon");
    f.section(rb.ST, ne, nl, "Rebinned ST");
    f.section(rb.SSTb, ne, nl, "Rebinned SSTb");
    f.section(rb.TCWVb, ne, nl, "Rebinned TCWVb");
    f.section(rb.SatZA, ne, nl, "Rebinned SatZA");
    f.section(rb.Chan_data, ne, nl, nc, "Rebinned Chan_data");
    f.section(rb.OpticalDepths, ne, nl, nc, "Rebinned OpticalDepths");
    f.section(rb.BTb, ne, nl, nc, "Rebinned BTb");
    f.i32(0);
    f.i32(0);
    f.commit(out);
}

// ---------------------------------------------------------------------------------
// netCDF product.

std::int32_t initialize_output_file_netcdf(const ProductData& prd, ProductOutput& out)
{
    if (HeskErrorHandler::hesk_verbosity > 1) hesk::write_log_line(HeskErrorHandler::hesk_log_file_unit);
    hesk::write_log_line(HeskErrorHandler::hesk_log_file_unit, "  Output Path: ", trim_right(prd.OutputPath));
    hesk::write_log_line(HeskErrorHandler::hesk_log_file_unit, "  Output File: ", trim_right(prd.OutputFile));

    close_earlier_netcdf(out);
    out.nc_final_path = product_file_name(prd);
    if (out.nc_final_path.size() > 256) out.nc_final_path.resize(256);
    out.nc_final_path = std::string(trim_right(out.nc_final_path));
    define_netcdf_file(out, prd.NElems, prd.NLines);
    return 0;
}

std::int32_t write_output_product_netcdf(const ImageData& img, const ProductData& prd, ProductOutput& out)
{
    constexpr const char* r = "Write_Output_Product_NetCDF";
    if (HeskErrorHandler::hesk_verbosity > 1)
        hesk::write_log_line(HeskErrorHandler::hesk_log_file_unit, "  Output Product");
    hesk_critical(!out.nc_is_open, "The netCDF product file was not created", r, kModule);
    hesk_critical(!prd.ST.allocated(), "The product arrays are not allocated", r, kModule);

    // The file was defined at start-up from the job's segment size. When the image as
    // loaded fixed another size, the still empty file is defined again with the size
    // of the arrays it will hold.
    const auto ne = static_cast<std::int32_t>(prd.ST.size(1));
    const auto nl = static_cast<std::int32_t>(prd.ST.size(2));
    if (ne != out.nc_nelems || nl != out.nc_nlines) {
        hesk::write_log_line(HeskErrorHandler::hesk_log_file_unit, "  netCDF product redefined for ", ne, " x ",
                             nl, " pixels");
        ncdf_handle_error(nc_close(out.ncid), "NF90_CLOSE", out.nc_temp_path);
        out.nc_is_open = false;
        // The file defined again is made anew: the create never opens one already there.
        remove_netcdf_temporary(out);
        define_netcdf_file(out, ne, nl);
    }

    // The variables are written in the order the file holds them, so that every write
    // extends the file. A variable written ahead of one before it would leave a hole
    // that the library reads back, block by block, before it writes into it.
    NcWritten written{};
    const auto put = [&](int place, const hesk::Array<float, 2>& a, std::string_view what) {
        require_shape(out, a, what);
        output_var(out.var_id(place), a, prd, out);
        written[static_cast<std::size_t>(place)] = true;
    };
    for (int place = 1; place <= kNcVariables; ++place) {
        switch (place) {
        case kLatitude: put(place, img.Lat, "IMG%Lat"); break;
        case kLongitude: put(place, img.Lon, "IMG%Lon"); break;
        case kSolZa: put(place, img.SolZA, "IMG%SolZA"); break;
        case kBt037: write_channel_var(img, HeskGlobals::kMapIr03x, place, prd, out, written); break;
        case kBt108: write_channel_var(img, HeskGlobals::kMapIr10x, place, prd, out, written); break;
        case kBt120: write_channel_var(img, HeskGlobals::kMapIr12x, place, prd, out, written); break;
        case kRefl006: write_channel_var(img, HeskGlobals::kMapVis006, place, prd, out, written); break;
        case kRefl008: write_channel_var(img, HeskGlobals::kMapVis008, place, prd, out, written); break;
        case kRefl016: write_channel_var(img, HeskGlobals::kMapNir01, place, prd, out, written); break;
        case kMoCmask: write_cloud_mask(img, out, written); break;
        case kPriorSst: put(place, prd.SSTb, "PRD%SSTb"); break;
        case kPriorTcwv: put(place, prd.TCWVb, "PRD%TCWVb"); break;
        case kRetrvSst: put(place, prd.ST, "PRD%ST"); break;
        case kPclr: put(place, prd.PClr, "PRD%PClr"); break;
        case kPclrSpec: put(place, prd.PClrSpec, "PRD%PClrSpec"); break;
        default: break;
        }
        // Every other variable holds its fill value.
        if (!written[static_cast<std::size_t>(place)]) write_fill_value(out, place);
        if (place == 1 && out.writing) out.writing("NETCDF");
    }
    return 0;
}

std::int32_t output_var(std::int32_t varid, const hesk::Array<float, 2>& values, const ProductData&,
                        const ProductOutput& out)
{
    // The whole variable in one call, from its first element and line: the file holds
    // the processed segment alone.
    hesk_critical(!values.allocated() || values.size(1) != out.nc_nelems || values.size(2) != out.nc_nlines,
                  "Array does not match the netCDF product size", "Output_Var", kModule);
    const size_t start[2] = {0, 0};
    const size_t count[2] = {static_cast<size_t>(out.nc_nlines), static_cast<size_t>(out.nc_nelems)};
    const int status = nc_put_vara_float(out.ncid, varid, start, count, values.data());
    if (status != NC_NOERR) {
        std::string text = nc_strerror(status);
        if (text.size() > 80) text.resize(80);
        hesk_critical(true, std::string(trim_right(text)) + ": " + out.nc_temp_path, "Output_Var", kModule);
    }
    return 0;
}

std::int32_t close_output_file(ProductOutput& out)
{
    const std::int32_t status = out.netcdf ? close_output_file_netcdf(out) : 0;
    rename_products(out);
    return status;
}

std::int32_t close_output_file_netcdf(ProductOutput& out)
{
    if (!out.nc_is_open) return 0;
    const int status = nc_close(out.ncid);
    out.nc_is_open = false;
    // A file that could not be completed is removed, never left behind.
    if (status != NC_NOERR) {
        remove_netcdf_temporary(out);
    } else {
        // Complete: it waits, first of the run's products, for the rename of them all, in
        // the folder it was made in.
        hesk::bin::OwnedFd local;
        const int folder =
            internal::product_folder(&out, internal::folder_part(out.nc_final_path), "Close_Output_File", local, false);
        hesk::bin::OwnedFd own(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
        hesk_critical(own.get() < 0, "Cannot keep the folder of " + out.nc_final_path + ": " + std::strerror(errno),
                      "Close_Output_File", kModule);
        out.finished.insert(out.finished.begin(), hesk::bin::FinishedFile(std::move(own), out.nc_temp_path,
                                                                          out.nc_final_path, out.nc_written));
        out.nc_temp_recorded.reset();
    }
    ncdf_handle_error(status, "NF90_CLOSE", out.nc_temp_path);
    return status;
}

void rename_products(ProductOutput& out)
{
    // Taken out of the record first: a stop below leaves nothing for a second attempt,
    // and the files not yet renamed are removed as the list ends.
    std::vector<hesk::bin::FinishedFile> files = std::move(out.finished);
    out.finished.clear();
    // A temporary another process removed or replaced (a link put at its name) stops the
    // run before any product is renamed: no product of the run takes its name beside
    // one that is missing, and nothing another process put there takes a product's name.
    for (const hesk::bin::FinishedFile& f : files) {
        std::string error;
        if (!f.still_written(error)) hesk_critical(true, error, "Close_Output_File", kModule);
    }
    // Each set: its names, whether its earlier files are gone, its files renamed so far
    // (their places in files).
    struct Set {
        std::vector<std::string> names;
        bool begun = false;
        std::vector<std::size_t> renamed;
    };
    std::vector<Set> sets;
    for (std::vector<std::string>& names : out.replaced_as_sets) sets.push_back({std::move(names), false, {}});
    out.replaced_as_sets.clear();
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string& name = files[i].final_path();
        Set* set = nullptr;
        for (Set& s : sets)
            if (std::find(s.names.begin(), s.names.end(), name) != s.names.end()) set = &s;
        if (set != nullptr && !set->begun) {
            // The first of a set: every earlier file of the set goes first, so no kill
            // between the renames leaves one beside this run's. Each is removed in the
            // folder its own file of this run is in.
            for (const std::string& earlier : set->names) {
                const auto own = std::find_if(files.begin(), files.end(),
                                              [&](const auto& f) { return f.final_path() == earlier; });
                if (own != files.end()) internal::remove_earlier_file(own->folder(), earlier, "Close_Output_File");
            }
            set->begun = true;
        }
        const bool taken_later = std::any_of(files.begin() + static_cast<std::ptrdiff_t>(i) + 1, files.end(),
                                             [&](const auto& f) { return f.final_path() == name; });
        if (taken_later) {
            files[i].discard();
            continue;
        }
        std::string error;
        if (!files[i].rename(error)) {
            // A set is never left in part by this run: those of it already renamed go again,
            // each only where its name still gives the file this run renamed there. Another
            // run of the same image may have put its own file at the name since; that one,
            // and anything else found there, is left and named in the message.
            if (set != nullptr)
                for (const std::size_t k : set->renamed) {
                    std::string left;
                    if (!files[k].take_back(left)) error += "; " + left;
                }
            hesk_critical(true, error, "Close_Output_File", kModule);
        }
        if (set != nullptr) set->renamed.push_back(i);
        if (out.renamed) out.renamed(name);
    }
}

void abandon_output_file(ProductOutput& out)
{
    // Called on the way out of a stopped run: the status of this last close is of no
    // use, and a second stop must not be raised while the first one is handled.
    if (out.nc_is_open) {
        nc_close(out.ncid);
        remove_netcdf_temporary(out);
    }
    out.nc_is_open = false;
    out.nc_temp_recorded.reset();
    out.finished.clear();  // complete products never renamed: their temporaries go
    out.replaced_as_sets.clear();
}

namespace internal {

std::string folder_part(std::string_view file)
{
    const std::size_t slash = file.rfind('/');
    if (slash == std::string_view::npos) return ".";
    std::string dir(file.substr(0, slash));
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir.empty() ? std::string("/") : dir;
}

int product_folder(ProductOutput* out, const std::string& dir, std::string_view routine, hesk::bin::OwnedFd& local,
                   bool required)
{
    if (out != nullptr)
        for (const ProductFolder& f : out->folders)
            if (f.name == dir && f.fd.get() >= 0) return f.fd.get();
    hesk::bin::OwnedFd fd;
    std::string why;
    if (const int err = hesk::bin::open_folder_walked(dir, fd, why); err != 0) {
        hesk_critical(required, "Cannot use the folder " + dir + " for the products: " + why, routine, kModule);
        errno = err;
        return -1;
    }
    const int held = fd.get();
    if (out != nullptr)
        out->folders.push_back(ProductFolder{dir, std::move(fd)});
    else
        local = std::move(fd);
    return held;
}

void remove_orphaned_files(int folder, const std::string& dir)
{
    if (folder < 0) return;  // a folder that cannot be reached holds nothing to remove
    for (const std::string& name : hesk::partial::remove_orphaned_temporaries(folder, dir))
        hesk::write_log_line(HeskErrorHandler::hesk_log_file_unit, "  Removed ", name,
                             ", the unfinished product of a run that no longer exists");
}

void remove_earlier_file(int folder, const std::string& name, std::string_view routine)
{
    struct stat st {};
    const std::string last = name.substr(name.rfind('/') + 1);
    if (folder < 0) return;  // no folder, no earlier file: the product's create says why
    if (::fstatat(folder, last.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return;  // the rename will say so
    if (::unlinkat(folder, last.c_str(), 0) != 0) {
        if (errno == ENOENT) return;
        hesk_critical(true, "Cannot remove " + name + ", an earlier run's product: " + std::strerror(errno), routine,
                      kModule);
    }
    hesk::write_log_line(HeskErrorHandler::hesk_log_file_unit, "  Removed ", name,
                         ", the product of an earlier run under this run's name");
}

void keep_as_set(std::vector<hesk::bin::FinishedFile>& files, ProductOutput* out)
{
    ProductOutput now;
    ProductOutput& to = out != nullptr ? *out : now;
    std::vector<std::string>& set = to.replaced_as_sets.emplace_back();
    for (hesk::bin::FinishedFile& f : files) {
        set.push_back(f.final_path());
        to.finished.push_back(std::move(f));
    }
    files.clear();
    if (out == nullptr) rename_products(now);
}

}  // namespace internal

}  // namespace VOND_Product
