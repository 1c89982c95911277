/*
 * Tests the grid-file reader: how file numbers map to names (igfilename, ignumfromname,
 * igfullpathname), how many grids a file holds and where its pointer list starts (iggmax), the
 * format check (isgfmt), and grid delivery by igget with its return codes. Each file is built by
 * GridWriter and written into the test directory that IMPATH names, and the cached descriptors are
 * closed after each write so the next read sees it. Every request starts from a DATA buffer filled
 * with a sentinel, so a test can prove a refused request wrote nothing. Error lines go into a pipe
 * that errors() drains, and tests check their text and count.
 */
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "grid_writer/GridWriter.hpp"
#include "imago/ImFileCache.hpp"
#include "imago/ImGridFiles.hpp"
#include "imago/ImMessages.hpp"
#include "imago/ImTransport.hpp"
#include "imago/ImUserCommon.hpp"
#include "imago_test_support.hpp"

namespace HESK_TEST_FILE {

namespace fs = std::filesystem;
using namespace ImGridFiles;
using GridWriter::ByteOrder;
using GridWriter::GridFile;
using GridWriter::GridImage;
using imago_test::ImagoTest;
using imago_test::Pipe;

namespace {

// Fill value for every DATA word before a request; a word still holding it was not written by
// igget.
constexpr std::int32_t kSentinel = 0x5a5a5a5a;

// A grid of rows x columns whose value k (from 0) is 1000 x number + k, at a numeric
// level with exponent 0 and a scale exponent of -2.
GridWriter::Grid make_grid(std::int32_t number, std::int32_t rows, std::int32_t columns, std::int32_t level = 500)
{
    GridWriter::Grid g;
    g.number = number;
    g.header = GridWriter::grid_header(rows, columns);
    g.header[7] = -2;     // word 8: scale
    g.header[9] = level;  // word 10: level
    g.header[10] = 0;     // word 11: level exponent
    // Values encode their grid and position: grid 3 of 4 x 5 holds 3000..3019, so a delivered word
    // shows which grid it came from.
    for (std::int32_t k = 0; k < rows * columns; ++k) g.values.push_back(1000 * number + k);
    return g;
}

// Each case: IMPATH names the test directory, the error destination goes into a pipe.
class GridFilesTest : public ImagoTest {
protected:
    void SetUp() override
    {
        // IMPATH is set only after the base setup, because dir() comes from it.
        ImagoTest::SetUp();
        ::setenv("IMPATH", dir().c_str(), 1);
        ASSERT_EQ(ImUserCommon::M0neguc(), 0);
        // Error lines go to the pipe's write end; the mutant test later reroutes them so that they
        // are discarded.
        route(ImMessages::kErrorKindWord, ImMessages::kErrorFdWord, 3, errors_.write_end());
    }

    static GridImage build(const GridFile& file)
    {
        // A failed build fails the current test with the writer's message but still returns the
        // image, since EXPECT_TRUE does not abort.
        GridImage image;
        std::string error;
        EXPECT_TRUE(GridWriter::build(file, image, error)) << error;
        return image;
    }
    // Writes the image under the name and closes the runtime's cached descriptors, so
    // the next read sees the new file.
    void put(const std::string& name, const GridImage& image) const
    {
        std::string error;
        ASSERT_TRUE(GridWriter::write((dir() / name).string(), image, error)) << error;
        ImFileCache::lwmop();
    }
    // Builds the image from the file description, then writes it as above.
    void put(const std::string& name, const GridFile& file) const { put(name, build(file)); }

    // Tests also call it just to discard earlier lines before a request they want to inspect
    // alone.
    std::string errors() { return errors_.drain(); }

