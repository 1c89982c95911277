// Dump of the Bayesian quantities of the 3 x 3 box of pixels around the job's test
// point, for checking the cloud detection by hand. Each box pixel gets a block of
// free-format records; the centre pixel's block goes on with its background
// covariance, the radiative-transfer results at its four forecast grid points and the
// forecast profile at the pixel. Blocks are written in the order the pixels are
// processed and end with an empty record.
//
// The file (the test-point directory followed by the file name) is opened on the
// first block written, so a box whose first pixel lies outside the image or was
// rejected still gets its file; it is closed after the box's last pixel and, in any
// case, by close_test_point_dump at the end of the pixel loop. A later pass over the box
// adds to the file.
//
// The name is taken as the output channels take it (common/HeskUnits.hpp): a name that
// gives the process's own standard output ('/dev/' 'stdout', to read the blocks in the
// log) writes them through channel 6, after what the log holds and never over it; a
// character device ('/dev/' 'null', a terminal) is written as it is; a regular file is
// made anew. Any other link, or anything else at the name, is refused: the dump is then
// not written, and the log says so once per run, naming the file and why.
#pragma once

#include <cstdint>

#include "HeskMod_Globals/HeskGlobals.hpp"
#include "HeskMod_Globals/HeskPixel.hpp"

namespace HeskTestPointDump {

using HeskGlobals::AuxData;
using HeskGlobals::RtmData;
using HeskPixel::PixelData;

// Write the block of the pixel when it lies in the test box (zero-based absolute line
// and element within the box bounds of AuxData); pixels outside return at once.
// Returns 0.
std::int32_t testpointdump(AuxData& aux, const RtmData& rtm, const PixelData& pixel);

// Close the dump file when it is still open.
void close_test_point_dump(AuxData& aux);

}  // namespace HeskTestPointDump
