// Shared helpers of the radiance-bias tests: a temporary directory per test with the
// log captured, small job, image, product and pixel records, and an independent
// writer and reader of history blocks (host byte order, no record markers).
#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "HeskMod_Globals/HeskGlobals.hpp"
#include "HeskMod_Globals/HeskPixel.hpp"
#include "VOND/VOND_Product.hpp"
#include "VOND/VOND_RadianceBiasCorrect.hpp"
#include "hesk_test_support.hpp"

namespace bias_test {

namespace fs = std::filesystem;
namespace rbc = VOND_RadianceBiasCorrect;
using HeskGlobals::ImageData;
using HeskGlobals::JobDescriptor;
using HeskPixel::PixelData;
using VOND_Product::ProductData;

// One job channel: its map index and bias algorithm line (single: one type).
struct ChannelSpec {
    std::int32_t map = 8;
    bool single = true;
    std::int32_t algo1 = 0;
    std::int32_t algo2 = 0;
};

class BiasTest : public hesk_test::DirLogTest {
protected:
    rbc::RadianceBiasState bias;  // the state of the run under test

    // A job with bias correction on, history "<dir>/hist".
    JobDescriptor make_job(const std::vector<ChannelSpec>& chans, float time_step = 1.0f, std::int32_t days = 10,
                           float threshold = 0.5f) const
    {
        JobDescriptor job;
        job.Bias_Correct = true;
        job.BIAS_CORRECT_DIR = dir_.string();
        job.BIAS_CORRECT_FILE = "hist";
        job.BIAS_TIME_STEP = time_step;
        job.BIAS_NO_DAYS_AVERAGE = days;
        job.Bias_Clear_Threshold = threshold;
        job.NChan = static_cast<std::int32_t>(chans.size());
        for (std::size_t k = 0; k < chans.size(); ++k) {
            const int p = static_cast<int>(k) + 1;
            job.Bias_Single(p) = chans[k].single ? 1 : 0;
            job.Bias_Algo1(p) = chans[k].algo1;
            job.Bias_Algo2(p) = chans[k].algo2;
        }
        return job;
    }
};

// An image of ne x nl pixels with the channels' map indices, taken on the given
// date at hh:mm; every array allocated and zero.
inline ImageData make_image(const std::vector<ChannelSpec>& chans, std::int32_t ne, std::int32_t nl,
                            std::int32_t year = 1976, std::int32_t month = 1, std::int32_t day = 11,
                            std::int32_t doy = 11, std::int32_t hour = 12, std::int32_t minute = 0)
{
    ImageData img;
    img.Npts.elem = ne;
    img.Npts.line = nl;
    img.NChan = static_cast<std::int32_t>(chans.size());
    for (std::size_t k = 0; k < chans.size(); ++k) {
        img.ChanMap(static_cast<int>(k) + 1) = chans[k].map;
        img.Chan_Data(chans[k].map).allocate(ne, nl);
    }
    img.SatZA.allocate(ne, nl);
    img.SolZA.allocate(ne, nl);
    img.Start_Time.year = year;
    img.Start_Time.month = month;
    img.Start_Time.day = day;
    img.Start_Time.daynum = doy;
    img.Start_Time.hour = hour;
    img.Start_Time.minute = minute;
    return img;
}

// The product arrays the estimation reads, sized to the image.
inline ProductData make_product(const ImageData& img)
{
    ProductData prd;
    const auto ne = img.Npts.elem, nl = img.Npts.line;
    prd.PClr.allocate(ne, nl);
    prd.SSTb.allocate(ne, nl);
    prd.Flags.allocate(ne, nl);
    prd.BTb.allocate(ne, nl, img.NChan);
    return prd;
}

// A pixel with the given channels (map indices), Prob allocated for two classes.
inline PixelData make_pixel(const std::vector<std::int32_t>& maps, double prob_clear = -1.0)
{
    PixelData px;
    px.NChan = static_cast<std::int32_t>(maps.size());
    for (std::size_t k = 0; k < maps.size(); ++k) px.Chan(static_cast<int>(k) + 1) = maps[k];
    px.Prob.allocate(2);
    px.Prob(1) = prob_clear;
    px.Prob(2) = 1.0 - prob_clear;
    return px;
}

// Builds history blocks byte by byte in host order.
class HistoryBytes {
public:
    struct Entry {
        std::int32_t m;
        std::int32_t nvars;
        std::int32_t nobs;
        std::vector<double> values;
    };

    HistoryBytes& block(double time, std::int32_t u, const std::vector<Entry>& entries, std::int32_t year = 1976,
                        std::int32_t month = 1, std::int32_t day = 1, std::int32_t doy = 1, float hour = 12.0f)
    {
        put(year);
        put(month);
        put(day);
        put(doy);
        put(hour);
        put(time);
        put(static_cast<std::int32_t>(entries.size()));
        put(u);
        for (const auto& e : entries) {
            put(e.m);
            put(e.nvars);
            put(e.nobs);
            for (double v : e.values) put(v);
        }
        return *this;
    }
    template <typename T>
    HistoryBytes& put(T v)
    {
        const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
        bytes_.insert(bytes_.end(), p, p + sizeof(T));
        return *this;
    }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    void write(const std::string& file) const
    {
        std::ofstream out(file, std::ios::binary | std::ios::app);
        out.write(reinterpret_cast<const char*>(bytes_.data()), static_cast<std::streamsize>(bytes_.size()));
    }

private:
    std::vector<std::uint8_t> bytes_;
};

using hesk_test::at;
using hesk_test::read_bytes;
using hesk_test::read_text;

// Exit status of a stop, or -1 when the call returns.
inline int stop_status(const std::function<void()>& f)
{
    return hesk_test::stop_status(f, -1);
}

}  // namespace bias_test