    // One request with a fresh result set.
    struct Result {
        std::int32_t code = 0;
        std::int32_t ngrid = 0;
        std::int32_t nrows = -99;
        std::int32_t ncols = -99;
        GridHeader header{};
        std::vector<std::int32_t> data;
    };
    // maxwords is the caller's limit on values and buffer the DATA length; the defaults of 1000
    // lie far above any grid the tests build.
    static Result get(std::int32_t file, std::int32_t ngrid, std::int32_t maxwords = 1000, std::size_t buffer = 1000)
    {
        Result r;
        r.ngrid = ngrid;
        r.data.assign(buffer, kSentinel);
        r.code = igget(file, r.ngrid, maxwords, r.data, r.nrows, r.ncols, r.header);
        return r;
    }
    static bool untouched(const std::vector<std::int32_t>& data)
    {
        return std::all_of(data.begin(), data.end(), [](std::int32_t v) { return v == kSentinel; });
    }

private:
    Pipe errors_;
};

}  // namespace

// Numbers 1 to 9999 name GRIDnnnn, 10000 to 99999 GRInnnnn and 100000 to 999999 GRnnnnnn; anything
// else gives -1 and an empty name.
TEST_F(GridFilesTest, FileNamesByNumberAndBack)
{
    struct Case {
        std::int32_t n;
        std::int32_t code;
        std::string name;
    };
    const Case cases[] = {
        {1, 0, "GRID0001"},       {9999, 0, "GRID9999"},     {10000, 0, "GRI10000"}, {99999, 0, "GRI99999"},
        {100000, 0, "GR100000"}, {999999, 0, "GR999999"},   {0, -1, ""},            {1000000, -1, ""},
        {-5, -1, ""},
    };
    for (const Case& c : cases) {
        // Starting from a non-empty name shows igfilename clears it even when it fails.
        std::string name = "stale";
        EXPECT_EQ(igfilename(c.n, name), c.code) << c.n;
        EXPECT_EQ(name, c.name) << c.n;
        if (c.code != 0) continue;
        std::int32_t n = -7;
        // Trailing blanks after a name are accepted, and the number round-trips.
        EXPECT_EQ(ignumfromname(c.name + "   ", n), 0) << c.name;
        EXPECT_EQ(n, c.n) << c.name;
    }
    // Wrong prefix, no digits, or too few characters: -1, and n is cleared to 0 rather than left
    // as it was.
    for (const char* bad : {"AREA0001", "GRIDX", "GR", "G1234"}) {
        std::int32_t n = -7;
        EXPECT_EQ(ignumfromname(bad, n), -1) << bad;
        EXPECT_EQ(n, 0) << bad;
    }
}

// Once a list is given, number k names its k-th entry with trailing blanks dropped, and GRIDnnnn
// names no longer map to numbers.
TEST_F(GridFilesTest, ExplicitListNamesTheFiles)
{
    GridFile file;
    file.content = {make_grid(1, 2, 2)};
    put("forecast.grd", file);

    const std::vector<std::string> names = {"forecast.grd   ", "other.grd"};
    ASSERT_EQ(igfullpathname(2, names), 0);
    std::string name;
    EXPECT_EQ(igfilename(1, name), 0);
    EXPECT_EQ(name, "forecast.grd");
    EXPECT_EQ(igfilename(3, name), -1);
    EXPECT_EQ(name, "");
    std::int32_t n = 0;
    EXPECT_EQ(ignumfromname("other.grd", n), 0);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(ignumfromname("GRID0001", n), -1);
    EXPECT_EQ(n, 0);
    const Result r = get(1, 1);
    EXPECT_EQ(r.code, 0);
    // Grid 1 is 2 x 2, so its fourth value is 1000 x 1 + 3.
    EXPECT_EQ(r.data[3], 1003);
    EXPECT_EQ(get(2, 1).code, -2);  // named but absent

    // A blank name before the count's end keeps the names before it, and no more.
    const std::vector<std::string> gap = {"a.grd", "  ", "c.grd"};
    // The call fails, yet "a.grd" stays as file 1 while file 2 names nothing.
    EXPECT_EQ(igfullpathname(3, gap), -1);
    EXPECT_EQ(igfilename(1, name), 0);
    EXPECT_EQ(igfilename(2, name), -1);
    EXPECT_EQ(igfullpathname(2, std::vector<std::string>{"only.grd"}), -1);  // one name short
    EXPECT_EQ(igfilename(1, name), 0);
    EXPECT_EQ(name, "only.grd");

    // No list: numbers name GRIDnnnn again.
    EXPECT_EQ(igfullpathname(0, names), -1);
    EXPECT_EQ(igfilename(1, name), 0);
    EXPECT_EQ(name, "GRID0001");
}

// A standard file reports 159 grids with pointers from word index 10, however many grids it
// actually holds.
TEST_F(GridFilesTest, StandardFileDeliversGridsAndLimits)
{
    GridFile file;
    file.content = {make_grid(1, 2, 3), make_grid(3, 4, 5, 1000), make_grid(159, 1, 1)};
    // Index 39 is header word 40, which the reader must pass through untouched.
    file.content[1].header[39] = 77;  // word 40 carried unchanged
    put("GRID0012", file);

    std::int32_t start = -1;
    EXPECT_EQ(iggmax(12, start), 159);
    EXPECT_EQ(start, 10);
    EXPECT_EQ(isgfmt(12), 0);

    const Result r = get(12, 3);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.nrows, 4);
    EXPECT_EQ(r.ncols, 5);
    // Header word 1 is the value count, rows x columns: 4 x 5 = 20.
    EXPECT_EQ(r.header[0], 20);
    EXPECT_EQ(r.header[7], -2);
    EXPECT_EQ(r.header[9], 1000);
    EXPECT_EQ(r.header[39], 77);
    for (std::int32_t k = 0; k < 20; ++k) EXPECT_EQ(r.data[static_cast<std::size_t>(k)], 3000 + k);
    EXPECT_EQ(r.data[20], kSentinel);  // nothing past the grid
    // Grid 159 is the last of the standard list; it is 1 x 1, so its only value is 159000.
    EXPECT_EQ(get(12, 159).data[0], 159000);

