// Fixture of the calibration type tests whose modules read an area's blocks themselves:
// an area of one band written by the area writer and its directory as the AREA layer
// hands it to a calibrate entry; standard output (status lines) read back. The areas are
// not opened (the modules read blocks by area number), so a test may write many.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "area_test_support.hpp"
#include "area_writer/AreaWriter.hpp"
#include "imago/ImAreaAccess.hpp"
#include "imago/ImAreaFormat.hpp"
#include "imago/ImMessages.hpp"

namespace cal_area {

// An area N of one line of VALUES (BYTES each) in band BAND of type TYPE.
inline area_writer::AreaImage one_band(std::int32_t n, const char* type, std::int32_t band,
                                       const std::vector<std::uint32_t>& values, std::int32_t bytes = 2)
{
    area_writer::AreaImage im;
    im.dir = area_writer::basic_directory(n, 1, static_cast<std::int32_t>(values.size()), bytes, 1);
    im.dir(52) = area_writer::text_word(type);
    im.dir(19) = band >= 1 && band <= 32 ? static_cast<std::int32_t>(1u << (band - 1)) : 0;
    im.values = values;
    return im;
}

// The stored values FROM to TO.
inline std::vector<std::uint32_t> values_from(std::uint32_t from, std::uint32_t to)
{
    std::vector<std::uint32_t> v;
    for (std::uint32_t c = from; c <= to; ++c) v.push_back(c);
    return v;
}
// Every grey value, 0 to 255.
inline std::vector<std::uint32_t> all_grey() { return values_from(0, 255); }

class CalAreaTest : public area_test::AreaTest {
protected:
    void SetUp() override
    {
        area_test::AreaTest::SetUp();
        route(ImMessages::kStatusKindWord, ImMessages::kStatusFdWord, 2, status_.write_end());
    }
    // Writes IMAGE as area N and returns its directory.
    ImAreaFormat::AreaDirectory put(std::int32_t n, const area_writer::AreaImage& image)
    {
        write(n, image);
        ImAreaFormat::AreaDirectory d;
        ImAreaAccess::readd(n, d);
        return d;
    }
    // What was written on standard output since the last call.
    std::string printed() { return status_.drain(); }

private:
    imago_test::Pipe status_;
};

}  // namespace cal_area
