// The one entry through which a run loads its image, chosen by the job's imagery format
// word (upper-cased) in a table of one row per reader, searched in order: a word holding
// "IMAGO" loads an AREA file (IMAGO_LoadImagery), one holding "AVHRR_LEVEL1B" reads an
// AVHRR Level 1B orbit (VOND_LoadAVHRRLevel1B, with local standard deviations; an orbit
// that yields no image line stops the run naming the file), one holding "BINARY" reads
// the raw binary image file; any other word stops the run.
//
// The raw binary image file (image directory + file name) is a plain byte stream in the
// host's byte order, read front to back; ne and nl are the job's element and line
// counts, k the file's channel count, arrays element fastest, then line, then channel:
//
//   int32 24 (byte-order marker); int32 full-image elements, full-image lines, start
//   element, start line, elements (= ne), lines (= nl); start, end and mid time as 10
//   int32 each (year, month, day, utc_offset, hour, minute, seconds, sec1000, daynum,
//   utc_msecs); int32 k (1 to 30); 30 int32 not interpreted; 30 int32 map indices (the
//   first k used, each 1 to 30)                                    -- 392 bytes
//   k x nl x ne real32 channel values
//   int32 LSD flag; when 1, k x nl x ne real32 local standard deviations
//   nl x ne real32 latitude, longitude, satellite zenith, solar zenith
//   int32 relative-azimuth flag; when 1, nl x ne real32 relative azimuth
//   nl x ne int8 land/sea mask (1 sea, 0 land)
//
// Values are taken as stored. Every failure stops the run with a message naming the
// file and the field; nothing is allocated beyond what the file can hold.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "HeskMod_Globals/HeskGlobals.hpp"
#include "VOND/IMAGO_LoadImagery.hpp"

namespace VOND_LoadImagery {

// Loads the job's image into img (and, for AREA files, the sub-satellite point into
// sat). check_size goes to the AREA loader (default 1: the file must have the job's
// size); the other options belong to the Level 1B reader.
void load_imagery(HeskGlobals::ImageData& img, HeskGlobals::SatelliteInfo& sat,
                  IMAGO_LoadImagery::ImageryState& state, std::optional<std::int32_t> check_size = std::nullopt,
                  std::optional<std::int32_t> recalibrate = std::nullopt,
                  std::optional<std::int32_t> solar_contamination = std::nullopt,
                  std::optional<std::int32_t> moon_events = std::nullopt);

// Fills img from the raw binary image file named by its image directory and file name.
void load_imagery_binary(HeskGlobals::ImageData& img);

// The image file as the reader the format word chooses opens it: the image directory and
// file name (each without trailing blanks), joined with a "/" when the directory lacks
// one, except for an AVHRR Level 1B orbit, whose reader joins them as they stand.
std::string image_file_path(const HeskGlobals::ImageData& img);

}  // namespace VOND_LoadImagery
