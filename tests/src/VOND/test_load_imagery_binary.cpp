// The raw binary image reader and the reader selection by format word: every field of a
// file written from chosen values reaches the image record, the optional blocks follow
// their flags, and every malformed file is refused naming what was wrong.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "HeskMod_Globals/HeskGlobals.hpp"
#include "VOND/VOND_LoadImagery.hpp"
#include "hesk_test_support.hpp"
#include "raw_image_writer.hpp"

namespace HESK_TEST_FILE {

namespace {

namespace fs = std::filesystem;
using HeskGlobals::ImageData;

// Element and line counts of the written image; the job asks for the same counts, so changing one
// in the file alone trips the dimension check.
constexpr std::int32_t kNe = 3;
constexpr std::int32_t kNl = 2;

// Ten-word date records, read back in the order year, month, day, utc_offset, hour, minute,
// seconds, sec1000, daynum, utc_msecs; every word differs between the three records, so a swapped
// field or record shows.
constexpr std::array<std::int32_t, 10> kStart = {2010, 6, 21, 60, 3, 4, 5, 250, 172, 11};
constexpr std::array<std::int32_t, 10> kEnd = {2011, 7, 22, 61, 13, 14, 15, 251, 173, 12};
constexpr std::array<std::int32_t, 10> kMid = {2012, 8, 23, 62, 23, 24, 25, 252, 174, 13};

float chan_value(int p, int e, int l) { return 200.0f + static_cast<float>(p) + 0.25f * e + 0.125f * l; }
float plane_value(int field, int e, int l) { return static_cast<float>(10 * field) + 0.5f * e - 0.25f * l; }

// A file of four channels with map indices 9, 3, 7, 6, both optional blocks present.
raw_image::Image sample()
{
    raw_image::Image im;
    im.full_elem = 3712;
    im.full_line = 3700;
    im.start_elem = 101;
    im.start_line = 202;
    im.ne = kNe;
    im.nl = kNl;
    im.start.w = kStart;
    im.end.w = kEnd;
    im.mid.w = kMid;
    im.k = 4;
    im.unused.fill(-5);
    im.maps = {9, 3, 7, 6};
    // Channels are pushed position by position, each as lines of elements with the element
    // fastest, and each LSD value is its channel value over 100.
    for (int p = 1; p <= im.k; ++p)
        for (int l = 1; l <= kNl; ++l)
            for (int e = 1; e <= kNe; ++e) {
                im.chan.push_back(chan_value(p, e, l));
                im.lsd.push_back(chan_value(p, e, l) / 100.0f);
            }
    // Flag 1 marks both optional blocks present; OptionalBlocksFollowTheirFlags changes them.
    im.lsd_flag = 1;
    im.relaz_flag = 1;
    for (int l = 1; l <= kNl; ++l)
        for (int e = 1; e <= kNe; ++e) {
            im.lat.push_back(plane_value(1, e, l));
            im.lon.push_back(plane_value(2, e, l));
            im.satza.push_back(plane_value(3, e, l));
            im.solza.push_back(plane_value(4, e, l));
            im.relaz.push_back(plane_value(5, e, l));
            // The mask alternates 0 and 1 by the parity of e + l, so reading it one pixel off
            // would flip every value.
            im.mask.push_back(static_cast<std::int8_t>((e + l) % 2));
        }
    return im;
}

class BinaryImage : public hesk_test::DirLogTest {
protected:
    void SetUp() override
    {
        hesk_test::DirLogTest::SetUp();
        fresh_image();
    }
    void fresh_image()
    {
        // Starting from an empty record drops the arrays of an earlier load, so the allocated()
        // checks see only what the latest load made.
        img = ImageData{};
        img.Format = "binary";
        img.Dir = dir_.string();  // no trailing '/': the reader adds it
        img.File = "image.bin";
        img.Npts.elem = kNe;
        img.Npts.line = kNl;
        // The default job asks for maps in an order unlike the file's 9, 3, 7, 6, so a reader that
        // copied by position instead of by map index would fail.
        job_channels({6, 9, 3});
    }
    void job_channels(const std::vector<std::int32_t>& maps)
    {
        img.NChan = static_cast<std::int32_t>(maps.size());
        // ChanMap is indexed from 1; NChan sets how many of its entries count.
        for (std::size_t i = 0; i < maps.size(); ++i) img.ChanMap(static_cast<int>(i) + 1) = maps[i];
    }
    void write(const raw_image::Image& im) { raw_image::write(dir_ / "image.bin", raw_image::bytes(im)); }
    void load()
    {
        HeskGlobals::SatelliteInfo sat;
        IMAGO_LoadImagery::ImageryState state;
        // Satellite info and reader state are made anew for each load and dropped after it; only
        // img keeps the result.
        VOND_LoadImagery::load_imagery(img, sat, state);
    }
    // The call must stop with status 1 and a critical line holding every text given.
    void expect_refusal(const std::vector<std::string>& texts)
    {
        // Clearing first means any text found comes from this load, not from an earlier one.
        clear_log();
        // Status 1 is the stop status every refusal must end with.
        EXPECT_EQ(hesk_test::stop_status([&] { load(); }), 1);
        for (const std::string& t : texts) EXPECT_NE(log().find(t), std::string::npos) << t << "\n" << log();
    }
    ImageData img;
};

TEST_F(BinaryImage, EveryFieldReachesTheImageRecord)
{
    const raw_image::Image im = sample();
    // A head of 392 bytes, channel and LSD cubes of 4 × 3 × 2 floats each, two 4-byte flags, five
    // float planes and one mask byte per pixel: 392 + 192 + 4 + 120 + 4 + 6 = 718 bytes.
    EXPECT_EQ(raw_image::bytes(im).size(), 392u + 2 * 4 * kNe * kNl * 4 + 4 + 5 * kNe * kNl * 4 + 4 + kNe * kNl);
    write(im);
    load();
    EXPECT_EQ(img.Size.elem, 3712);
    EXPECT_EQ(img.Size.line, 3700);
    EXPECT_EQ(img.Start.elem, 101);
    EXPECT_EQ(img.Start.line, 202);
    const HeskDateTime::DateTime* times[3] = {&img.Start_Time, &img.End_Time, &img.Image_Time};
    const std::array<std::int32_t, 10>* expected[3] = {&kStart, &kEnd, &kMid};
    for (int t = 0; t < 3; ++t) {
        const auto& d = *times[t];
        const std::array<std::int32_t, 10> got = {d.year, d.month, d.day,     d.utc_offset, d.hour,
                                                  d.minute, d.seconds, d.sec1000, d.daynum, d.utc_msecs};
        // The message names record and word index when a word differs.
        for (int i = 0; i < 10; ++i) EXPECT_EQ(got[static_cast<std::size_t>(i)], (*expected[t])[static_cast<std::size_t>(i)]) << t << " " << i;
    }
    // Job map index -> file position: 6 is the fourth, 9 the first, 3 the second.
    const std::array<std::pair<int, int>, 3> where = {{{6, 4}, {9, 1}, {3, 2}}};
    for (int l = 1; l <= kNl; ++l) {
        for (int e = 1; e <= kNe; ++e) {
            for (auto [m, p] : where) {
                // Each job map must hold the data of its file position, not of its slot in the
                // job.
                EXPECT_EQ(img.Chan_Data(m)(e, l), chan_value(p, e, l)) << m;
                EXPECT_EQ(img.Chan_LSD(m)(e, l), chan_value(p, e, l) / 100.0f) << m;
            }
            EXPECT_EQ(img.Lat(e, l), plane_value(1, e, l));
            EXPECT_EQ(img.Lon(e, l), plane_value(2, e, l));
            EXPECT_EQ(img.SatZA(e, l), plane_value(3, e, l));
            EXPECT_EQ(img.SolZA(e, l), plane_value(4, e, l));
            EXPECT_EQ(img.RelAz(e, l), plane_value(5, e, l));
            EXPECT_EQ(img.LandSeaMask(e, l), (e + l) % 2);
        }
    }
    // The file's extra channel (map 7) is read and dropped.
    EXPECT_FALSE(img.Chan_Data(7).allocated());
    // This reader leaves CloudMask unallocated.
    EXPECT_FALSE(img.CloudMask.allocated());
    // The logged start time is built from kStart's year, month, day, hour, minute and seconds,
    // skipping its utc_offset word.
    for (const char* line : {"    Reading Binary format", "      Start Time : 2010/06/21:03:04:05",
                             "     Reading IR chan 3.x mu", "     Reading IR chan 12.x mu", "     Reading VIS chan 0.6 mu"})
        EXPECT_NE(log().find(line), std::string::npos) << line << "\n" << log();
}

TEST_F(BinaryImage, OptionalBlocksFollowTheirFlags)
{
    // Flag 1 only means "present"; 0 and 2 mean the next field follows at once.
    for (int lsd_flag : {0, 1, 2}) {
        for (int relaz_flag : {0, 1, 2}) {
            // Each of the nine flag pairs rewrites the file and resets the record before loading.
            raw_image::Image im = sample();
            im.lsd_flag = lsd_flag;
            im.relaz_flag = relaz_flag;
            write(im);
            fresh_image();
            load();
            // The LSD fields and RelAz are allocated only for flag 1.
            EXPECT_EQ(img.Chan_LSD(9).allocated(), lsd_flag == 1);
            EXPECT_EQ(img.RelAz.allocated(), relaz_flag == 1);
            // The first latitude and the last mask byte, checked in every combination, show the
            // later blocks are read from the right offsets whatever the flags.
            EXPECT_EQ(img.Lat(1, 1), plane_value(1, 1, 1)) << lsd_flag << relaz_flag;
            EXPECT_EQ(img.LandSeaMask(kNe, kNl), (kNe + kNl) % 2) << lsd_flag << relaz_flag;
        }
    }
}

TEST_F(BinaryImage, MalformedFilesAreRefusedNamingFileAndField)
{
    const std::string path = (dir_ / "image.bin").string();
    struct Case {
        const char* name;
        std::function<void(raw_image::Image&)> change;
        std::vector<std::int32_t> job;
        std::string message;
    };
    // Each case changes one thing in the sample file and sets the job's maps; the refusal must
    // name both the message and the file path. Map 7 is in the file yet refused like 5, while 8 is
    // simply not found; channel counts and file map indices must lie in 1 to 30.
    const std::vector<Case> cases = {
        {"other byte order", [](raw_image::Image& im) { im.swapped = true; }, {6}, "ERROR: Binary file wrong Endian"},
        {"elements", [](raw_image::Image& im) { im.ne = kNe + 1; }, {6}, "ERROR: Image dimensions do not match"},
        {"lines", [](raw_image::Image& im) { im.nl = kNl - 1; }, {6}, "ERROR: Image dimensions do not match"},
        {"map 5 held", [](raw_image::Image& im) { im.maps[0] = 5; }, {5}, "ERROR: Channel not recognised"},
        {"map 7 held", [](raw_image::Image&) {}, {6, 7}, "ERROR: Channel not recognised"},
        {"map absent", [](raw_image::Image&) {}, {8}, "Channel not found"},
        {"k 31", [](raw_image::Image& im) { im.k = 31; }, {6}, "ERROR: Channel count outside 1 to 30: 31"},
        {"k 0", [](raw_image::Image& im) { im.k = 0; }, {6}, "ERROR: Channel count outside 1 to 30: 0"},
        {"map 31 in file", [](raw_image::Image& im) { im.maps[2] = 31; }, {6}, "ERROR: Channel map index outside 1 to 30: 31"},
    };
    for (const Case& c : cases) {
        raw_image::Image im = sample();
        c.change(im);
        write(im);
        job_channels(c.job);
        SCOPED_TRACE(c.name);
        expect_refusal({c.message, path});
    }

    // Short files: cut inside the head, the channel cube, the LSD cube, the planes, the mask.
    const std::vector<std::uint8_t> whole = raw_image::bytes(sample());
    // One float plane is 3 × 2 × 4 = 24 bytes, a four-channel cube 96.
    const std::size_t plane = kNe * kNl * 4;
    const std::size_t cube = 4 * plane;
    // Offsets into the 718-byte sample: 300 lies in the head, 487 is one byte short of the channel
    // cube, 490 inside the LSD flag, 502 inside the LSD cube, 639 three bytes into the satellite
    // zenith plane after latitude and longitude, 717 one byte short of the mask.
    const std::vector<std::pair<std::size_t, std::string>> cuts = {
        {300, "ERROR: Reading binary file (channel map indices)"},
        {392 + cube - 1, "ERROR: Reading binary file (Chan_Data)"},
        {392 + cube + 2, "ERROR: Reading binary file (LSD_There)"},
        {392 + cube + 4 + 10, "ERROR: Reading binary file (Chan_LSD)"},
        {392 + 2 * cube + 4 + 2 * plane + 3, "ERROR: Reading binary file (satZA)"},
        {whole.size() - 1, "ERROR: Reading binary file (LandSeaMask)"},
    };
    job_channels({6, 9});
    for (const auto& [size, message] : cuts) {
        // Each short file is a prefix of the whole sample.
        raw_image::write(dir_ / "image.bin", std::vector<std::uint8_t>(whole.begin(), whole.begin() + static_cast<long>(size)));
        SCOPED_TRACE(size);
        expect_refusal({message, path});
    }

    fs::remove(dir_ / "image.bin");
    // A removed file is refused with a message naming its full path.
    expect_refusal({" ERROR : File does not exist - " + path});
}

TEST_F(BinaryImage, FormatWordSelectsTheReader)
{
    // One file serves every format word; only the word changes between loads.
    write(sample());
    // Upper-cased before the test; "IMAGO" wins over "BINARY".
    for (const char* word : {"binary", "RAW-Binary"}) {
        img.Format = word;
        load();
        EXPECT_TRUE(img.Chan_Data(6).allocated()) << word;
    }
    // "imago_binary" holds both words, so the AREA loader takes it and refuses the file.
    img.Format = "imago_binary";
    expect_refusal({"File must be in Imago AREA format"});  // the AREA loader, which wants "IMAGO" exactly
    img.Format = "AVHRR_LEVEL1B";  // the Level 1B reader, which joins directory and name as they stand
    expect_refusal({"ERROR: Opening File", "Load_Imagery", "VOND_LoadAVHRRLevel1B"});
    img.Format = "GRIB";
    // A word naming no reader stops with a message naming the routine and module.
    expect_refusal({"Input data format not supported", "Load_Imagery", "VOND/VOND_LoadImagery"});
}

}  // namespace

}  // namespace HESK_TEST_FILE
