// An AREA file "AREA0060": the whole input, opened as the image loader opens an area
// (ImAreaAccess::opnara, whose refusal ends the process: a normal end here), navigated
// through its navigation block (nvset, then sae of a few pixels), then read line by
// line, band by band and all bands, stored values and through the calibration its
// directory names, with requests before, inside and past the area.
#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.hpp"
#include "imago/ImAreaAccess.hpp"
#include "imago/ImByteOrder.hpp"
#include "imago/ImProcess.hpp"
#include "imago/ImSlotDispatch.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& dir = hesk_fuzz::fresh_dir();
    hesk_fuzz::write_file(dir.file("AREA0060"), hesk_fuzz::as_text(data, size));
    ImProcess::reset_process_state();
    ::setenv("IMPATH", dir.path().c_str(), 1);
    hesk_fuzz::run_reader([&] {
        ImAreaAccess::opnara(60);
        const auto& a = ImProcess::process_state().areas.open[0];
        const std::int32_t lines = a.dir(9);
        const std::int32_t elements = a.dir(10);
        const std::int32_t all = ImByteOrder::lit("ALL ");
        std::vector<std::uint8_t> buf(64 * 1024);
        if (ImSlotDispatch::nvset("AREA", 60) == 0) {
            for (const float pixel : {1.0f, 100.0f, 1000.0f, 3000.0f}) {
                float lat = 0.0f, lon = 0.0f, z = 0.0f;
                ImSlotDispatch::nv1sae(pixel, pixel, 0.0f, lat, lon, z);
            }
        }
        for (const bool calibrate : {false, true}) {
            if (calibrate) {
                const std::array<std::string_view, 2> names{"UNIT", "SPAC"};
                const std::array<std::int32_t, 2> values{ImByteOrder::lit("TEMP"), 4};
                ImAreaAccess::araopt(60, 2, names, values);  // the calibration of W52, or a stop
            }
            for (const std::int32_t line : {-1, 0, 1, lines - 1, lines}) {
                for (const std::int32_t band : {1, 2, all}) {
                    const auto past = static_cast<std::int32_t>(std::min<std::int64_t>(elements + 1LL, INT_MAX));
                    for (const std::int32_t ele : {0, 3, past}) {
                        const std::int32_t status = ImAreaAccess::redara(60, line, ele, 16, band, buf);
                        if (status > 0 || status < -7) std::abort();
                    }
                }
            }
        }
        ImAreaAccess::clsara(60);
    });
    ImProcess::reset_process_state();
    return 0;
}
