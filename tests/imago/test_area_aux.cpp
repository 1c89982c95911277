// Band map and auxiliary-block reader: band lists of both directory types (with the
// room they must fit), block locations of native and swapped directories, and the
// entry search on small area files written here byte by byte, including damaged
// entry sizes and the release of the file lock on every way out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "imago/ImAreaAux.hpp"
#include "imago/ImByteOrder.hpp"
#include "imago/ImMessages.hpp"
#include "imago_test_support.hpp"

namespace HESK_TEST_FILE {

namespace {

using namespace ImAreaAux;
namespace fs = std::filesystem;

// Reverses the byte order of a 32-bit word, so 0x04030201 becomes 0x01020304; the shifts work on
// an unsigned copy so that the right shifts bring in zeros rather than copies of the sign bit.
std::int32_t swapped(std::int32_t w)
{
    const std::uint32_t u = static_cast<std::uint32_t>(w);
    return static_cast<std::int32_t>((u >> 24) | ((u >> 8) & 0xFF00u) | ((u << 8) & 0xFF0000u) | (u << 24));
}

// A directory whose word n (1-based) is d[n - 1], with W52 set to "PRD ".
std::vector<std::int32_t> directory()
{
    // Index n - 1 holds word n. The tests that swap a whole directory skip index 51, so "PRD "
    // stays in native order while every other word is reversed.
    std::vector<std::int32_t> d(64, 0);
    d[51] = ImByteOrder::lit("PRD ");
    return d;
}

// ---- m0bandmap ----

TEST(BandMap, BandsOfBothTypesAndTheRoomTheyNeed)
{
    // w2, w14, w19 and w20 go into directory words W2, W14, W19 and W20, maxb is the room passed
    // to m0bandmap, expect is its return code, and bands is the list it should deliver.
    struct Case {
        const char* what;
        std::int32_t w2, w14, w19, w20, maxb;
        std::int32_t expect;
        std::vector<std::int32_t> bands;
    };
    // Type 5 takes the range W19..W20, and a reversed range is refused. Type 4 reads W19 as bits
    // for bands 1 to 32 and W20 as bits for bands 33 to 64. In "both maps", W19 = 5 sets bits 0
    // and 2, giving bands 1 and 3, and W20 = 1 adds band 33. In "first map enough", W19 already
    // yields the W14 = 2 bands, so W20 is not read. In "more bits than W14", all four bits of W19
    // are delivered. Every band found must fit in maxb.
    const std::vector<Case> cases = {
        {"type 5 range", 5, 0, 3, 6, 10, 0, {3, 4, 5, 6}},
        {"type 5 range fills the room", 5, 0, 3, 6, 4, 0, {3, 4, 5, 6}},
        {"type 5 range beyond the room", 5, 0, 3, 6, 3, -1, {}},
        {"type 5 reversed range", 5, 0, 6, 3, 10, -1, {}},
        {"type 5 one band", 5, 0, 7, 7, 1, 0, {7}},
        {"type 4 both maps", 4, 3, 5, 1, 3, 0, {1, 3, 33}},
        {"type 4 room below W14", 4, 3, 5, 1, 2, -1, {}},
        {"type 4 first map enough", 4, 2, 3, 1, 5, 0, {1, 2}},
        {"type 4 highest bits", 4, 2, static_cast<std::int32_t>(0x80000000u), static_cast<std::int32_t>(0x80000000u), 2, 0, {32, 64}},
        {"type 4 more bits than room", 4, 1, 0xF, 0, 2, -1, {}},
        {"type 4 more bits than W14", 4, 1, 0xF, 0, 4, 0, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        auto d = directory();
        d[1] = c.w2;
        d[13] = c.w14;
        d[18] = c.w19;
        d[19] = c.w20;
        // The -9 fill and the -7 count are sentinels. On success nothing may be written past the
        // delivered bands, and on failure neither the count nor bands[0] may change.
        std::vector<std::int32_t> bands(16, -9);
        std::int32_t nb = -7;
        EXPECT_EQ(m0bandmap(d, c.maxb, nb, bands), c.expect) << c.what;
        if (c.expect == 0) {
            // std::max keeps a negative count from building an iterator before begin().
            EXPECT_EQ(std::vector<std::int32_t>(bands.begin(), bands.begin() + std::max(nb, 0)), c.bands) << c.what;
            EXPECT_EQ(bands[c.bands.size()], -9) << c.what << ": written past the bands";
        } else {
            EXPECT_EQ(nb, -7) << c.what;
            EXPECT_EQ(bands[0], -9) << c.what;
        }

        // The same directory behind one extra word (its word 52 is then W51, 0).
        std::vector<std::int32_t> shifted(1, 12345);
        // One leading word moves every word up by one, so "PRD " now sits one word later and word
        // 52 holds the old W51 (0). Both calls must still agree on the result code and on the band
        // count.
        shifted.insert(shifted.end(), d.begin(), d.end());
        std::vector<std::int32_t> bands2(16, -9);
        std::int32_t nb2 = -7;
        EXPECT_EQ(m0bandmap(shifted, c.maxb, nb2, bands2), c.expect) << c.what << " (shifted)";
        if (c.expect == 0) {
            EXPECT_EQ(nb2, nb) << c.what << " (shifted)";
        }
    }
}

// The room is also capped by the span handed in. The range 1..3 needs 3 slots, so a 2-element
// array gives -1 even with maxb 64. A 40-word directory, shorter than the 64 words a directory
// has, is refused as well.
TEST(BandMap, RoomIsAlsoTheSizeOfTheBandArray)
{
    auto d = directory();
    d[1] = 5;
    d[18] = 1;
    d[19] = 3;
    std::array<std::int32_t, 2> small{};
    std::int32_t nb = 0;
    EXPECT_EQ(m0bandmap(d, 64, nb, small), -1);
    std::vector<std::int32_t> too_short(40, 0);
    EXPECT_EQ(m0bandmap(too_short, 64, nb, small), -1);
}

// ---- m0rarofs and m0auxhed ----

TEST(AuxHeader, BlockLocationsFromNativeAndSwappedDirectories)
{
    auto d = directory();
    d[1] = 4;
    d[59] = 1000;   // W60
    d[60] = 3;      // W61
    d[34] = 256;    // W35
    d[62] = 512;    // W63
    d[33] = 2048;   // W34
    d[8] = 100000;  // W9
    d[9] = 10000;   // W10
    d[10] = 4;      // W11
    d[13] = 10;     // W14
    d[14] = 16;     // W15
    d[63] = 2;      // W64
    // The data end is W34 + W9 × (W15 + W10 × W11 × W14). Here a line is 16 + 10000 × 4 × 10 =
    // 400016 bytes, and 100000 lines plus 2048 give 40001602048. That is past 32 bits, so the ends
    // are 64-bit.
    const std::int64_t datend = (std::int64_t{4} * 10000 * 10 + 16) * 100000 + 2048;

    auto type5 = d;
    type5[1] = 5;
    auto other_order = d;
    for (std::size_t i = 0; i < 64; ++i)
        if (i != 51) other_order[i] = swapped(other_order[i]);
    // The native directory, the type-5 copy and the byte-reversed copy must all give the same
    // offsets and ends.
    for (const auto* dir : {&d, &type5, &other_order}) {
        std::int32_t aux = 0, cnt = 0, nav = 0, cal = 0, dat = 0;
        std::int64_t dend = 0, cend = 0;
        m0rarofs(dir->data(), aux, cnt, nav, cal, dat, dend, cend);
        EXPECT_EQ(aux, 1000);
        EXPECT_EQ(cnt, 3);
        EXPECT_EQ(nav, 256);
        EXPECT_EQ(cal, 512);
        EXPECT_EQ(dat, 2048);
        EXPECT_EQ(dend, datend);
        // The end of the comments lies W64 × 80 bytes past the data end: 2 × 80 = 160.
        EXPECT_EQ(cend, datend + 160);
    }

    // Words no area has: the ends hold at the 64-bit limits instead of wrapping.
    for (int w : {9, 10, 11, 14}) d[static_cast<std::size_t>(w - 1)] = 0x7FFFFFFF;
    std::int32_t aux = 0, cnt = 0, nav = 0, cal = 0, dat = 0;
    std::int64_t dend = 0, cend = 0;
    m0rarofs(d.data(), aux, cnt, nav, cal, dat, dend, cend);
    EXPECT_EQ(dend, INT64_MAX);
    EXPECT_EQ(cend, INT64_MAX);
    // A negative W11 (bytes per value) drives the product far below zero. The end must stay
    // negative instead of wrapping around to a large positive value.
    d[10] = -0x7FFFFFFF;
    m0rarofs(d.data(), aux, cnt, nav, cal, dat, dend, cend);
    EXPECT_LT(dend, INT64_MIN / 2);  // far negative, not wrapped to a positive end
}

// The first header word marks the byte order. When it reads as swapped, the three counts after it
// are reversed, while the marker itself is returned exactly as stored.
TEST(AuxHeader, CountsAreReversedWhenTheMarkerIs)
{
    const std::int32_t native[4] = {0x04030201, 40, 4, 20};
    const std::int32_t other[4] = {swapped(0x04030201), swapped(40), swapped(4), swapped(20)};
    for (const std::int32_t* hed : {native, other}) {
        std::int32_t order = 0, total = 0, namelen = 0, datalen = 0;
        m0auxhed(hed, order, total, namelen, datalen);
        EXPECT_EQ(order, hed[0]);
        EXPECT_EQ(total, 40);
        EXPECT_EQ(namelen, 4);
        EXPECT_EQ(datalen, 20);
    }
}

// ---- m0auxi on hand-made files ----

struct Entry {
    std::string name;
    std::string data;
    std::optional<std::int32_t> total;    // replaces 16 + name + data
    std::optional<std::int32_t> namelen;  // replaces the name's length
};

// Describes one hand-made area file for area_bytes.
struct Layout {
    std::vector<Entry> entries;
    // Reverses the entry header words and every directory word except W52.
    bool other_order = false;
    std::int32_t w2 = 4;
    std::optional<std::int32_t> count;  // replaces W61
    // When false, W60 is written as 0, which places no auxiliary block in the file.
    bool aux = true;
};

Entry entry(const std::string& name, const std::string& data, std::optional<std::int32_t> total = std::nullopt,
            std::optional<std::int32_t> namelen = std::nullopt)
{
    Entry e;
    e.name = name;
    e.data = data;
    e.total = total;
    e.namelen = namelen;
    return e;
}

Layout layout(const std::vector<Entry>& entries, bool other_order = false, std::int32_t w2 = 4)
{
    Layout l;
    l.entries = entries;
    l.other_order = other_order;
    l.w2 = w2;
    return l;
}

// Directory, auxiliary block at byte 256, then 2 lines of 4 one-byte values.
std::string area_bytes(const Layout& l)
{
    // Example: a single entry "TAB"/"xyz" makes a 22-byte block (16 header bytes + 3 + 3). W34 is
    // then 256 + 22 = 278, and the file is 256 + 22 + 8 = 286 bytes, with the data being 2 lines ×
    // 4 elements × 1 byte × 1 band of 0x07.
    std::string block;
    const auto put = [&](std::int32_t w) {
        const std::int32_t v = l.other_order ? swapped(w) : w;
        block.append(reinterpret_cast<const char*>(&v), 4);
    };
    for (const Entry& e : l.entries) {
        put(0x04030201);
        // The four header words are the order marker, the total size, the name length and the data
        // length. The optional fields let a case write a damaged size or name length.
        put(e.total.value_or(static_cast<std::int32_t>(16 + e.name.size() + e.data.size())));
        put(e.namelen.value_or(static_cast<std::int32_t>(e.name.size())));
        put(static_cast<std::int32_t>(e.data.size()));
        block += e.name + e.data;
    }
    auto d = directory();
    d[1] = l.w2;
    d[8] = 2;
    d[9] = 4;
    d[10] = 1;
    d[13] = 1;
    d[33] = static_cast<std::int32_t>(256 + block.size());
    d[59] = l.aux ? 256 : 0;
    d[60] = l.count.value_or(static_cast<std::int32_t>(l.entries.size()));
    std::string out;
    for (std::size_t i = 0; i < 64; ++i) {
        // Index 51 (W52) stays native even in the swapped layout, as in the tests above.
        const std::int32_t v = l.other_order && i != 51 ? swapped(d[i]) : d[i];
        out.append(reinterpret_cast<const char*>(&v), 4);
    }
    return out + block + std::string(8, '\x07');
}

// Repeats the alphabet, so pattern(28) is "abc…zab". Different lengths give contents that can be
// told apart.
std::string pattern(std::size_t n)
{
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
    return s;
}

class AreaAuxTest : public imago_test::ImagoTest {
protected:
    // IMPATH points at the test directory, where area n is looked up as AREAnnnn (AREA0002 for
    // area 2). Error lines are routed into errors_ so that a test can drain them and compare.
    void SetUp() override
    {
        ImagoTest::SetUp();
        ::setenv("IMPATH", dir().c_str(), 1);
        route(ImMessages::kErrorKindWord, ImMessages::kErrorFdWord, 2, errors_.write_end());
    }
    void write(const std::string& bytes, const char* file = "AREA0001")
    {
        std::ofstream(dir() / file, std::ios::binary) << bytes;
    }
    // True when no other process holds a lock on byte 0 of the area file.
    bool unlocked(const char* file = "AREA0001") const
    {
        // The check runs in a child process because F_GETLK does not report locks that the asking
        // process holds itself, only locks held by other processes.
        const std::string path = (dir() / file).string();
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int fd = ::open(path.c_str(), O_RDWR);
            struct flock fl {};
            fl.l_type = F_WRLCK;
            fl.l_whence = SEEK_SET;
            fl.l_start = 0;
            fl.l_len = 1;
            ::_exit(fd >= 0 && ::fcntl(fd, F_GETLK, &fl) == 0 && fl.l_type == F_UNLCK ? 0 : 1);
        }
        int status = 0;
        // A failed fork, a failed open or an abnormal exit all count as locked.
        return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    imago_test::Pipe errors_;
};

TEST_F(AreaAuxTest, FindsEntriesByWholeNameInBothByteOrders)
{
    const std::string tab = pattern(100);
    for (const bool other : {false, true}) {
        for (const std::int32_t w2 : {4, 5}) {
            // Each pass starts from a fresh record, and IMPATH is set again for the directory that
            // fresh_record leaves in place.
            fresh_record();
            ::setenv("IMPATH", dir().c_str(), 1);
            // "TABLEX" comes before "TAB" and shares its start, so a prefix match would return the
            // wrong data.
            write(area_bytes(layout({entry("TABLEX", pattern(20)), entry("TAB", tab), entry("NAVX", "12345678")}, other, w2)));
            const std::string what = std::string(other ? "other order" : "native") + " W2 " + std::to_string(w2);
            std::array<unsigned char, 200> buf{};
            std::int32_t order = 0;
            // The result is the number of bytes delivered. The order word is returned as it was
            // read, so it shows whether the file is swapped.
            ASSERT_EQ(m0auxi(1, "TAB", 200, order, buf), 100) << what;
            EXPECT_EQ(std::string(buf.begin(), buf.begin() + 100), tab) << what;
            EXPECT_EQ(order, other ? swapped(0x04030201) : 0x04030201) << what;

            buf.fill(0);
            // A name padded with blanks still matches "NAVX", so trailing blanks are not part of
            // the comparison.
            EXPECT_EQ(m0auxi(1, "NAVX    ", 200, order, buf), 8) << what;
            EXPECT_EQ(std::string(buf.begin(), buf.begin() + 8), "12345678") << what;

            // MAXBYTES cuts the delivery.
            buf.fill(0);
            EXPECT_EQ(m0auxi(1, "TAB", 40, order, buf), 40) << what;
            EXPECT_EQ(std::string(buf.begin(), buf.begin() + 40), tab.substr(0, 40)) << what;
            // Nothing is written past the 40 bytes allowed.
            EXPECT_EQ(buf[40], 0) << what;

            // Names that only begin like an entry's, or that an entry only begins with.
            order = 99;
            // A miss returns 0 and resets the order word, which was preset to 99 to catch a stale
            // value.
            EXPECT_EQ(m0auxi(1, "TABL", 200, order, buf), 0) << what;
            EXPECT_EQ(order, 0) << what;
            EXPECT_EQ(m0auxi(1, "TABLEXY", 200, order, buf), 0) << what;
            // The lock taken on the file must be released after every kind of result.
            EXPECT_TRUE(unlocked()) << what;
        }
    }
    EXPECT_EQ(errors_.drain(), "");
}

// -3 for a blank name, -1 when there is no file or no area name, -2 for a file shorter than its
// directory, and 0 when nothing is found, when maxbytes is 0, or when there is no block or it has
// no entries.
TEST_F(AreaAuxTest, ResultCodesOfTheSearch)
{
    std::array<unsigned char, 16> buf{};
    std::int32_t order = 0;
    write(area_bytes(layout({entry("TAB", "xyz")})));
    EXPECT_EQ(m0auxi(1, "     ", 16, order, buf), -3);
    EXPECT_EQ(m0auxi(1, "TAB", 16, order, buf), 3);
    EXPECT_EQ(m0auxi(1, "TAB", 0, order, buf), 0);

    // No such file (nothing left behind), or no name for the area.
    EXPECT_EQ(m0auxi(2, "TAB", 16, order, buf), -1);
    // A lookup must not create the missing file.
    EXPECT_FALSE(fs::exists(dir() / "AREA0002"));
    EXPECT_EQ(m0auxi(0, "TAB", 16, order, buf), -1);

    // A file too short for its directory.
    write(std::string(100, '\0'), "AREA0003");
    EXPECT_EQ(m0auxi(3, "TAB", 16, order, buf), -2);
    EXPECT_TRUE(unlocked("AREA0003"));

    // No auxiliary block, or no entries in it.
    Layout none = layout({entry("TAB", "xyz")});
    none.aux = false;
    write(area_bytes(none), "AREA0004");
    EXPECT_EQ(m0auxi(4, "TAB", 16, order, buf), 0);
    Layout empty = layout({entry("TAB", "xyz")});
    empty.count = 0;
    write(area_bytes(empty), "AREA0005");
    EXPECT_EQ(m0auxi(5, "TAB", 16, order, buf), 0);
    EXPECT_EQ(errors_.drain(), "");
}

TEST_F(AreaAuxTest, BadEntrySizesEndTheWalkWithAMessage)
{
    struct Case {
        const char* what;
        Layout layout;
    };
    // The smallest valid total for AA/1234 is 16 + 2 + 4 = 22, so 21 is below its parts. "past the
    // block" means a size that runs beyond the W60..W34 block.
    std::vector<Case> cases = {
        {"size 0", layout({entry("AA", "1234", 0), entry("TAB", "xyz")})},
        {"size 0, other order", layout({entry("AA", "1234", 0), entry("TAB", "xyz")}, true)},
        {"size below its parts", layout({entry("AA", "1234", 21), entry("TAB", "xyz")})},
        {"size past the block", layout({entry("AA", "1234", 4000), entry("TAB", "xyz")})},
        {"negative size", layout({entry("AA", "1234", -16), entry("TAB", "xyz")})},
        {"negative name length", layout({entry("AA", "1234", 22, -2), entry("TAB", "xyz")})},
        {"second entry past the block", layout({entry("AA", "1234"), entry("BB", "5", 200), entry("TAB", "xyz")})},
    };
    Layout more = layout({entry("AA", "1234"), entry("BB", "5")});
    more.count = 3;  // a third entry would start at the data
    // The block holds only 2 entries, so a count of 3 would walk into the data lines.
    cases.push_back({"more entries than the block holds", more});

    // Each case gets its own file, from AREA0010 through AREA0017.
    std::int32_t file = 10;
    for (const Case& c : cases) {
        const std::string name = "AREA00" + std::to_string(file);
        write(area_bytes(c.layout), name.c_str());
        std::array<unsigned char, 16> buf{};
        std::int32_t order = 0;
        // -4 means a damaged entry ended the walk. The one error line must name the routine and
        // the file path.
        EXPECT_EQ(m0auxi(file, "TAB", 16, order, buf), -4) << c.what;
        const std::string line = errors_.drain();
        EXPECT_NE(line.find("M0AUXI"), std::string::npos) << c.what << ": " << line;
        EXPECT_NE(line.find((dir() / name).string()), std::string::npos) << c.what << ": " << line;
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << c.what << ": " << line;
        EXPECT_TRUE(unlocked(name.c_str())) << c.what;
        ++file;
    }

    // An entry found before the damaged one is still delivered.
    write(area_bytes(layout({entry("TAB", "xyz"), entry("AA", "1234", 0)})), "AREA0030");
    std::array<unsigned char, 16> buf{};
    std::int32_t order = 0;
    // The walk stops at the damaged entry, but "TAB" was matched first, so its 3 bytes are
    // delivered.
    EXPECT_EQ(m0auxi(30, "TAB", 16, order, buf), 3);
}

// Seeded mutants of a small valid file (both byte orders): every search ends in one
// of its results, within the room given, and never reads or writes out of bounds
// (the Debug build runs this under the address sanitizer).
TEST_F(AreaAuxTest, MutatedFilesEndInDataOrARefusal)
{
    route(ImMessages::kErrorKindWord, ImMessages::kErrorFdWord, 0, 1);  // lines discarded
    // A fixed seed makes the 3000 mutants the same on every run.
    std::mt19937 rng(35);
    const std::string bases[2] = {
        area_bytes(layout({entry("AA", "1234"), entry("TAB", pattern(40)), entry("CAL1", pattern(9))})),
        area_bytes(layout({entry("AA", "1234"), entry("TAB", pattern(40)), entry("CAL1", pattern(9))}, true))};
    // Bytes worth hitting: W2, W9-W15, W34, W60, W61 and the whole block.
    std::vector<std::size_t> spots = {4, 7, 32, 36, 40, 52, 56, 132, 135, 236, 239, 240, 243};
    // Every byte of the auxiliary block and the data after it is also a target.
    for (std::size_t b = 256; b < bases[0].size(); ++b) spots.push_back(b);
    std::array<unsigned char, 24> buf{};
    for (int k = 0; k < 3000; ++k) {
        std::string bytes = bases[k % 2];
        const int changes = 1 + static_cast<int>(rng() % 4);
        for (int c = 0; c < changes; ++c) {
            // One change in three hits a random byte anywhere in the file. The rest hit the listed
            // spots. One value in five is zero, since a zero size is a case the walk must stop on.
            const std::size_t at = rng() % 3 == 0 ? rng() % bytes.size() : spots[rng() % spots.size()];
            bytes[at] = static_cast<char>(rng() % 5 == 0 ? 0 : rng());
        }
        // One mutant in eight is also cut to between 1 byte and one byte short of its full length.
        if (rng() % 8 == 0) bytes.resize(1 + rng() % (bytes.size() - 1));
        // Rewritten in place: emptying a file and writing it again costs a disk flush.
        const int fd = ::open((dir() / "AREA0001").c_str(), O_RDWR | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(bytes.size())), 0);
        ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
        std::int32_t order = 0;
        const char* names[] = {"TAB", "CAL1", "ZZZZ"};
        // The name cycles through two present entries and one absent one. The room is 20 bytes,
        // below the 24-byte buffer.
        const std::int32_t got = m0auxi(1, names[k % 3], 20, order, buf);
        // Any result from -5 up to the 20 bytes allowed is accepted. Anything outside that range
        // means the search ended in a way it should not.
        ASSERT_GE(got, -5) << "mutant " << k;
        ASSERT_LE(got, 20) << "mutant " << k;
    }
    // After 3000 searches over damaged files, the lock must still have been released.
    EXPECT_TRUE(unlocked());
}

}  // namespace

}  // namespace HESK_TEST_FILE
