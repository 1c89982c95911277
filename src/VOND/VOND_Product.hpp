// The product record and the product writers.
//
// ProductData collects the per-pixel results of the processed segment: the pixel
// loop resets it once and stores every processed pixel into it, the retrieval and
// the smoothing write the retrieved SST, and output_product writes it in the forms
// that the job's output format string names (AREA product areas, L2P files, netCDF,
// DUMP, standard binary, rebinned binary), always in that order. The netCDF product
// is created at start-up by initialize_product and closed by close_output_file after
// the other forms.
//
// Every product file is written under a temporary name, so a run that stops leaves
// no half-written product and an older, longer file of the same name leaves no bytes
// behind. The files of the output directory (netCDF, DUMP, standard and rebinned) are
// replaced as one: initialize_product removes, before the image is loaded, the files an
// earlier run left under this run's product names, and close_output_file renames this
// run's files only once every one of them is complete, one after the other. The AREA
// product areas (an area may be another job's input until this run has its
// replacement) and the L2P files are each replaced as a set at the rename instead:
// close_output_file removes the earlier run's files under their names just before the
// first of them is renamed. A stop or a kill at any moment therefore never leaves an
// earlier run's product beside this run's under this run's names; a kill between two
// renames leaves this run's complete products and temporaries that the next run
// removes. The temporary names carry their writer ("<name>.tmp<host>.<pid
// namespace>.<pid>_<tag>") and are recorded for the stop signals
// (common/HeskPartialFiles.hpp); initialize_product removes from the output directory
// (with the AREA product also from the image directory, with the L2P files also from
// $L2P_DIR/netcdf_input) and from the data directory (where the land/sea mask file is
// written) the temporary files of runs of this host and PID namespace that no longer
// exist (a run killed outright). The folders of the products (the output directory,
// the image directory, $L2P_DIR/netcdf_input) are each reached once at set-up, one
// component at a time under the link rule (open_folder_walked; a link there that the
// rule does not follow stops the run with status 1), and every product is then made,
// removed and renamed through its descriptor (ProductOutput::folders), never by its
// whole name again. Just before the renames, every temporary's name must still give the
// file written (device and inode): one another process removed or replaced stops the
// run with status 1, naming it, before any product is renamed. Just after each rename,
// the product's name must give the file written or another regular file of the run's
// user (another run of the same user writing that name): anything else there (a link
// exchanged with the temporary's name as it was renamed) is a failed rename, below.
//
// AREA product (format word IMAGO; sources in VOND_Product_Area.cpp). The input image
// AREAnnnn gets three new areas beside it, in the image's directory, each with the
// input's directory words, navigation block and size and with one-byte bands:
//   n + 11   bands 1, 2: class code or SST in 0.15 K steps, MTLS quality in 0.02 steps
//   n + 1011 bands 3 to 6: clear-sky probability codes (PClr twice, PClrSpec, PClrText)
//   n + 2011 bands 10 to 26: background brightness temperatures, scaled tangent
//            linears and the 3.x um corrections
// Every line is a 20-byte prefix holding only the level map (the area's band numbers)
// and the bands of each element together. Everything that could stop the writing
// (area numbers, the segment, the channels, the navigation block, the sizes) is
// checked before the first area is made.
//
// L2P files (format word L2P, which needs IMAGO; VOND_Product_L2P.cpp): in
// $L2P_DIR/netcdf_input (checked at start-up: initialize_product stops a job whose
// destination is not set or not a writable directory), L2P.<n + 11>.header (the
// input directory, 64 words),
// .nav (latitude, west-positive longitude, satellite and solar zenith of the segment)
// and .data (the SST codes of the whole input area, then PClr, the 3.x and 11 um
// background brightness temperatures, the 11 um tangent linear to SST and the MTLS
// quality of the segment), host byte order, no framing. The three are written under
// temporary names and renamed with the other products.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "HeskMod_Globals/HeskGlobals.hpp"
#include "HeskMod_Globals/HeskPixel.hpp"
#include "common/HeskArray.hpp"
#include "common/HeskBinaryIO.hpp"
#include "common/HeskPartialFiles.hpp"
#include "imago/ImDateTime.hpp"