    struct Case {
        std::int32_t ngrid;
        std::int32_t code;
    };
    // Grids 2 and 158 lie in range but are absent (-1); 160, -160 and INT_MIN reach beyond 159
    // (-3); 0 is no grid number (-5).
    for (const Case& c : {Case{2, -1}, Case{158, -1}, Case{160, -3}, Case{-160, -3}, Case{0, -5}, Case{INT_MIN, -3}}) {
        const Result bad = get(12, c.ngrid);
        EXPECT_EQ(bad.code, c.code) << c.ngrid;
        // A refused request sets both dimensions to 0 and leaves DATA as it was.
        EXPECT_EQ(bad.nrows, 0) << c.ngrid;
        EXPECT_EQ(bad.ncols, 0) << c.ngrid;
        EXPECT_TRUE(untouched(bad.data)) << c.ngrid;
    }
    EXPECT_EQ(errors(), "");

    // No file: 0 grids and START 0.
    start = -1;
    // A missing file is not an error here: it reports 0 grids and START 0.
    EXPECT_EQ(iggmax(13, start), 0);
    EXPECT_EQ(start, 0);
}

TEST_F(GridFilesTest, WordElevenChoosesTheLayout)
{
    // Extended: 300 grids from word 12.
    GridFile extended;
    // An extended file carries its own grid count, and its pointers start one word later (START
    // 11).
    extended.extended = true;
    extended.grids = 300;
    extended.content = {make_grid(300, 1, 2)};
    put("GRID0001", extended);
    std::int32_t start = 0;
    EXPECT_EQ(iggmax(1, start), 300);
    EXPECT_EQ(start, 11);
    EXPECT_EQ(get(1, 300).data[1], 300001);
    EXPECT_EQ(get(1, 301).code, -3);

    // Word 11 of -1 or 500: the standard 159 pointers from word 11.
    for (const std::int32_t word11 : {-1, 500}) {
        GridFile standard;
        standard.content = {make_grid(2, 1, 1)};
        GridImage image = build(standard);
        // Index 10 is word 11; overwriting it shows which values keep the standard layout.
        image.put(10, word11);
        put("GRID0002", image);
        // With 500 in word 11 the file is still standard, and that word is then read as grid 1's
        // pointer.
        EXPECT_EQ(iggmax(2, start), 159) << word11;
        EXPECT_EQ(start, 10) << word11;
        EXPECT_EQ(get(2, 2).data[0], 2000) << word11;
        EXPECT_EQ(get(2, 1).code, word11 > 0 ? -4 : -1) << word11;  // 500 points past the end
    }
}

