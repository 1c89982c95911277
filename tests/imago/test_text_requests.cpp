// The text-request routines that need no server: every error text of the text and
// weather-text services, the field checks and bulletin-header rules, a request's
// keyword lists, the merge with a predefined product from default-parameter files, and
// the conversions between string arrays and fixed-width fields.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "imago/ImDefaultFiles.hpp"
#include "imago/ImTextRequests.hpp"
#include "imago/ImUserCommon.hpp"
#include "imago_test_support.hpp"

namespace HESK_TEST_FILE {

namespace {

using namespace ImTextRequests;
using Strings = std::vector<std::string>;

// Each entry pairs an error code with the exact message its lookup must give back, so one loop can
// check a whole service's table.
struct CodeText {
    std::int32_t code;
    const char* text;
};

// A listed code returns 0 and writes its message. An unlisted code returns 1 and writes its
// service's general message. A null output pointer returns -1.
TEST(TextErrorStrings, EveryListedCodeHasItsTextAndOthersTheGeneralOne)
{
    // -41502 is also in the weather table, with a longer message, so the same code reads
    // differently in each service.
    const std::vector<CodeText> text = {
        {-49603, "Dataset not of type TEXT"},
        {-49602, "Unable to open requested file"},
        {-49601, "Unable to resolve file name with IMPATH or REDIRECT"},
        {-49502, "Unable to extract the name of the requested file from RESOLV.SRV"},
        {-49501, "Unable to parse request string"},
        {-49500, "Neither Group/Dataset, nor FILE= occurs in client request string"},
        {-49000, "Unable to initialize Imago environment"},
        {-41801, "Not enough room in the output string for this line"},
        {-41502, "Memory allocation error"},
    };
    // Seventeen codes here share the same memory-allocation message, so only the code tells them
    // apart.
    const std::vector<CodeText> weather = {
        {-47009, "Memory allocation error"},
        {-46504, "Memory allocation error"},
        {-45811, "Memory allocation error"},
        {-45010, "Memory allocation error"},
        {-45003, "Memory allocation error"},
        {-41705, "Memory allocation error"},
        {-41150, "Memory allocation error"},
        {-41140, "Memory allocation error"},
        {-41130, "Memory allocation error"},
        {-41120, "Memory allocation error"},
        {-41110, "Memory allocation error"},
        {-41100, "Memory allocation error"},
        {-41090, "Memory allocation error"},
        {-41060, "Memory allocation error"},
        {-41050, "Memory allocation error"},
        {-41030, "Memory allocation error"},
        {-41020, "Memory allocation error"},
        {-47105, "Invalid WSTN= in pre-defined product"},
        {-47104, "Invalid WMO= in pre-defined product"},
        {-47103, "Invalid SOURCE= in pre-defined product"},
        {-47102, "Invalid ASTN= in pre-defined product"},
        {-47101, "Invalid APRO= in pre-defined product"},
        {-47008, "Invalid keyword in predefined product"},
        {-47004, "Unable to extract PROD= string"},
        {-47003, "Product requested was not found"},
        {-46503, "Invalid format for DTIME"},
        {-46502, "Invalid format for starting time"},
        {-46501, "Invalid format for starting day"},
        {-46004, "Unable to retrieve text data"},
        {-46003, "Unable to load text data"},
        {-46002, "Unable to get current system time"},
        {-45810, "Unable to get keyword value"},
        {-45002, "Input string error"},
        {-45001, "No match found"},
        {-44001, "Not enough room in array to contain all selections"},
        {-41704, "Unable to get parameter from keyword"},
        {-41703, "No parameters found for this keyword"},
        {-41702, "Unable to parse keyword list"},
        {-41701, "Unable to parse keyword string"},
        {-41601, "Not enough room in array to contain data"},
        {-41521, "Memory allocation error for output array"},
        {-41520, "No data found matching selection conditions"},
        {-41502, "Memory allocation error for string sent to server"},
        {-41501, "Number of sort conditions entered doesn't make sense"},
        {-41153, "More than 2 times given for TIME="},
        {-41152, "Invalid TIME= format specified"},
        {-41151, "Unable to get value from TIME="},
        {-41142, "Invalid INDEX= format specified"},
        {-41141, "Unable to get value from INDEX="},
        {-41132, "Invalid WMO= format specified"},
        {-41131, "Unable to get value from WMO="},
        {-41122, "Invalid WSTN= format specified"},
        {-41121, "Unable to get value from WSTN="},
        {-41111, "Unable to get value from MATCH="},
        {-41102, "Invalid SOURCE= format specified"},
        {-41101, "Unable to get value from SOURCE="},
        {-41091, "Unable to get value from NUM="},
        {-41061, "Unable to get value from DTIME="},
        {-41052, "More than 2 days given for DAY="},
        {-41051, "Unable to get value from DAY="},
        {-41032, "Invalid ASTN= format specified"},
        {-41031, "Unable to get value from ASTN="},
        {-41022, "Invalid APRO= format specified"},
        {-41021, "Unable to get value from APRO="},
        {-41001, "No data found for the requested group and data"},
        {-41000, "Cannot specify both APRO= and WMO= keywords"},
    };
    std::string m;
    for (const CodeText& c : text) {
        EXPECT_EQ(M0TextErrorString(c.code, &m), 0) << c.code;
        EXPECT_EQ(m, c.text) << c.code;
    }
    // The count of 66 makes sure no entry has been dropped from the table without notice.
    EXPECT_EQ(weather.size(), 66u);
    for (const CodeText& c : weather) {
        EXPECT_EQ(M0WxTextErrorString(c.code, &m), 0) << c.code;
        EXPECT_EQ(m, c.text) << c.code;
    }
    // -49604 sits next to -49603 and -47000 next to the -47xxx codes, and both fall back to the
    // general message. Lookup is by exact code, not by range.
    for (const std::int32_t other : {-12345, 0, 1, -49604, -47000}) {
        EXPECT_EQ(M0TextErrorString(other, &m), 1);
        EXPECT_EQ(m, "General Text error");
        EXPECT_EQ(M0WxTextErrorString(other, &m), 1);
        EXPECT_EQ(m, "General Weather Text error");
    }
    // -41801 is listed for the text service only, so the weather lookup falls back and returns 1.
    EXPECT_EQ(M0WxTextErrorString(-41801, &m), 1);  // a text-service code only
    // Even for a listed code, a null output pointer gives -1 rather than 0.
    EXPECT_EQ(M0TextErrorString(-49603, nullptr), -1);
    EXPECT_EQ(M0WxTextErrorString(-41000, nullptr), -1);
}

// Each check returns 0 for a valid field, -1 for a wrong length and -2 for a bad character. The
// lengths are: AFOS header exactly 3, AFOS station 2 or 3, SOURCE 2 to 4, WMO station exactly 4.
// Upper-case letters pass in every check, and digits pass where a case includes them ("ZF9",
// "AB12"). Lower case, blanks, '-' and '?' are rejected.
TEST(TextFieldChecks, LengthsAndCharacters)
{
    struct Case {
        // All four checks share this signature, so one table can drive them.
        std::int32_t (*check)(std::string_view);
        const char* text;
        std::int32_t expected;
    };
    const Case cases[] = {
        {M0AFOSHeaderOK, "ZFP", 0},   {M0AFOSHeaderOK, "ZF9", 0},   {M0AFOSHeaderOK, "ZfP", -2},
        {M0AFOSHeaderOK, "ZF", -1},   {M0AFOSHeaderOK, "ZFPX", -1}, {M0AFOSHeaderOK, "Z P", -2},
        {M0AFOSStationOK, "MK", 0},   {M0AFOSStationOK, "MKX", 0},  {M0AFOSStationOK, "M", -1},
        {M0AFOSStationOK, "MKXA", -1}, {M0AFOSStationOK, "M-", -2},
        {M0SOURCEOK, "AB", 0},        {M0SOURCEOK, "AB12", 0},      {M0SOURCEOK, "A", -1},
        {M0SOURCEOK, "ABCDE", -1},    {M0SOURCEOK, "AB?", -2},
        {M0WMOStationOK, "KMKX", 0},  {M0WMOStationOK, "KMK", -1},  {M0WMOStationOK, "KMKXX", -1},
        {M0WMOStationOK, "kmkx", -2}, {M0WMOStationOK, "", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(c.check(c.text), c.expected) << c.text;
}

// Accepted forms seen here are 2, 4 or 6 characters, '?' as a wildcard, and a digit range after
// '-' ("SXUS20-29", "SXUS-2"). Failing cases give distinct codes. -1 is a wrong total length
// ("SXU", "SXUS20-291", ""). -2 is a bad first pair. -3 is a bad second pair. -4 is a seventh
// character without a dash. -5 is a bad digit position. -6 is a second dash. -7 is a dash with
// nothing after it. -8 is a wildcard combined with a range.
TEST(TextFieldChecks, BulletinHeaders)
{
    const std::pair<const char*, std::int32_t> cases[] = {
        {"SXUS20", 0},   {"SXUS2?", 0},    {"SXUS20-29", 0}, {"SX", 0},        {"SX??", 0},
        {"SXUS", 0},     {"SXUS-2", 0},    {"SXUS201", -4},  {"SXUS2??", -4},  {"SXUS20-", -7},
        {"SXUS2?-29", -8}, {"SX??2-3", -8}, {"SXU", -1},     {"S", -1},        {"SXUS20-291", -1},
        {"", -1},        {"sXUS20", -2},   {"S1US20", -2},   {"SXu?20", -3},   {"SX1S20", -3},
        {"SXUS2A", -5},  {"SXUS 2", -5},   {"SXUS2-3-4", -6},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(M0WMOHeaderOK(text), expected) << text;
}

// Words before any keyword form one entry with an empty name. A bare word after a keyword
// ("sxus21") joins that keyword's values. Names are upper-cased ("wmo" becomes "WMO") but values
// keep their case. Each value is wrapped in single quotes, and the quoted values are joined with
// one blank. n counts the entries, 3 here.
TEST(TextKeywordLists, PositionalWordsThenEachKeywordWithQuotedValues)
{
    std::int32_t n = -1;
    Strings names, values;
    EXPECT_EQ(M0StringToKeywordsParms("TEXT/WX 7 wmo=SXUS20 sxus21 DAY=2026347", n, names, values), 0);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(names, (Strings{"", "WMO", "DAY"}));
    EXPECT_EQ(values, (Strings{"'TEXT/WX' '7'", "'SXUS20' 'sxus21'", "'2026347'"}));

    // With no leading words there is no empty-name entry, so the first entry is the keyword.
    EXPECT_EQ(M0StringToKeywordsParms("WMO=SXUS20", n, names, values), 0);
    EXPECT_EQ(names, (Strings{"WMO"}));
    // A keyword with nothing after '=' fails with kNoValues. A quote that is never closed fails
    // with kUnparsable. After that failure the count is reset to 0 and the name list is emptied.
    EXPECT_EQ(M0StringToKeywordsParms("TEXT/WX NUM= DAY=1", n, names, values), kNoValues);
    EXPECT_EQ(M0StringToKeywordsParms("TEXT/WX WMO='SXUS20", n, names, values), kUnparsable);
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(names.empty());
}

// Predefined products in a default-parameter file, found through IMPATH.
class ProductMerge : public imago_test::ImagoTest {
protected:
    // IMPATH points at the test directory so the default-file lookup finds PRODUCTS.CFG there.
    // Each line of the file is a product name followed by its keywords. Abbreviated names (APR=,
    // SOU=) are included on purpose. The BAD* products each break one field check. BADKEY carries
    // a keyword the merge does not accept.
    void SetUp() override
    {
        ImagoTest::SetUp();
        ::setenv("IMPATH", dir().c_str(), 1);
        ASSERT_EQ(ImUserCommon::M0neguc(), 0);
        std::ofstream(dir() / "PRODUCTS.CFG") << "# products\n"
                                                 "WXPROD WMO=SXUS20 SXUS2? DAY=2026347 DTIME=6\n"
                                                 "APROD APR=ZFP SOURCE=KMKX\n"
                                                 "BADKEY WMO=SXUS20 FOO=1\n"
                                                 "BADWMO WMO=SXUS201\n"
                                                 "BADAPRO APRO=ZfP\n"
                                                 "BADASTN ASTN=MKXAB\n"
                                                 "BADSOURCE SOU=A\n"
                                                 "BADWSTN WSTN=KMK\n";
        // The file is registered as the only default-parameter file; a nonzero result stops the
        // test before any merge runs.
        const char* files[] = {"PRODUCTS.CFG"};
        ASSERT_EQ(ImDefaultFiles::M0SetDefaultFiles(nullptr, files, 1), 0);
    }
    // code starts at 1 and result at 0, so a call that leaves either unwritten shows up as a
    // mismatch.
    struct Merged {
        std::int32_t result = 0;
        std::int32_t code = 1;
        Strings names, values;
    };
    // The request is first split into keyword lists, then merged. The combined count must always
    // equal the number of merged names, on success and on failure.
    static Merged merge(const char* request)
    {
        std::int32_t n = 0;
        Strings names, values;
        EXPECT_EQ(M0StringToKeywordsParms(request, n, names, values), 0) << request;
        Merged m;
        // Starting at -1 proves the merge writes the count even when it returns an empty list.
        std::int32_t combined = -1;
        m.result = M0CombineRequestWithProd(n, names, values, combined, m.names, m.values, m.code);
        EXPECT_EQ(combined, static_cast<std::int32_t>(m.names.size())) << request;
        return m;
    }
};

// Result 2 means a product was found and merged. Its keywords come first, in file order, followed
// by the request's own entries. PROD= is removed, and so are the request's WMO= and DTI=, because
// the product already sets WMO= and DTIME=. NUM= survives because the product lacks it.
TEST_F(ProductMerge, ProductKeywordsFirstThenTheRequestsOwn)
{
    const Merged m = merge("TEXT/WX PROD='WXPROD' WMO=SXUS99 NUM=5 DTI=3");
    EXPECT_EQ(m.result, 2);
    EXPECT_EQ(m.code, 0);
    EXPECT_EQ(m.names, (Strings{"WMO", "DAY", "DTIME", "", "NUM"}));
    EXPECT_EQ(m.values, (Strings{"'SXUS20' 'SXUS2?'", "'2026347'", "'6'", "'TEXT/WX'", "'5'"}));
}

// With no PROD= the result is 1 and the lists pass through unchanged. An unknown product gives 0,
// and its PROD= entry stays in the list.
TEST_F(ProductMerge, RequestsWithoutAKnownProductStayAsTheyAre)
{
    const Merged none = merge("TEXT/WX NUM=5");
    EXPECT_EQ(none.result, 1);
    EXPECT_EQ(none.code, 0);
    EXPECT_EQ(none.names, (Strings{"", "NUM"}));
    EXPECT_EQ(none.values, (Strings{"'TEXT/WX'", "'5'"}));
    const Merged unknown = merge("TEXT/WX PROD='NOPE' NUM=5");
    EXPECT_EQ(unknown.result, 0);
    EXPECT_EQ(unknown.names, (Strings{"", "PROD", "NUM"}));
    EXPECT_EQ(unknown.values, (Strings{"'TEXT/WX'", "'NOPE'", "'5'"}));
}

// For each faulty product, the result and the error code both equal the same constant, and the
// merged list comes back empty. APROD's APR= counts as APRO=, so adding WMO= in the request is
// rejected.
TEST_F(ProductMerge, FaultsOfTheProductOrTheMergedList)
{
    const std::pair<const char*, std::int32_t> cases[] = {
        {"TEXT/WX PROD='APROD' WMO=SXUS20", kBothAproAndWmo},
        {"TEXT/WX PROD='BADKEY'", kInvalidProductKeyword},
        {"TEXT/WX PROD='BADWMO'", kInvalidWmo},
        {"TEXT/WX PROD='BADAPRO'", kInvalidApro},
        {"TEXT/WX PROD='BADASTN'", kInvalidAstn},
        {"TEXT/WX PROD='BADSOURCE'", kInvalidSource},
        {"TEXT/WX PROD='BADWSTN'", kInvalidWstn},
    };
    for (const auto& [request, expected] : cases) {
        const Merged m = merge(request);
        EXPECT_EQ(m.result, expected) << request;
        EXPECT_EQ(m.code, expected) << request;
        EXPECT_TRUE(m.names.empty()) << request;
    }
    // Without the clashing WMO=, APROD merges normally, and its abbreviated name stays "APR"
    // exactly as written in the file.
    const Merged fine = merge("TEXT/WX PROD='APROD' DAY=1");
    EXPECT_EQ(fine.result, 2);
    EXPECT_EQ(fine.names, (Strings{"APR", "SOURCE", "", "DAY"}));
}

// The separator goes only between items. A count of 1 gives the first item alone. A count of 0
// gives an empty string, replacing the old "old". A null separator concatenates the items
// directly. A null output or a null array gives -2.
TEST(TextStringArrays, JoinAndFind)
{
    const char* three[] = {"a", "bb", "c"};
    std::string s = "old";
    EXPECT_EQ(M0CatArrayToString(three, 3, "--", &s), 0);
    EXPECT_EQ(s, "a--bb--c");
    EXPECT_EQ(M0CatArrayToString(three, 1, "--", &s), 0);
    EXPECT_EQ(s, "a");
    EXPECT_EQ(M0CatArrayToString(three, 0, "--", &s), 0);
    EXPECT_EQ(s, "");
    EXPECT_EQ(M0CatArrayToString(three, 3, nullptr, &s), 0);
    EXPECT_EQ(s, "abbc");
    EXPECT_EQ(M0CatArrayToString(three, 3, " ", nullptr), -2);
    EXPECT_EQ(M0CatArrayToString(nullptr, 2, " ", &s), -2);

    // The return is the 1-based position of an exact match, so "b" does not match "bb". -2 means
    // no match within the first n entries. An empty key gives -1. A count of 0 or below gives 0.
    EXPECT_EQ(M0CompareStringToList("c", 3, three), 3);
    EXPECT_EQ(M0CompareStringToList("a", 3, three), 1);
    EXPECT_EQ(M0CompareStringToList("b", 3, three), -2);
    EXPECT_EQ(M0CompareStringToList("c", 2, three), -2);
    EXPECT_EQ(M0CompareStringToList("", 3, three), -1);
    EXPECT_EQ(M0CompareStringToList("a", 0, three), 0);
    EXPECT_EQ(M0CompareStringToList("a", -1, three), 0);
}

// Each string is padded with blanks or cut to the width of 4 ("CDEFG" becomes "CDEF"). fields[8]
// keeps the terminator from its initializer, which lets the 8 bytes be read as one string.
TEST(TextStringArrays, FixedWidthFieldsBothWays)
{
    const char* two[] = {"AB", "CDEFG"};
    char fields[9] = "xxxxxxxx";
    EXPECT_EQ(M0CStringArrayToFCharArray(two, 2, fields, 4), 0);
    EXPECT_EQ(std::string(fields, 8), "AB  CDEF");
    Strings back{"stale"};
    // In the reverse direction each field loses its trailing blanks, and an all-blank field
    // becomes "". The vector is replaced, so "stale" is gone. A zero count or a null source gives
    // -1.
    EXPECT_EQ(M0FCharArrayToCStringArray("AB  CDEF    ", 3, back, 4), 0);
    EXPECT_EQ(back, (Strings{"AB", "CDEF", ""}));
    EXPECT_EQ(M0FCharArrayToCStringArray("AB  ", 0, back, 4), -1);
    EXPECT_EQ(M0FCharArrayToCStringArray(nullptr, 1, back, 4), -1);
}

// Kind 1 strips trailing blanks, tabs, newlines and control bytes. Kind 2 keeps the trailing blank
// ("AB "). Both the returned value and the text left behind are pinned: for example, " \n\n"
// leaves " " yet returns 0, while "AB \t\n" returns 2.
TEST(TextStringArrays, TrailingNonPrintingCharacters)
{
    struct Case {
        const char* text;
        std::int32_t kind;
        const char* left;
        std::int32_t result;
    };
    const Case cases[] = {
        {"AB \t\n", 1, "AB", 2}, {"AB \t\n", 2, "AB ", 3}, {" \n\n", 1, " ", 0}, {"A\x01", 1, "A", 0},
        {"ABC", 7, "A", 0},       {"ABC", 1, "ABC", 3},      {"", 1, "", 0},
    };
    for (const Case& c : cases) {
        // 16 bytes hold the longest case text, so strcpy stays within the buffer.
        char buf[16];
        std::strcpy(buf, c.text);
        EXPECT_EQ(M0StripRightNonPrint(buf, c.kind), c.result) << c.text << c.kind;
        EXPECT_STREQ(buf, c.left);
    }
    // At most n characters are taken from the 8-character field, and trailing blanks and tabs are
    // dropped. With n=20 the copy is still bounded by the field length, and n of 0 or -2 yields an
    // empty string.
    const char field[] = "HELLO \t ";  // 8 characters
    const std::pair<std::int32_t, const char*> copies[] = {{3, "HEL"}, {8, "HELLO"}, {20, "HELLO"}, {0, ""}, {-2, ""}};
    for (const auto& [n, expected] : copies) {
        char out[9];
        // The '#' fill makes a missing terminator or a stray byte visible in the string compare.
        std::memset(out, '#', sizeof out);
        EXPECT_EQ(M0FStringToCString(out, field, 8, n), 0);
        EXPECT_STREQ(out, expected) << n;
    }
}

}  // namespace

}  // namespace HESK_TEST_FILE
