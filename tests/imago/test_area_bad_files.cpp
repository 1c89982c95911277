// Bad AREA files: one hand-made fault per check of the reader, each refused with its
// message or status; then a seeded mutation test where thousands of damaged copies of a
// small valid file are opened and read: every open and read ends in data or a refusal,
// never in a fault (the Debug build runs it under the address and undefined-behaviour
// sanitizers).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <functional>
#include <random>
#include <vector>

#include "area_test_support.hpp"
#include "imago/ImAreaFormat.hpp"
#include "imago/ImFileCache.hpp"

namespace HESK_TEST_FILE {

namespace {

using namespace ImAreaAccess;
using area_test::word;
using area_writer::AreaImage;

class BadFileTest : public area_test::AreaTest {
protected:
    void SetUp() override
    {
        AreaTest::SetUp();
        area_test::use_test_rows();
    }
};

// 3 lines x 5 elements x 2 bands of 2 bytes, validity code, documentation, calibration
// and level map in the prefix, navigation, calibration and auxiliary blocks, a comment.
AreaImage sample(std::int32_t area)
{
    AreaImage im = area_test::small_area(area, 3, 5, 2, 2);
    im.dir(36) = 1357;
    im.doc_bytes = 4;
    im.cal_bytes = 4;
    im.level_map = {1, 2};
    im.nav = {word("RECT"), 1, 2, 3, 4};
    im.cal = {1, 2, 3, 4};
    im.aux = {{"COEF", {1, 2, 3, 4, 5, 6, 7, 8}}};
    im.comments = {"made by the mutation test"};
    return im;
}

TEST_F(BadFileTest, EachFaultIsRefusedWithItsMessage)
{
    struct Case {
        const char* what;
        std::function<void(AreaImage&)> damage;
        std::string line;  // the line naming file, word and value
    };
    const Case cases[] = {
        {"negative line count", [](AreaImage& im) { im.dir(9) = -1; }, "W9 = -1: is negative"},
        {"negative element count", [](AreaImage& im) { im.dir(10) = -4; }, "W10 = -4: is negative"},
        {"negative band count", [](AreaImage& im) { im.dir(14) = -2; }, "W14 = -2: is negative"},
        {"negative resolution", [](AreaImage& im) { im.dir(12) = -1; }, "W12 = -1: is negative"},
        {"bytes per value", [](AreaImage& im) { im.dir(11) = 3; }, "W11 = 3: bytes per value is not 0, 1, 2 or 4"},
        {"prefix over 1000 bytes",
         [](AreaImage& im) {
             im.keep_layout = true;
             im.dir = area_writer::layout(sample(50));
             im.dir(15) = 1004;
         },
         "W15 = 1004: prefix is not 0 to 1000 bytes"},
        {"prefix smaller than its parts",
         [](AreaImage& im) {
             im.keep_layout = true;
             im.dir = area_writer::layout(sample(50));
             im.dir(49) = 12;
         },
         "W15 = 16: prefix is smaller than its parts (24 bytes)"},
        {"negative prefix part",
         [](AreaImage& im) {
             im.keep_layout = true;
             im.dir = area_writer::layout(sample(50));
             im.dir(50) = -8;
         },
         "W50 = -8: is negative"},
        {"level map past the prefix", [](AreaImage& im) { im.dir(14) = 6; },
         "W51 = 4: level map of W14 entries runs past the prefix"},
        {"data inside the directory",
         [](AreaImage& im) {
             im.keep_layout = true;
             im.dir = area_writer::layout(sample(50));
             im.dir(34) = 200;
         },
         "W34 = 200: data block starts inside the directory"},
        {"navigation offset",
         [](AreaImage& im) {
             im.keep_layout = true;
             im.dir = area_writer::layout(sample(50));
             im.dir(35) = 100;
         },
         "W35 = 100: block offset is not 0 or 256 to W34"},
        {"calibration offset past the data",
         [](AreaImage& im) {
             im.keep_layout = true;
             im.dir = area_writer::layout(sample(50));
             im.dir(63) = im.dir(34) + 4;
         },
         "W63 = 324: block offset is not 0 or 256 to W34"},
        {"auxiliary offset",
         [](AreaImage& im) {
             im.keep_layout = true;
             im.dir = area_writer::layout(sample(50));
             im.dir(60) = -256;
         },
         "W60 = -256: block offset is not 0 or 256 to W34"},
        {"negative auxiliary count",
         [](AreaImage& im) {
             im.keep_layout = true;
             im.dir = area_writer::layout(sample(50));
             im.dir(61) = -1;
         },
         "W61 = -1: is negative"},
        {"line size beyond 32 bits",
         [](AreaImage& im) {
             im.keep_layout = true;
             im.dir = area_writer::layout(sample(50));
             im.dir(10) = 1 << 28;
             im.dir(11) = 4;
         },
         "W10 = 268435456: line of W15 + W10 x W11 x W14 bytes exceeds 2147483647"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restart();
        area_test::use_test_rows();
        AreaImage im = sample(50);
        c.damage(im);
        if (im.dir(10) > 1000 || im.dir(10) < 0 || im.dir(14) < 0) im.values.clear();
        if (im.dir(10) > 1000) {
            // Only the directory and blocks: the file cannot hold such lines anyway.
            std::vector<std::uint8_t> bytes = area_writer::build_area(sample(50));
            for (int n = 1; n <= 64; ++n) area_writer::put_word(bytes, n, im.dir(n), im.order);
            write_bytes(50, bytes);
        } else {
            AreaImage body = im;
            if (body.dir(9) < 0) body.dir(9) = 0;
            if (body.dir(10) < 0) body.dir(10) = 0;
            if (body.dir(14) < 0) body.dir(14) = 0;
            std::vector<std::uint8_t> bytes = area_writer::build_area(body);
            const area_writer::Directory d = area_writer::layout(im);
            for (int n = 1; n <= 64; ++n) area_writer::put_word(bytes, n, d(n), im.order);
            write_bytes(50, bytes);
        }
        EXPECT_EQ(stop_text([] { opnara(50); }), "Unknown command: AREA0050: " + c.line +
                                                     "\nUnknown command: ARAOPT imABORT---INVALID AREA= 50\n"
                                                     "Unknown command: Program called imabort\n");
        EXPECT_EQ(ImProcess::process_state().areas.count, 0);
    }
}

// Faults found when navigation is set up or lines are read.
TEST_F(BadFileTest, NavigationAndLineFaultsGiveTheirStatus)
{
    // A navigation block of negative size (calibration block before it).
    AreaImage im = sample(51);
    im.keep_layout = true;
    im.dir = area_writer::layout(sample(51));
    std::swap(im.dir(35), im.dir(63));
    write(51, im);
    EXPECT_EQ(ImSlotDispatch::nvset("AREA", 51), -1);

    // A navigation block reaching past the end of the file.
    std::vector<std::uint8_t> bytes = area_writer::build_area(sample(52));
    area_writer::put_word(bytes, 34, 1 << 20, area_writer::ByteOrder::Native);
    area_writer::put_word(bytes, 63, 0, area_writer::ByteOrder::Native);
    area_writer::put_word(bytes, 60, 0, area_writer::ByteOrder::Native);
    write_bytes(52, bytes);
    EXPECT_EQ(ImSlotDispatch::nvset("AREA", 52), -1);
    bytes.resize(1 << 20, 0);
    write_bytes(52, bytes);
    ImFileCache::M0cacheflush();
    EXPECT_EQ(ImSlotDispatch::nvset("AREA", 52), 0);  // the same block inside the file

    // A file shorter than its directory says: the last line is zero-filled.
    bytes = area_writer::build_area(sample(53));
    bytes.resize(bytes.size() - 80 - 10);  // the comment and part of line 2
    write_bytes(53, bytes);
    opnara(53);
    std::vector<std::uint8_t> buf(40, 0xEE);
    EXPECT_EQ(redara(53, 1, 0, 5, 2, buf), kLineDelivered);
    EXPECT_EQ(redara(53, 2, 0, 5, 2, buf), kLinePastEnd);
    EXPECT_EQ(std::vector<std::uint8_t>(buf.begin(), buf.begin() + 10), std::vector<std::uint8_t>(10, 0));
    EXPECT_NE(errors().find("lines from line 2 on past the end of the file"), std::string::npos);
}

// Thousands of damaged copies of the sample: each open ends in a position or a refusal
// (a stop), each read in a status; nothing else may happen.
TEST_F(BadFileTest, MutantsEndInDataOrARefusal)
{
    const std::vector<std::uint8_t> valid = area_writer::build_area(sample(60));
    const std::int32_t interesting[] = {0,       -1,      1,        2,    3,       4,       5,       8,
                                        255,     256,     257,      1000, 1001,    4096,    65536,   INT_MAX,
                                        INT_MIN, INT_MAX - 3, static_cast<std::int32_t>(0x80808080u), 0x04000000};
    route(ImMessages::kDebugKindWord, ImMessages::kDebugFdWord, 0, -1);  // debug lines discarded
    write_bytes(60, valid);
    const int fd = ::open((dir() / "AREA0060").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    std::mt19937 rng(20261212);
    int opened = 0, refused = 0, delivered = 0, undelivered = 0;
    std::vector<std::uint8_t> buf(8192);
    const std::int32_t all = word("ALL ");
    for (int mutant = 0; mutant < 3000; ++mutant) {
        std::vector<std::uint8_t> bytes = valid;
        const int changes = 1 + static_cast<int>(rng() % 4);
        for (int c = 0; c < changes; ++c) {
            switch (rng() % 4) {
            case 0:  // a byte anywhere
                bytes[rng() % bytes.size()] = static_cast<std::uint8_t>(rng());
                break;
            case 1:  // a directory word to a value on an edge
                area_writer::put_word(bytes, 1 + static_cast<int>(rng() % 64),
                                      interesting[rng() % std::size(interesting)], area_writer::ByteOrder::Native);
                break;
            case 2:  // a word the reader interprets to a small value
            {
                const int words[] = {9, 10, 11, 14, 15, 19, 20, 34, 35, 36, 49, 50, 51, 60, 61, 63, 64};
                area_writer::put_word(bytes, words[rng() % std::size(words)],
                                      static_cast<std::int32_t>(rng() % 600) - 100, area_writer::ByteOrder::Native);
                break;
            }
            default:  // cut the file
                bytes.resize(rng() % (bytes.size() + 1));
                break;
            }
        }
        // Rewritten in place: the runtime's cached descriptor sees the new bytes.
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(bytes.size())), 0);
        if (!bytes.empty()) {
            ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
        }
        try {
            opnara(60);
        } catch (const hesk::RunStop& stop) {
            ASSERT_EQ(stop.status(), 1);
            ASSERT_EQ(ImProcess::process_state().areas.count, 0);
            ++refused;
            errors();
            continue;
        }
        ++opened;
        const auto& a = ImProcess::process_state().areas.open[0];
        const std::int32_t lines = a.dir(9);
        const std::int32_t elements = a.dir(10);
        for (const bool calibrate : {false, true}) {
            if (calibrate) {
                const std::array<std::string_view, 3> names{"CALB", "UNIT", "SPAC"};
                const std::array<std::int32_t, 3> values{word("AAA "), word("TEMP"), 4};
                araopt(60, 3, names, values);
            }
            for (const std::int32_t line : {-1, 0, 1, lines - 1, lines, 7}) {
                for (const std::int32_t band : {1, 2, 3, all}) {
                    const auto past = static_cast<std::int32_t>(std::min<std::int64_t>(elements + 1LL, INT_MAX));
                    for (const std::int32_t ele : {0, 2, elements - 1, past}) {
                        const std::int32_t status = redara(60, line, ele, 5, band, buf);
                        ASSERT_LE(status, 0);
                        ASSERT_GE(status, kLineRefused);
                        (status == kLineDelivered ? delivered : undelivered)++;
                    }
                }
                std::vector<std::uint8_t> prefix(1000);
                ASSERT_EQ(redpfx(60, line, prefix), 0);
            }
        }
        const std::int32_t nav = ImSlotDispatch::nvset("AREA", 60);
        ASSERT_TRUE(nav >= -3 && nav <= 0);
        std::array<std::int32_t, 16> block{};
        araget(60, a.dir(63) > 0 ? a.dir(63) : 256, 64, block.data());
        clsara(60);
        errors();
    }
    ::close(fd);
    EXPECT_GT(opened, 300);
    EXPECT_GT(refused, 300);
    EXPECT_GT(delivered, 1000);
    EXPECT_GT(undelivered, 1000);
}

}  // namespace

}  // namespace HESK_TEST_FILE
