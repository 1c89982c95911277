// The SSU transmittance coefficient file: its layout, a write and a read giving back
// every field (sensor fields from set 1), the summary line, the refusals of the reader
// with their exact messages and what a refused read leaves, the writer's refusals
// leaving no file (and an older file untouched), and the record housekeeping.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "coeff_file_support.hpp"
#include "common/HeskFormat.hpp"
#include "odps_test_support.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/ODAS_Binary_IO.hpp"
#include "srt/ODSSU_Binary_IO.hpp"
#include "srt/ODSSU_Define.hpp"
#include "srt_coeff_gen/SrtCoeffGen.hpp"
#include "srt_test_support.hpp"

namespace HESK_TEST_FILE {

namespace {

using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;
using ODSSU_Define::ODSSU;
namespace sd = ODSSU_Define;
namespace sio = ODSSU_Binary_IO;

constexpr Binary_File_Utility::IO_Options kQuiet{.Quiet = 1};

// Generator absorber-space set s of a record: its kappas grow with s; set 1 carries the
// sensor fields the record must take over, the others a different id.
ODAS_Define::ODAS odas_set(int s, std::vector<std::int32_t> channels = {4, 5})
{
    SrtCoeffGen::OdasRecipe r;
    r.Sensor_Id = s == 1 ? "ssu_n14" : "not_set_1";
    r.WMO_Satellite_ID = s == 1 ? 205 : 999;
    r.WMO_Sensor_ID = s == 1 ? 627 : 998;
    r.Sensor_Type = s == 1 ? 2 : 1;
    r.Channels = channels;
    for (std::size_t l = 0; l < channels.size(); ++l) {
        r.Kappa_Wet.push_back(0.01 * s + 0.001 * static_cast<double>(l));
        r.Kappa_Dry.push_back(1e-5 * s);
        r.Kappa_Ozone.push_back(0.002 * s);
    }
    ODAS_Define::ODAS o;
    EXPECT_EQ(SrtCoeffGen::build_odas(r, o), SUCCESS);
    return o;
}

// 2 channels, 3 absorbers, n_tc cell pressures, n_ref reference times; the tables hold
// values that identify their position.
ODSSU make_record(std::int32_t sub, std::int32_t n_tc = 4, std::int32_t n_ref = 5)
{
    ODSSU o;
    o.subAlgorithm = sub;
    EXPECT_EQ(sd::allocate_odssu(3, 2, n_tc, n_ref, o), SUCCESS);
    o.Version = 12;
    for (std::int32_t l = 1; l <= 2; ++l) {
        for (std::int32_t i = 1; i <= n_tc; ++i) o.TC_CellPressure(i, l) = 10.0 * i + 0.5 * l;
        for (std::int32_t t = 1; t <= n_ref; ++t) o.Ref_CellPressure(t, l) = 100.0 * l + t;
    }
    for (std::int32_t t = 1; t <= n_ref; ++t) o.Ref_Time(t) = 1000.0 * t + 0.25;
    for (std::int32_t i = 1; i <= n_tc; ++i) {
        if (sub == sd::ODAS_SUBALGORITHM) {
            o.ODAS_Sets(i) = odas_set(i);
        } else {
            auto p = odps_test::generator_set({0.02 * i, 0.05}, {0.1, 0.3 * i});
            p.Sensor_Id = i == 1 ? "ssu_n14" : "not_set_1";
            o.ODPS_Sets(i) = p;
        }
    }
    return o;
}

void expect_same(const ODSSU& a, const ODSSU& b)
{
    EXPECT_EQ(a.Release, b.Release);
    EXPECT_EQ(a.Version, b.Version);
    EXPECT_EQ(a.Algorithm, b.Algorithm);
    EXPECT_EQ(a.subAlgorithm, b.subAlgorithm);
    EXPECT_EQ(a.n_Channels, b.n_Channels);
    EXPECT_EQ(a.n_Absorbers, b.n_Absorbers);
    EXPECT_EQ(a.n_TC_CellPressures, b.n_TC_CellPressures);
    EXPECT_EQ(a.n_Ref_CellPressures, b.n_Ref_CellPressures);
    auto same = [](const auto& x, const auto& y) { return std::equal(x.begin(), x.end(), y.begin(), y.end()); };
    EXPECT_TRUE(same(a.TC_CellPressure, b.TC_CellPressure));
    EXPECT_TRUE(same(a.Ref_Time, b.Ref_Time));
    EXPECT_TRUE(same(a.Ref_CellPressure, b.Ref_CellPressure));
    for (std::int32_t i = 1; i <= a.n_TC_CellPressures; ++i) {
        if (a.subAlgorithm == sd::ODAS_SUBALGORITHM) {
            EXPECT_EQ(ODAS_Define::equal_odas(a.ODAS_Sets(i), b.ODAS_Sets(i)), SUCCESS) << "set " << i;
        } else {
            const auto &x = a.ODPS_Sets(i), &y = b.ODPS_Sets(i);
            EXPECT_EQ(x.Sensor_Id, y.Sensor_Id);
            EXPECT_EQ(x.Group_Index, y.Group_Index);
            EXPECT_TRUE(same(x.C, y.C)) << "set " << i;
            EXPECT_TRUE(same(x.Ref_Level_Pressure, y.Ref_Level_Pressure));
            EXPECT_TRUE(same(x.Pos_Index, y.Pos_Index));
        }
    }
}

bool released(const ODSSU& o) { return !sd::associated_odssu(o, 1) && o.n_Allocates == 0; }

struct Files {
    srt_test::TempDir dir;
    std::string file = dir.file("ssu.TauCoeff.bin");
};

// The layout for 2 channels, 3 absorbers, 4 cell pressures and 5 reference times
// (record 6 of 8 x (8 + 5 x 3) = 184 bytes) with four absorber-space bodies, and with
// pressure-space bodies; a read gives back every field and takes the sensor fields
// from set 1.
TEST(OdssuFile, LayoutAndRoundTrip)
{
    for (const std::int32_t sub : {sd::ODAS_SUBALGORITHM, sd::ODPS_SUBALGORITHM}) {
        SCOPED_TRACE(sub);
        Files f;
        const ODSSU w = make_record(sub);
        const auto recs = coeff_test::written_records(f.file, w, &sio::write_odssu_binary);
        const std::size_t body = sub == 1 ? 8 : 11;  // the generator's pressure-space sets carry no OPTRAN record
        ASSERT_EQ(recs.size(), 6 + 4 * body);
        EXPECT_EQ(recs[0], coeff_test::be_int32s({123456789}));
        EXPECT_EQ(recs[1], coeff_test::be_int32s({6, 12}));
        EXPECT_EQ(recs[2], coeff_test::be_int32s({3}));
        EXPECT_EQ(recs[3], coeff_test::be_int32s({sub}));
        EXPECT_EQ(recs[4], coeff_test::be_int32s({2, 3, 4, 5}));  // n_Channels before n_Absorbers
        ASSERT_EQ(recs[5].size(), 184u);
        // TC_CellPressure(1,1), then Ref_Time(1) after the 8 cell pressures, then the table.
        EXPECT_EQ(hesk::bin::load_be<double>(recs[5].data()), 10.5);
        EXPECT_EQ(hesk::bin::load_be<double>(recs[5].data() + 8 * 8), 1000.25);
        EXPECT_EQ(hesk::bin::load_be<double>(recs[5].data() + 8 * 13), 101.0);
        EXPECT_EQ(hesk::bin::load_be<std::int32_t>(recs[6].data()), sub == 1 ? 7 : 2);  // the first body's release

        ODSSU r;
        srt_test::StdoutCapture cap;
        ASSERT_EQ(sio::read_odssu_binary(f.file, r, kQuiet), SUCCESS) << cap.text();
        EXPECT_EQ(cap.text(), "");
        expect_same(w, r);
        EXPECT_EQ(r.Sensor_Id, "ssu_n14");
        if (sub == 1) {
            EXPECT_EQ(r.WMO_Satellite_ID, 205);
            EXPECT_EQ(r.WMO_Sensor_ID, 627);
            EXPECT_EQ(r.Sensor_Type, 2);
            EXPECT_EQ(r.Sensor_Channel(1), 4);
            EXPECT_EQ(r.Sensor_Channel(2), 5);
        }
        const std::vector<std::int32_t> ids = sub == 1 ? std::vector<std::int32_t>{1, 2, 3}
                                                       : std::vector<std::int32_t>{1, 3, 2};
        EXPECT_EQ(std::vector<std::int32_t>(r.Absorber_ID.begin(), r.Absorber_ID.end()), ids);
        EXPECT_EQ(r.n_Allocates, 1);
        EXPECT_EQ(sd::destroy_odssu(r), SUCCESS);
        EXPECT_TRUE(released(r));
    }
}

TEST(OdssuFile, SummaryAndInformationLine)
{
    Files f;
    ODSSU w = make_record(1);
    std::string info;
    sd::info_odssu(w, info);
    EXPECT_EQ(info, "\r\n   ODSSU RELEASE.VERSION:  6.12  SUBALGORITHM= 1  N_ABSORBERS= 3  N_CHANNELS=2  "
                    "N_TC_CELLPRESSURES= 4  N_REF_CELLPRESSURES=5");
    w.Version = 4;
    sd::info_odssu(w, info);
    EXPECT_TRUE(info.starts_with("\r\n   ODSSU RELEASE.VERSION:  6.04  ")) << info;
    ASSERT_EQ(sio::write_odssu_binary(f.file, w, kQuiet), SUCCESS);
    coeff_test::expect_information_lines<ODSSU>(
        f.file, "ODSSU", [](const std::string& n, ODSSU& r, const auto& o) { return sio::read_odssu_binary(n, r, o); },
        [](const ODSSU& r, std::string& t) { sd::info_odssu(r, t); });
}

// A file spoiled in one place is refused with the exact lines given; nothing stays open,
// and a record that the read had allocated is released.
TEST(OdssuFile, RefusedFiles)
{
    Files f;
    ASSERT_EQ(sio::write_odssu_binary(f.file, make_record(1), kQuiet), SUCCESS);
    const auto base = coeff_test::split_records(f.file);
    const std::string n = f.file;
    const std::string head = " Read_ODSSU_Binary(FAILURE) : ";
    auto real = [](double v) { return hesk::fmt::ES(v, 13, 6); };
    struct Case {
        std::string label;
        std::function<void(std::vector<coeff_test::Bytes>&)> spoil;
        std::vector<std::string> lines;
        std::int32_t release_after = 6;
    };
    auto put_real = [](coeff_test::Bytes& b, std::size_t at, double v) { hesk::bin::store_be<double>(b.data() + at, v); };
    const std::vector<Case> cases = {
        {"release 5", [](auto& r) { coeff_test::put_int32(r[1], 0, 5); },
         {" CheckRelease_ODSSU(FAILURE) : An ODSSU data update is needed. ODSSU release is  5. Valid release is  6.",
          head + "ODSSU Release check failed for " + n},
         5},
        {"release 7", [](auto& r) { coeff_test::put_int32(r[1], 0, 7); },
         {" CheckRelease_ODSSU(FAILURE) : An ODSSU software update is needed. ODSSU release is  7. Valid release is  6.",
          head + "ODSSU Release check failed for " + n},
         7},
        {"sub-algorithm 3", [](auto& r) { coeff_test::put_int32(r[3], 0, 3); },
         {head + "Record 4 of " + n + ": subAlgorithm = 3 is neither 1 (ODAS) nor 2 (ODPS)."}},
        {"no reference times", [](auto& r) { coeff_test::put_int32(r[4], 12, 0); },
         {head + "One or more dimensions of the cell pressure arrays are < or = 0."}},
        {"no absorbers", [](auto& r) { coeff_test::put_int32(r[4], 4, 0); },
         {" Allocate_ODSSU(FAILURE) : Input ODSSU dimensions must all be > 0.",
          head + "Error allocating memory for the ODSSU structure"}},
        {"too many absorbers", [](auto& r) { coeff_test::put_int32(r[4], 4, 900000000); },
         {head + "Record 5 of " + n + ": n_Absorbers = 900000000 with n_TC_CellPressures = 4 implies more data than "
                 "the file holds."}},
        {"one cell pressure", [](auto& r) { coeff_test::put_int32(r[4], 8, 1); },
         {head + "Record 5 of " + n + ": n_TC_CellPressures = 1 is below 2: no two sets to interpolate between."}},
        {"too many cell pressures", [](auto& r) { coeff_test::put_int32(r[4], 8, 400000000); },
         {head + "Record 5 of " + n + ": n_TC_CellPressures = 400000000 with n_Ref_CellPressures = 5 and "
                 "n_Channels = 2 implies more data than the file holds."}},
        {"equal reference times", [&](auto& r) { put_real(r[5], 8 * 10, 2000.25); },
         {head + "Record 6 of " + n + ": Ref_Time(3) = " + real(2000.25) + " is not above Ref_Time(2) = " +
          real(2000.25) + "."}},
        {"cell pressures turning back", [&](auto& r) { put_real(r[5], 8 * 6, 20.0); },  // (3,2) below (2,2) = 21
         {head + "Record 6 of " + n + ": TC_CellPressure of channel 2 is not strictly monotonic: set 2 has " +
          real(21.0) + ", set 3 has " + real(20.0) + "."}},
        {"equal cell pressures", [&](auto& r) { put_real(r[5], 8 * 1, 10.5); },
         {head + "Record 6 of " + n + ": TC_CellPressure of channel 1 is not strictly monotonic: set 1 has " +
          real(10.5) + ", set 2 has " + real(10.5) + "."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto recs = base;
        c.spoil(recs);
        coeff_test::join_records(f.file, recs);
        ODSSU r;
        srt_test::StdoutCapture cap;
        const int fds = coeff_test::open_fd_count();
        EXPECT_EQ(sio::read_odssu_binary(f.file, r), FAILURE);
        EXPECT_EQ(coeff_test::open_fd_count(), fds);
        EXPECT_EQ(cap.lines(), c.lines);
        EXPECT_TRUE(released(r));
        EXPECT_EQ(r.Release, c.release_after);
    }
    // A missing file leaves the record as it was.
    ODSSU r;
    r.subAlgorithm = 9;
    srt_test::StdoutCapture cap;
    EXPECT_EQ(sio::read_odssu_binary(f.dir.file("none.bin"), r), FAILURE);
    EXPECT_EQ(cap.lines(), std::vector<std::string>{head + "File " + f.dir.file("none.bin") + " not found."});
    EXPECT_EQ(r.subAlgorithm, 9);
}

// Cell pressures falling with the set index are as usable as rising ones.
TEST(OdssuFile, FallingCellPressuresAccepted)
{
    Files f;
    ODSSU w = make_record(1);
    for (std::int32_t i = 1; i <= 4; ++i) w.TC_CellPressure(i, 2) = 100.0 - 10.0 * i;
    coeff_test::expect_read_accepts<ODSSU>(f.file, w, &sio::write_odssu_binary, &sio::read_odssu_binary);
}

// Bodies that do not fit the header or set 1: each is refused naming the set and the
// value, and everything the read allocated, the sets read before included, is released.
TEST(OdssuFile, BodiesThatDoNotFit)
{
    Files f;
    struct Case {
        std::string label;
        std::function<void(ODSSU&)> spoil;
        std::string says;
    };
    const Case cases[] = {
        {"channels", [](ODSSU& o) { o.ODAS_Sets(3) = odas_set(3, {4, 5, 6}); },
         "Set 3 of " + f.file + ": n_Channels = 3 differs from the header's 2."},
        {"order", [](ODSSU& o) { o.ODAS_Sets(2).Max_Order(1) = 11; },
         "Set 2 of " + f.file + ": Max_Order(1) = 11 is above 10."},
        {"pressure-space OPTRAN data in one set only", [](ODSSU& o) {
             o = make_record(2);
             odps_test::add_optran(o.ODPS_Sets(4), {1, 2}, 2, 0.1);
         },
         "Set 4 of " + f.file + ": n_OCoeffs = 18 differs from set 1's 0."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ODSSU w = make_record(1);
        c.spoil(w);
        ASSERT_EQ(sio::write_odssu_binary(f.file, w, kQuiet), SUCCESS);
        ODSSU r;
        srt_test::StdoutCapture cap;
        EXPECT_EQ(sio::read_odssu_binary(f.file, r), FAILURE);
        const auto lines = cap.lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), " Read_ODSSU_Binary(FAILURE) : " + c.says) << cap.text();
        EXPECT_TRUE(released(r));
    }
    // A body cut short: its own reader reports and destroys it, then the SSU reader.
    ASSERT_EQ(sio::write_odssu_binary(f.file, make_record(1), kQuiet), SUCCESS);
    auto recs = coeff_test::split_records(f.file);
    recs.pop_back();
    coeff_test::join_records(f.file, recs);
    ODSSU r;
    srt_test::StdoutCapture cap;
    const int fds = coeff_test::open_fd_count();
    EXPECT_EQ(sio::read_odssu_binary(f.file, r, {.Process_ID = 3}), FAILURE);
    EXPECT_EQ(coeff_test::open_fd_count(), fds);
    const auto lines = cap.lines();
    ASSERT_EQ(lines.size(), 2u) << cap.text();
    EXPECT_TRUE(lines[0].starts_with(" Read_ODAS_Data(FAILURE) : Error reading regression coefficients from " +
                                     f.file)) << lines[0];
    EXPECT_EQ(lines[1], " Read_ODSSU_Binary(FAILURE) : Error reading data from " + f.file + ";  MPI Process ID: 3");
    EXPECT_TRUE(released(r));
}

// The writer refuses a record it cannot write whole; no file appears, and a file of
// that name written before stays as it was.
TEST(OdssuFile, RefusedWritesLeaveNoFile)
{
    Files f;
    srt_test::StdoutCapture cap;
    EXPECT_EQ(sio::write_odssu_binary(f.file, ODSSU{}), FAILURE);
    EXPECT_EQ(cap.lines(), std::vector<std::string>{" Write_ODSSU_Binary(FAILURE) : One or more dimensions in ODSSU "
                                                    "are < or = 0."});
    ODSSU bad_sub = make_record(1);
    bad_sub.subAlgorithm = 0;
    EXPECT_EQ(sio::write_odssu_binary(f.file, bad_sub), FAILURE);
    EXPECT_TRUE(std::filesystem::is_empty(f.dir.file("")));

    ASSERT_EQ(sio::write_odssu_binary(f.file, make_record(1), kQuiet), SUCCESS);
    const auto before = coeff_test::file_bytes(f.file);
    ODSSU hole = make_record(1);
    ODAS_Define::destroy_odas(hole.ODAS_Sets(3));  // the writer finds set 3 empty half-way
    cap.clear();
    EXPECT_EQ(sio::write_odssu_binary(f.file, hole), FAILURE);
    EXPECT_TRUE(coeff_test::contains(cap.text(), "Some or all INPUT ODSSU pointer members are NOT associated"))
        << cap.text();
    ODSSU late = make_record(1);
    late.ODAS_Sets(3).Release = 8;  // refused by the body writer after two bodies
    cap.clear();
    EXPECT_EQ(sio::write_odssu_binary(f.file, late), FAILURE);
    EXPECT_EQ(cap.lines().back(), " Write_ODSSU_Binary(FAILURE) : Error writing data to " + f.file);
    EXPECT_EQ(coeff_test::file_bytes(f.file), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(f.dir.file("")), {}), 1);
}

// Allocation, release and the allocated test of the record.
TEST(OdssuDefine, AllocateDestroyAndAssociated)
{
    ODSSU never;
    EXPECT_EQ(never.Sensor_Type, 2);
    EXPECT_FALSE(sd::associated_odssu(never, 1));

    ODSSU o = make_record(1);
    EXPECT_TRUE(sd::associated_odssu(o));
    EXPECT_EQ(o.TC_CellPressure.size(1), 4);
    // One set not allocated: not allocated in the full sense, so destroy changes nothing.
    ODAS_Define::destroy_odas(o.ODAS_Sets(2));
    EXPECT_FALSE(sd::associated_odssu(o));
    EXPECT_TRUE(sd::associated_odssu(o, 1));
    EXPECT_EQ(sd::destroy_odssu(o), SUCCESS);
    EXPECT_EQ(o.n_Allocates, 1);
    EXPECT_EQ(o.n_TC_CellPressures, 4);
    o.ODAS_Sets(2) = odas_set(2);
    o.Sensor_Type = 2;
    EXPECT_EQ(sd::destroy_odssu(o), SUCCESS);
    EXPECT_TRUE(released(o));
    EXPECT_EQ(o.Sensor_Type, 0);
    EXPECT_EQ(o.subAlgorithm, 0);
    EXPECT_EQ(o.n_Absorbers, 3);  // kept
    EXPECT_EQ(o.n_Channels + o.n_TC_CellPressures + o.n_Ref_CellPressures, 0);

    // The set array follows the sub-algorithm; the reals start at -1.
    ODSSU p;
    p.subAlgorithm = 2;
    ASSERT_EQ(sd::allocate_odssu(1, 1, 2, 1, p), SUCCESS);
    EXPECT_FALSE(p.ODAS_Sets.allocated());
    EXPECT_EQ(p.ODPS_Sets.size(), 2);
    EXPECT_EQ(p.Ref_Time(1), -1.0);
    EXPECT_EQ(p.Absorber_ID(1), -1);
    srt_test::StdoutCapture cap;
    EXPECT_EQ(sd::allocate_odssu(1, 0, 2, 1, p), FAILURE);
    EXPECT_EQ(cap.lines(), std::vector<std::string>{" Allocate_ODSSU(FAILURE) : Input ODSSU dimensions must all be > 0."});
    EXPECT_EQ(sd::checkalgorithm_odssu(p), SUCCESS);
}

}  // namespace

}  // namespace HESK_TEST_FILE