namespace VOND_Product {

using HeskGlobals::ImageData;
using HeskGlobals::JobDescriptor;
using HeskGlobals::SatelliteInfo;
using HeskPixel::PixelData;

inline constexpr const char* kModule = "VOND/VOND_Product";

// Lengths of the record's texts.
inline constexpr std::size_t kOutputPathLength = 100;
inline constexpr std::size_t kOutputFileLength = 100;
inline constexpr std::size_t kOutputFormatLength = 20;

// Per-pixel results of the processed segment. Arrays are indexed (element, line)
// or (element, line, channel position), from 1. Texts are kept without trailing
// blanks.
struct ProductData {
    std::string OutputPath;    // output directory (at most 100 characters)
    std::string OutputFile;    // product file name (at most 100 characters)
    std::string OutputFormat;  // first 20 characters of the job's format string, upper case
    std::int32_t FirstLine = 0;
    std::int32_t FirstElem = 0;
    std::int32_t NLines = 0;  // segment lines at start-up
    std::int32_t NElems = 0;  // segment elements at start-up
    hesk::Array<float, 2> ST;
    hesk::Array<std::int16_t, 2> Flags;
    hesk::Array<float, 2> SSTb;
    hesk::Array<float, 2> TCWVb;
    hesk::Array<float, 2> two_m_temp;
    hesk::Array<float, 2> Wind_Speed;
    hesk::Array<float, 2> PClr;
    hesk::Array<float, 2> PClrSpec;
    hesk::Array<float, 2> PClrText;
    hesk::Array<float, 2> ClrPDFSpec;
    hesk::Array<float, 2> ClrPDFText;
    hesk::Array<float, 2> CldPDFSpec;
    hesk::Array<float, 2> CldPDFText;
    hesk::Array<float, 3> BTb;
    hesk::Array<float, 3> dBTdSST;
    hesk::Array<float, 3> dBTdTCWV;
    hesk::Array<float, 3> OpticalDepths;
    hesk::Array<float, 3> Bias_Correction;
    hesk::Array<float, 2> MTLS_Quality;
    // Whether OpticalDepths is allocated, reset and stored: the rebinned file is its one
    // reader, so initialize_product keeps it only when the output format asks for
    // rebinning (a full disk's optical depths alone take 12 bytes a pixel).
    bool keep_optical_depths = true;
    // Whether two_m_temp and Wind_Speed are allocated, reset and stored: the standard
    // binary file and the rebinned file are their only readers, so initialize_product
    // keeps them only when the output format asks for one of those (8 bytes a pixel).
    bool keep_surface_fields = true;
};

// Block means of the segment at reduced resolution (REBIN output).
struct RebinnedData {
    std::int32_t nline = 0;
    std::int32_t nelem = 0;
    std::int32_t nchan = 0;
    hesk::Array<float, 2> Lat;
    hesk::Array<float, 2> Lon;
    hesk::Array<float, 2> ST;
    hesk::Array<float, 2> SSTb;
    hesk::Array<float, 2> TCWVb;
    hesk::Array<float, 2> SatZA;
    hesk::Array<float, 3> Chan_data;
    hesk::Array<float, 3> OpticalDepths;
    hesk::Array<float, 3> BTb;
};

// The codes that the AREA product hands to the L2P files, over the whole input area
// (nelem x nline, the input's W10 before rounding and W9). Allocated and cleared by
// output_imago when L2P output is on; an element the AREA product does not set holds 0.
struct L2PData {
    std::int32_t nelem = 0;
    std::int32_t nline = 0;
    hesk::Array<std::int16_t, 2> SST_Code;       // class code, or 7 + hundredths of a K above 271.35 K
    hesk::Array<std::uint8_t, 2> PClr_Code;      // low byte of band 3 (PClr) of area n + 1011
    hesk::Array<std::uint8_t, 2> BT039_Code;     // band 19 of area n + 2011
    hesk::Array<std::uint8_t, 2> BT11_Code;      // band 20 of area n + 2011
    hesk::Array<std::uint8_t, 2> dBTdSST11_Code; // band 15 of area n + 2011
};

// The product forms that an output format string selects.
struct OutputForms {
    bool imago = false;
    bool dol2p = false;
    bool netcdf = false;
    bool use_standard = false;       // FILE
    bool use_standard_dump = false;  // DUMP
    bool dorebin = false;            // REBIN
    bool standard = false;           // FILE, or no other form named
    std::int32_t rebin = 15;         // rebinning factor
};

// Where each form goes. The first form written under the product file name keeps it;
// a later form that would land on the same name gets the name followed by "." and its
// format word (".DUMP", ".FILE", ".REBIN") instead of overwriting it: one form never
// destroys another. One case shares a name: DUMP and the standard file without netCDF
// (and without REBIN, which replaces the standard file) both go to the product file
// name, and the standard file, which holds everything the DUMP file holds, is the one
// that stays.
struct ProductFileNames {
    std::string netcdf;
    std::string dump;
    std::string standard;
    std::string rebin;
};

// A folder the products are made in, reached once under the link rule
// (open_folder_walked) and then used through its descriptor: every product in it is made,
// removed and renamed there, never by its whole name again. name is the folder as the
// job gives it, without trailing slashes ("." for the current folder).
struct ProductFolder {
    std::string name;
    hesk::bin::OwnedFd fd;
};

// The product output of one run: the forms written so far and the netCDF product
// being written, created under a temporary name and renamed to its own name when it
// is closed. The dimensions it was defined with are kept so that the writing can
// check them against the arrays it writes. Owned by the run's entry, which abandons
// a file still open when the run stops.
struct ProductOutput {
    bool imago = false;
    bool netcdf = false;
    bool dol2p = false;
    bool standard = false;
    std::int32_t ncid = -1;
    hesk::List<std::int32_t, 100> var_id{};
    bool nc_is_open = false;
    std::string nc_final_path;
    std::string nc_temp_path;
    std::int32_t nc_nelems = 0;
    std::int32_t nc_nlines = 0;
    // The creation time stamped into the AREA product areas (seconds since 1970);
    // the clock's when empty.
    ImDateTime::Now clock;
    hesk::partial::Recorded nc_temp_recorded;  // the netCDF temporary, while it exists
    struct stat nc_written {};                 // the netCDF temporary as made (device, inode)
    // The folders the run's products go to (the product file's, the image's for the AREA
    // product, $L2P_DIR/netcdf_input), each reached once, at set-up.
    std::vector<ProductFolder> folders;
    // The complete products of the run under their temporary names, in the order they
    // were written, until close_output_file renames them all.
    std::vector<hesk::bin::FinishedFile> finished;
    // Sets of final names among finished that replace an earlier run's files as a set
    // (the product areas; the L2P files): rename_products removes the files under the
    // names of a set just before it renames the first of them, and where a later one of a
    // set fails its rename, takes back those of the set it renamed before it (each only
    // where its name still gives this run's file).
    std::vector<std::vector<std::string>> replaced_as_sets;
    // Called inside the writing of a form, with its format word; tests stop a run there.
    std::function<void(std::string_view form)> writing;
    // Called with the name of each product area's temporary once it is made; tests put
    // something else at the name there.
    std::function<void(std::string_view temp)> area_made;
    // Called after each rename of close_output_file, with the product's name; tests kill
    // a run between two renames there.
    std::function<void(std::string_view name)> renamed;
};

// Upper-case letters a..z; every other byte is kept.
std::string upcase(std::string_view text);

// Set the record up from the job and the image description: names, format string,
// output directory (created when missing), segment size, arrays; creates the netCDF
// product in out when the format asks for it. before_removal, when given, is the caller's
// own set-up check: it runs once the output directory exists and before any file is
// removed, so a run it stops leaves every file as it was.
void initialize_product(const JobDescriptor& job, const ImageData& img, ProductData& prd, ProductOutput& out,
                        const std::function<void()>& before_removal = {});

// Make sure the output directory exists: it is reached one component at a time from
// the current folder (or "/") under the link rule (open_folder_walked), a missing one
// made with its parents (and the log says so); a blank name is the current directory.
// A directory that cannot be created, a name that is not a directory, or a link on the
// way that the rule does not follow (named with its folder and its owner) is critical,
// the message naming it. The folder's descriptor.
hesk::bin::OwnedFd ensure_output_directory(std::string_view dir);

// Remove from the directory of the product file name the temporary product files of
// processes of this host and PID namespace that no longer exist, each named in the log.
// The directories of this and the next two are reached once and kept in out.folders.
void remove_orphaned_products(const ProductData& prd, ProductOutput& out);
// The same for the other directories the forms write to: the image directory (dir, as
// the job gives it) with the AREA product, $L2P_DIR/netcdf_input with the L2P files.
void remove_orphaned_area_and_l2p_files(std::string_view image_dir, const OutputForms& forms, ProductOutput& out);
// The same for the directory the land/sea mask file is written to (the data directory,
// img.DataPath, or the one the file name gives within it), whether or not this run
// writes the mask: a run killed while it wrote the mask leaves its temporary there, and
// once the mask exists no later run writes there again.
void remove_orphaned_data_files(const ImageData& img);

// Remove the files (or symbolic links) an earlier run left under the names this run's
// forms will write (product_file_names), each named in the log, so that none of them can
// stand beside this run's products. A file that cannot be removed is critical.
void remove_earlier_products(const ProductData& prd, const OutputForms& forms, ProductOutput& out);

// The L2P destination, checked before anything is processed: L2P_DIR set and not
// blank, else critical "L2P_DIR environment variable not defined"; "$L2P_DIR/netcdf_input"
// an existing directory this process may write, else critical "Cannot write L2P files
// to <dir>: <reason>". routine names the caller in the messages.
void check_l2p_destination(std::string_view routine);

// Allocate the per-pixel arrays for NElems x NLines (x nchan). Their elements are left
// unwritten: resetproduct, which runs before the pixel loop, gives each its start
// value, so a preset here would be written over before anything reads it.
// Returns 0, or nonzero when the first request (the probabilities) failed.
std::int32_t allocate_product(ProductData& prd, std::int32_t nchan);

// Release every allocated array; 0 on success.
std::int32_t release_product(ProductData& prd);

// Size the arrays to the image's processed segment and give them their start values.
std::int32_t resetproduct(ProductData& prd, const ImageData& img);

// Copy one processed pixel into the product at its element and line.
void storeproduct(const PixelData& pixel, ProductData& prd);

// Read the forms from an (upper-cased) output format string. Stops the run on a
// REBIN= without digits or a REBIN factor below 1.
// routine names the caller in the stop message.
OutputForms read_output_format(std::string_view format, std::string_view routine = "Output_Product");

// The product file name: OutputPath followed by OutputFile, or OutputFile alone.
std::string product_file_name(const ProductData& prd);

// The file name of every binary form the forms will write.
ProductFileNames product_file_names(const ProductData& prd, const OutputForms& forms);

// Print the radiance-bias summary and write every form the format string names.
std::int32_t output_product(const SatelliteInfo& sat, const ImageData& img, const ProductData& prd, ProductOutput& out);

// The binary forms. With out given, the complete file waits under its temporary name in
// out.finished for close_output_file; without, it takes its name at once.
void write_dump_file(const SatelliteInfo& sat, const ImageData& img, const ProductData& prd,
                     const std::string& file_name, ProductOutput* out = nullptr);
void write_standard_file(const ImageData& img, const ProductData& prd, const std::string& file_name,
                         ProductOutput* out = nullptr);
std::int32_t rebin_datafile(const ImageData& img, const ProductData& prd, std::int32_t nelems,
                            std::int32_t nlines, std::int32_t n, RebinnedData& rebinned);
std::int32_t rebin_data_deallocate(RebinnedData& rebinned);
void write_rebinned_file(const RebinnedData& rebinned, const std::string& file_name, ProductOutput* out = nullptr);

// The AREA product: the three areas n + 11, n + 1011 and n + 2011 beside the input
// area n, each written under a temporary name. With l2p given, its code arrays are
// allocated (cleared) and filled for the L2P files. now is the creation time of the
// areas (the clock's when empty). With out given, the three complete areas wait in
// out->finished, replacing an earlier run's as a set (replaced_as_sets), for
// close_output_file; without, that is done as the call ends. Returns 0; every failure
// stops the run, and a stop leaves no area of this call behind. writing, when set, is
// called with "IMAGO" after the first line of the first area.
std::int32_t output_imago(const ProductData& prd, const ImageData& img, L2PData* l2p, ImDateTime::Now now = {},
                          const std::function<void(std::string_view)>& writing = {}, ProductOutput* out = nullptr);

// The one-byte code of a scaled value: 0 for the missing value -1.0E30 or not a
// number; else trunc(((value + offset) x scale1) x scale2) in single precision, 0 when
// negative, plus base, at most maximum.
std::int32_t imago_scale_tln(const float& value, const float& offset, const float& scale1, const float& scale2,
                             const std::int32_t& base, const std::int32_t& maximum);

// The codes of the AREA product's pixels.
// Class code of a flag word: 255 when no class flag is set, else 0 (128), 2 (1),
// 3 (8), 4 (4) or 5 (2), later tests overriding: precedence 2, 4, 8, 1, 128.
std::int32_t imago_class_code(std::int16_t flags);
// Band 1 for an unflagged pixel: the SST in 0.15 K steps above 270 K, 7 to 255.
std::int32_t imago_sst_code(float st);
// SST_Code of an unflagged pixel: 7 + hundredths of a kelvin above 271.35 K, or 0
// (not set) at or below 271.35 K.
std::int16_t imago_l2p_sst_code(float st);
// Band 2: the MTLS quality in 0.02 steps (0 to 250), 254 above, 255 below 0; 0 and
// -1.0E30 stand for no quality and code as 5.0.
std::int32_t imago_quality_code(float quality);
// Bands 3 to 6: a probability of clear sky, 2 (0) to 254 (1); a missing probability
// (-1.0E30 or not a number) codes 0; others are held to 0 to 1 first.
std::int32_t imago_probability_code(float p);

// Release the code arrays of the L2P data.
void release_l2p(L2PData& l2p);

// The L2P header, navigation and data files of the input area n named by characters 5
// to 8 of the image's file name (img.File), numbered n + 11 whatever other forms the
// format asks for, in $L2P_DIR/netcdf_input, from the codes output_imago put into
// l2p; releases l2p's arrays. The three are written under temporary names; with out
// given they wait in out->finished, replacing an earlier run's as a set, for
// close_output_file; without, that is done as the call ends. Returns 0; every failure
// stops the run with no L2P file of this call left behind.
std::int32_t output_l2p(const ProductData& prd, const ImageData& img, L2PData& l2p, ProductOutput* out = nullptr);

// The netCDF product.
std::int32_t initialize_output_file_netcdf(const ProductData& prd, ProductOutput& out);
std::int32_t write_output_product_netcdf(const ImageData& img, const ProductData& prd, ProductOutput& out);
std::int32_t output_var(std::int32_t varid, const hesk::Array<float, 2>& values, const ProductData& prd,
                        const ProductOutput& out);
// Close the netCDF product (when the format names it), then give every complete product
// of the run its name (rename_products). The netCDF status, or 0.
std::int32_t close_output_file(ProductOutput& out);
// Close the netCDF product; the complete file waits in out.finished (first) for its
// rename. The library's status.
std::int32_t close_output_file_netcdf(ProductOutput& out);
// Rename the complete products of out.finished to their names, in order, calling
// out.renamed after each. Just before the first file of a set of out.replaced_as_sets
// is renamed, the files (or symbolic links) under all the names of the set are removed,
// each named in the log. Of two files for one name the later one takes it and the
// earlier is removed. A failed rename (FinishedFile::rename: the product's name taken
// by something else as it was renamed included, left as it stands) or removal is
// critical; the files not yet renamed are removed. When the rename of a member of a set
// failed, the members of that set already renamed are taken back (FinishedFile::take_back),
// each only where its name still gives the file this run renamed there: another run of
// the same image writing the same names into the folder may have put its own file there
// since, and that file, or anything else found at the name, is left, the critical message
// naming it and what it is ("; <name> is left as it is: another file than this run's
// stands there (a regular file of <user>)", or the fresh name it is left under where its
// name was taken again while it was looked at). The products renamed before the set
// stay (the netCDF product, first of all; the product areas, a set complete before the
// L2P files); those after it (DUMP, standard, rebinned) are not renamed, their temporaries
// removed.
void rename_products(ProductOutput& out);

// A run that stops before its products are renamed: close the netCDF product still
// being written and remove it and every complete product still under its temporary
// name, so that no partial product stays behind. Never stops.
void abandon_output_file(ProductOutput& out);

}  // namespace VOND_Product