// Header word 1 is the value count and word 2 the row count, as the damaged-file messages name
// them.
TEST_F(GridFilesTest, SizeRefusedBeforeDataIsTouched)
{
    // A header claiming 2,000,001 values against a limit of 2,000,000: -4, DATA as it was.
    GridFile file;
    file.content = {make_grid(1, 3, 4)};
    GridImage image = build(file);
    image.put(image.header_offset(1, 1), 2000001);
    image.put(image.header_offset(1, 2), 1);
    put("GRID0003", image);
    // Both the limit and the buffer are exactly 2,000,000, so only the value count exceeds them.
    const Result big = get(3, 1, 2000000, 2000000);
    EXPECT_EQ(big.code, -4);
    EXPECT_EQ(big.nrows, 1);  // set once the header is read
    EXPECT_EQ(big.ncols, 0);
    EXPECT_TRUE(untouched(big.data));

    struct Case {
        std::int32_t values;
        std::int32_t maxwords;
        std::size_t buffer;
        std::int32_t code;
    };
    // The accepted size is bounded by both MAXWORDS and the buffer's length; a count of zero or
    // below is refused as well.
    const Case cases[] = {
        {12, 12, 12, 0},   // exactly at the limit
        {12, 11, 100, -4},  // above MAXWORDS
        {12, 100, 11, -4},  // above the buffer the caller passed
        {0, 100, 100, -4},
        {-12, 100, 100, -4},
    };
    for (const Case& c : cases) {
        GridImage sized = build(file);
        sized.put(sized.header_offset(1, 1), c.values);
        put("GRID0003", sized);
        const Result r = get(3, 1, c.maxwords, c.buffer);
        EXPECT_EQ(r.code, c.code) << c.values << " " << c.maxwords << " " << c.buffer;
        // Rows are read from the header before the size check, so nrows is 3 in every case; ncols
        // is set only when the grid is delivered.
        EXPECT_EQ(r.nrows, 3);
        EXPECT_EQ(r.ncols, c.code == 0 ? 4 : 0);
        if (c.code != 0) {
            EXPECT_TRUE(untouched(r.data));
        }
    }
    EXPECT_EQ(errors(), "");  // the limits are the caller's: no error line
}

TEST_F(GridFilesTest, NegativeNumbersCountPresentGridsFromTheTop)
{
    // Eight grid numbers, with 5 and 7 marked absent by a pointer of -1.
    GridFile file;
    file.extended = true;
    file.grids = 8;
    file.absent_pointer = -1;
    for (std::int32_t n : {1, 2, 3, 4, 6, 8}) file.content.push_back(make_grid(n, 1, 2));
    put("GRID0004", file);
    struct Case {
        std::int32_t request;
        std::int32_t code;
        std::int32_t grid;
    };
    // Request -k gives the k-th present grid counting down from the highest: -1 is 8, -2 is 6, -6
    // is 1; -7 and -8 lie within 8 but past the six present grids (-1), and -9 exceeds the count
    // (-3).
    const Case cases[] = {{-1, 0, 8}, {-2, 0, 6}, {-3, 0, 4}, {-6, 0, 1}, {-7, -1, -7}, {-8, -1, -8}, {-9, -3, -9}};
    for (const Case& c : cases) {
        const Result r = get(4, c.request);
        EXPECT_EQ(r.code, c.code) << c.request;
        // On failure ngrid keeps the negative request; on success it holds the grid actually
        // found.
        EXPECT_EQ(r.ngrid, c.grid) << c.request;
        if (c.code == 0) {
            // Each grid is 1 x 2, so its second value is 1000 x grid + 1.
            EXPECT_EQ(r.data[1], 1000 * c.grid + 1) << c.request;
        }
    }
}

