// The product record and the product writers.
//
// ProductData collects the per-pixel results of the processed segment: the pixel
// loop resets it once and stores every processed pixel into it, the retrieval and
// the smoothing write the retrieved SST, and output_product writes it in the forms
// that the job's output format string names (netCDF, DUMP, standard binary,
// rebinned binary), always in that order. The netCDF product is created at start-up
// by initialize_product and closed by close_output_file after the other forms.
//
// Every product file is written under a temporary name and renamed to its own name
// only when it is complete, so a run that stops leaves no half-written product and
// an older, longer file of the same name leaves no bytes behind.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "HeskMod_Globals/HeskGlobals.hpp"
#include "HeskMod_Globals/HeskPixel.hpp"
#include "common/HeskArray.hpp"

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

// Where each binary form goes. The first form written under the product file name
// keeps it; a later form that would land on the same name gets the name followed by
// "." and its format word (".DUMP", ".FILE", ".REBIN") instead of overwriting it.
struct ProductFileNames {
    std::string netcdf;
    std::string dump;
    std::string standard;
    std::string rebin;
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
};

// Upper-case letters a..z; every other byte is kept.
std::string upcase(std::string_view text);

// Set the record up from the job and the image description: names, format string,
// output directory (created when missing), segment size, arrays; creates the netCDF
// product in out when the format asks for it.
void initialize_product(const JobDescriptor& job, const ImageData& img, ProductData& prd, ProductOutput& out);

// Make sure the output directory exists: one that is missing is created with its
// parents (and the log says so); a blank name is the current directory. A directory
// that cannot be created, or a name that is not a directory, is critical, the
// message naming it.
void ensure_output_directory(std::string_view dir);

// Allocate and preset the per-pixel arrays for NElems x NLines (x nchan).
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

// The binary forms.
void write_dump_file(const SatelliteInfo& sat, const ImageData& img, const ProductData& prd,
                     const std::string& file_name);
void write_standard_file(const ImageData& img, const ProductData& prd, const std::string& file_name);
std::int32_t rebin_datafile(const ImageData& img, const ProductData& prd, std::int32_t nelems,
                            std::int32_t nlines, std::int32_t n, RebinnedData& rebinned);
std::int32_t rebin_data_deallocate(RebinnedData& rebinned);
void write_rebinned_file(const RebinnedData& rebinned, const std::string& file_name);

// The netCDF product.
std::int32_t initialize_output_file_netcdf(const ProductData& prd, ProductOutput& out);
std::int32_t write_output_product_netcdf(const ImageData& img, const ProductData& prd, ProductOutput& out);
std::int32_t output_var(std::int32_t varid, const hesk::Array<float, 2>& values, const ProductData& prd,
                        const ProductOutput& out);
std::int32_t close_output_file(ProductOutput& out);
std::int32_t close_output_file_netcdf(ProductOutput& out);

// A run that stops before close_output_file: close the netCDF product still being
// written and remove it, so that no partial product stays behind. Never stops.
void abandon_output_file(ProductOutput& out);

}  // namespace VOND_Product