TEST_F(GridFilesTest, NegativeNumbersReachTheLowerPages)
{
    // The top page is partial (1,500 = 1,024 + 476) or full (2,048); grid 1 found last
    // shows the whole lower page was read.
    for (const std::int32_t count : {1500, 2048}) {
        GridFile file;
        file.extended = true;
        file.grids = count;
        // Grids 1 and 2 sit on the lower page, and count sits on the top page, whether that page
        // is partial or full.
        const std::vector<std::int32_t> present = {1, 2, 1024, 1025, count};
        for (std::int32_t n : present) file.content.push_back(make_grid(n, 1, 1));
        put("GRID0005", file);
        for (std::size_t k = 0; k < present.size(); ++k) {
            const Result r = get(5, -static_cast<std::int32_t>(k + 1));
            // Request -(k+1) must give the (k+1)-th present grid from the top: for 1500, -1 gives
            // 1500, -3 gives 1024 and -5 gives 1.
            const std::int32_t expected = present[present.size() - 1 - k];
            EXPECT_EQ(r.code, 0) << count << " " << k;
            EXPECT_EQ(r.ngrid, expected) << count << " " << k;
            EXPECT_EQ(r.data[0], 1000 * expected) << count << " " << k;
        }
        // Only five grids are present, so a sixth from the top is absent.
        EXPECT_EQ(get(5, -6).code, -1) << count;
    }
}

TEST_F(GridFilesTest, SwappedFileGivesTheSameGrids)
{
    GridFile file;
    // The same grids are written once in native order and once swapped, with text words placed
    // among number words in the header.
    file.content = {make_grid(1, 3, 2, 850), make_grid(2, 2, 2)};
    GridWriter::Grid& g = file.content[0];
    g.header[2] = 2026001;  // word 3: a number
    g.header[10] = 2;       // word 11: level exponent
    g.header[11] = GridWriter::text_word("ABCD");  // word 12: never reversed
    g.header[42] = GridWriter::text_word("T   ");  // word 43: text stays text
    g.header[43] = 123456;  // word 44: a number
    g.header[62] = GridWriter::text_word("K   ");  // word 63: never reversed
    file.content[1].header[9] = GridWriter::text_word("SFC ");  // a text level
    // Values whose bytes would reveal a missed or doubled swap.
    file.content[1].values = {-1, INT_MIN, INT_MAX, static_cast<std::int32_t>(0x80808080u)};

    put("GRID0006", file);
    file.order = ByteOrder::Swapped;
    put("GRID0007", file);

    // The swapped file really holds its numbers reversed (date word at offset 9).
    std::ifstream raw(dir() / "GRID0007", std::ios::binary);
    // Bytes 36 to 39 are word index 9; read natively, they must be the byte reversal of the value
    // the writer stores there.
    const std::vector<char> bytes((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), 40u);
    std::int32_t date = 0;
    std::memcpy(&date, bytes.data() + 36, 4);
    EXPECT_EQ(date, static_cast<std::int32_t>(__builtin_bswap32(126001u)));

    EXPECT_EQ(isgfmt(6), 0);
    // isgfmt tells the orders apart: 0 for native, -1 for swapped, yet both are read.
    EXPECT_EQ(isgfmt(7), -1);
    std::int32_t start6 = 0;
    std::int32_t start7 = 0;
    EXPECT_EQ(iggmax(7, start7), iggmax(6, start6));
    EXPECT_EQ(start7, start6);
    // Positive and negative requests must agree on every field, DATA included.
    for (const std::int32_t ngrid : {1, 2, -1, -2}) {
        const Result native = get(6, ngrid);
        const Result swapped = get(7, ngrid);
        ASSERT_EQ(native.code, 0) << ngrid;
        EXPECT_EQ(swapped.code, 0) << ngrid;
        EXPECT_EQ(swapped.ngrid, native.ngrid) << ngrid;
        EXPECT_EQ(swapped.nrows, native.nrows) << ngrid;
        EXPECT_EQ(swapped.ncols, native.ncols) << ngrid;
        EXPECT_EQ(swapped.header, native.header) << ngrid;
        EXPECT_EQ(swapped.data, native.data) << ngrid;
    }
    const Result surface = get(7, 2);
    // A text level is compared as bytes: its four characters keep their order after the swap.
    EXPECT_EQ(std::memcmp(&surface.header[9], "SFC ", 4), 0);
    EXPECT_EQ(surface.data[1], INT_MIN);
    const Result first = get(7, 1);
    EXPECT_EQ(first.header[9], 850);
    EXPECT_EQ(first.header[43], 123456);
    // Text at header index 11 is not reversed, whereas the number at index 43 is.
    EXPECT_EQ(std::memcmp(&first.header[11], "ABCD", 4), 0);
}

TEST_F(GridFilesTest, NotAGridFileIsTracedAndRefused)
{
    GridFile good;
    good.content = {make_grid(1, 1, 1)};
    // The writer stores this as the file's creation date; the next value is written to GRID0009,
    // which isgfmt refuses.
    good.creation_date = 199366;
    put("GRID0008", good);
    GridFile late = good;
    late.creation_date = 199367;
    put("GRID0009", late);
    GridImage unnamed = build(good);
    // Index 1 is the description word, here four non-printing bytes.
    unnamed.words[1] = 0x01020304;  // description word not four printing characters
    put("GRID0010", unnamed);

    EXPECT_EQ(isgfmt(8), 0);
    EXPECT_EQ(isgfmt(9), -2);
    EXPECT_EQ(isgfmt(10), -2);
    EXPECT_EQ(isgfmt(11), -2);  // absent
    // Number 0 has no file name, so it is refused as not a grid file.
    EXPECT_EQ(isgfmt(0), -2);   // no name

    const fs::path cwd = fs::current_path();
    // The trace is written as "trce" in the working directory, so the test runs in the test
    // directory and then goes back.
    fs::current_path(dir());
    ImTransport::M0SetTraceFlag(1);
    // The delivered grid adds no trace line; each refused request adds one, in request order.
    EXPECT_EQ(get(8, 1).code, 0);
    EXPECT_EQ(get(0, 1).code, -2);
    EXPECT_EQ(get(11, 1).code, -2);
    EXPECT_EQ(get(9, 1).code, -2);
    const Result r = get(10, 1);
    ImTransport::M0SetTraceFlag(0);
    fs::current_path(cwd);
    EXPECT_EQ(r.code, -2);
    EXPECT_TRUE(untouched(r.data));
    EXPECT_FALSE(fs::exists(dir() / "GRID0011"));  // looking did not create it

    std::ifstream in(dir() / "trce", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text,
              "status from igfilenam -1\r\n"
              "status from lwfile 0\r\n"
              "status from isgfmt -2\r\n"
              "status from isgfmt -2\r\n");
}

// Damaged files: sizes from the file that would divide by zero, give wrong columns,
// walk billions of pointers or deliver values that are not in the file.
TEST_F(GridFilesTest, DamagedFilesAreRefusedWithTheirReason)
{
    // Two grids in an extended list of four; each case damages grid 2 and then requests it, first
    // in native and then in swapped order.
    GridFile base;
    base.extended = true;
    base.grids = 4;
    base.content = {make_grid(1, 2, 3), make_grid(2, 3, 4)};
    const GridImage sound = build(base);
    const std::size_t end = sound.words.size();

    struct Case {
        const char* what;
        std::function<void(GridImage&)> damage;
        std::int32_t code;
        std::int32_t nrows;
        const char* line;  // empty: no error line
    };
    // Sets the given header word of grid 2 to the value.
    const auto header_word = [](std::int32_t word, std::int32_t value) {
        return [=](GridImage& im) { im.put(im.header_offset(2, word), value); };
    };
    // Each case gives the expected code, the row count read before the refusal, and one error line
    // or none.
    const Case cases[] = {
        {"no rows", header_word(2, 0), -4, 0, "grid 2: header word 2 (rows) is 0, not positive"},
        {"negative rows", header_word(2, -3), -4, -3, "grid 2: header word 2 (rows) is -3, not positive"},
        {"rows not dividing", header_word(2, 5), -4, 5, "grid 2: header word 2 (rows) 5 does not divide word 1 (values) 12"},
        {"values cut short", [](GridImage& im) { im.words.pop_back(); }, -4, 3,
         "grid 2: its 12 values run past the end of the file"},
        {"more values than written", header_word(1, 15), -4, 3, "grid 2: its 15 values run past the end of the file"},
        {"header past the end", [end](GridImage& im) { im.put(12, static_cast<std::int32_t>(end + 10)); }, -4,
         static_cast<std::int32_t>(0x80808080u), ""},
        {"pointer list of two billion", [](GridImage& im) { im.put(10, -2000000000); }, -2, 0,
         ": the pointer list of 2000000000 grids runs past the end of the file"},
        {"pointer list of 2^31", [](GridImage& im) { im.put(10, INT_MIN); }, -2, 0,
         ": the pointer list of 2147483648 grids runs past the end of the file"},
        {"pointer list one past the end",
         [end](GridImage& im) { im.put(10, -static_cast<std::int32_t>(end - 10)); }, -2, 0,
         "runs past the end of the file"},
        {"standard list cut short",
         [](GridImage& im) {
             // A positive word 11 selects the standard list of 159 pointers, which the cut-down
             // 100-word image cannot hold.
             im.put(10, 11);
             im.words.resize(100);
         },
         -2, 0, "the pointer list of 159 grids runs past the end of the file"},
    };
    for (const ByteOrder order : {ByteOrder::Native, ByteOrder::Swapped}) {
        base.order = order;
        for (const Case& c : cases) {
            GridImage image = build(base);
            c.damage(image);
            put("GRID0020", image);
            // Drops lines from earlier writes and requests, so that lines holds this request's
            // output alone.
            errors();
            const Result r = get(20, 2);
            const std::string lines = errors();
            EXPECT_EQ(r.code, c.code) << c.what;
            EXPECT_EQ(r.nrows, c.nrows) << c.what;
            EXPECT_EQ(r.ncols, 0) << c.what;
            EXPECT_TRUE(untouched(r.data)) << c.what;
            if (*c.line == '\0') {
                EXPECT_EQ(lines, "") << c.what;
            } else {
                EXPECT_NE(lines.find("GRID file GRID0020"), std::string::npos) << c.what << ": " << lines;
                EXPECT_NE(lines.find(c.line), std::string::npos) << c.what << ": " << lines;
                // Exactly one line per refusal, not one per check that fails.
                EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << c.what << ": " << lines;
            }
            // A bad pointer list refuses the whole file, not only the grid requested.
            if (c.code == -2) {
                // A request by negative number stops at once, and iggmax reports no grids.
                EXPECT_EQ(get(20, -1).code, -2) << c.what;
                std::int32_t start = -1;
                errors();
                EXPECT_EQ(iggmax(20, start), 0) << c.what;
                EXPECT_EQ(start, 0) << c.what;
                EXPECT_NE(errors().find("GRID file GRID0020: the pointer list"), std::string::npos) << c.what;
            } else {
                // Damage confined to grid 2 must not stop grid 1 from being read.
                EXPECT_EQ(get(20, 1).code, 0) << c.what;  // the sound grid still reads
            }
        }
    }
}

// Mutants of a small sound file: every request ends in a delivered grid or a negative
// code, DATA is written only for a delivered grid, and a delivered grid is consistent.
TEST_F(GridFilesTest, MutantsEndInDataOrANegativeCode)
{
    route(ImMessages::kErrorKindWord, ImMessages::kErrorFdWord, 0, -1);  // discard the lines
    GridFile base;
    base.extended = true;
    base.grids = 6;
    base.content = {make_grid(2, 2, 3), make_grid(3, 1, 4), make_grid(6, 3, 1)};
    // Mutants alternate between the native and the swapped image.
    const GridImage images[] = {build(base), [&] {
                                    GridFile swapped = base;
                                    swapped.order = ByteOrder::Swapped;
                                    return build(swapped);
                                }()};
    const std::int32_t interesting[] = {0, 1, -1, 2, -2, 3, 6, 7, 11, 16, 64, 100, 199366, 199367,
                                        static_cast<std::int32_t>(0x80808080u), INT_MIN, INT_MAX, -2000000000};
    // The fixed seed makes every run build the same 3000 mutants.
    std::mt19937 rng(36);
    const auto pick = [&rng](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    constexpr std::int32_t kMaxWords = 64;
    const std::int32_t requests[] = {1, 2, 3, 4, 6, 7, -1, -2, -3, -4, 0};
    // One descriptor is opened once, and each mutant is rewritten through it.
    const int fd = ::open((dir() / "GRID0030").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const auto started = std::chrono::steady_clock::now();
    int delivered = 0;
    for (int mutant = 0; mutant < 3000; ++mutant) {
        GridImage image = images[mutant % 2];
        // One to three changes per mutant: a chosen value, a random word, a single flipped bit, or
        // a cut to at least one word.
        const int changes = 1 + static_cast<int>(pick(3));
        for (int c = 0; c < changes; ++c) {
            const std::size_t at = pick(image.words.size());
            switch (pick(4)) {
            case 0: image.put(at, interesting[pick(std::size(interesting))]); break;
            case 1: image.words[at] = static_cast<std::int32_t>(rng()); break;
            // Flips one bit in one byte of the chosen word, so byte order affects where it lands.
            case 2: reinterpret_cast<unsigned char*>(image.words.data())[4 * at + pick(4)] ^= 1u << pick(8); break;
            default: image.words.resize(std::max<std::size_t>(1, at)); break;
            }
        }
        // Rewritten in place: the runtime's cached descriptor sees each mutant.
        const auto bytes = static_cast<off_t>(4 * image.words.size());
        // Truncating first keeps a shorter mutant from leaving the previous mutant's tail in the
        // file.
        ASSERT_EQ(::ftruncate(fd, bytes), 0);
        ASSERT_EQ(::pwrite(fd, image.words.data(), static_cast<std::size_t>(bytes), 0), bytes);
        std::int32_t start = -1;
        const std::int32_t max = iggmax(30, start);
        // However damaged the file, iggmax reports a count and never a negative code.
        ASSERT_GE(max, 0) << mutant;
        for (const std::int32_t request : requests) {
            const Result r = get(30, request, kMaxWords, kMaxWords);
            // Every code lies between 0 and -5, the codes these tests know.
            ASSERT_LE(r.code, 0) << mutant << " " << request;
            ASSERT_GE(r.code, -5) << mutant << " " << request;
            if (r.code != 0) {
                ASSERT_EQ(r.ncols, 0) << mutant << " " << request;
                ASSERT_TRUE(untouched(r.data)) << mutant << " " << request;
                continue;
            }
            ++delivered;
            ASSERT_GT(r.nrows, 0);
            ASSERT_GT(r.ncols, 0);
            // A delivered grid must be self-consistent: rows x columns equals its value count,
            // which stays within the limit.
            ASSERT_EQ(r.nrows * r.ncols, r.header[0]);
            ASSERT_LE(r.header[0], kMaxWords);
            ASSERT_GE(r.ngrid, 1);
            // A negative request must resolve to a number from 1 to the file's maximum; a positive
            // one must give back that very number.
            ASSERT_LE(r.ngrid, max);
            if (request > 0) {
                ASSERT_EQ(r.ngrid, request);
            }
            ASSERT_TRUE(std::none_of(r.data.begin(), r.data.begin() + r.header[0],
                                     [](std::int32_t v) { return v == kSentinel; }));
        }
    }
    ::close(fd);
    EXPECT_GT(delivered, 1000);  // the mutants still reach the grids often
    // Guards against damaged counts that would make the reader walk billions of pointers.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
}

}  // namespace HESK_TEST_FILE
