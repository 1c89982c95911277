/*
 * Exercises the text helpers on several fronts: blank-padded fixed-width fields converted to and
 * from C strings and arrays, case folding and case-insensitive comparison, a growable byte buffer
 * (including splices whose source lies inside the buffer itself), byte and word helpers, memory
 * helpers, and an environment value copied into a field. The fixture sends debug messages to a
 * pipe. A test drains that pipe to check a message, such as a truncation or invalid-size report,
 * or to discard earlier output before the call it checks.
 */
#include <cstring>
#include <vector>

#include "imago/ImByteOrder.hpp"
#include "imago/ImMessages.hpp"
#include "imago/ImTextUtil.hpp"
#include "imago_test_support.hpp"

namespace HESK_TEST_FILE {

using namespace ImTextUtil;
using imago_test::ImagoTest;
using imago_test::Pipe;

namespace {

class TextUtilTest : public ImagoTest {
protected:
    void SetUp() override
    {
        ImagoTest::SetUp();
        ASSERT_EQ(ImUserCommon::M0neguc(), 0);
        // Debug messages go to the pipe's write end; drain() returns what has arrived and empties
        // the pipe.
        route(ImMessages::kDebugKindWord, ImMessages::kDebugFdWord, 2, debug.write_end());
    }
    Pipe debug;
};

// Copies the first four bytes of a 4-character literal into a word in memory order, so ischar sees
// exactly those bytes.
std::int32_t word_of(const char (&c)[5])
{
    std::int32_t w;
    std::memcpy(&w, c, 4);
    return w;
}

}  // namespace

// fslen is the length without trailing blanks: "AB C  " gives 4 because the inner blank stays. An
// all-blank field gives 0, and a length of 0 or below gives 0. fsalloc must return that same
// trimmed prefix.
TEST_F(TextUtilTest, FieldsAndTexts)
{
    struct Case {
        std::string field;
        std::int32_t len;
        std::int32_t trimmed;
    };
    const Case cases[] = {{"     ", 5, 0}, {"AB C  ", 6, 4}, {"ABC", 3, 3}, {"ABC", 0, 0}, {"ABC", -2, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(fslen(c.field.data(), c.len), c.trimmed) << c.field;
        EXPECT_EQ(fsalloc(c.field.data(), c.len), c.field.substr(0, static_cast<std::size_t>(c.trimmed)));
    }

    char field[6];
    // Short text is padded with blanks. A null source blanks the whole field and returns 0 without
    // any debug message.
    EXPECT_EQ(Imstrtofs(field, "AB", 6), 0);
    EXPECT_EQ(std::string(field, 6), "AB    ");
    EXPECT_EQ(Imstrtofs(field, nullptr, 6), 0);
    EXPECT_EQ(std::string(field, 6), "      ");
    EXPECT_EQ(debug.drain(), "");
    // Text that does not fit is cut to the field size and returns -1. The debug message gives the
    // source length and the quoted text.
    EXPECT_EQ(Imstrtofs(field, "ABCDEFGHIJ", 4), -1);
    EXPECT_EQ(std::string(field, 4), "ABCD");
    EXPECT_EQ(debug.drain(),
              "Unknown command* (fs): String of length 10 truncated to character*4:\nUnknown command* \"ABCDEFGHIJ\"\n");
    const std::string huge(300, 'z');
    EXPECT_EQ(Imstrtofs(field, huge.c_str(), 6), -1);
    // With a 300-character source, only 157 characters appear inside the quotes.
    EXPECT_NE(debug.drain().find("\"" + std::string(157, 'z') + "\"\n"), std::string::npos);
    // A negative size or a null destination returns -22222 and logs a message; no copy takes
    // place.
    EXPECT_EQ(Imstrtofs(field, "A", -1), -22222);
    EXPECT_NE(debug.drain().find("invalid size for destination char array, siz_mem=-1"), std::string::npos);
    EXPECT_EQ(Imstrtofs(nullptr, "A", 3), -22222);
    EXPECT_NE(debug.drain().find("missing char *value - can't copy str = A"), std::string::npos);
}

TEST_F(TextUtilTest, TextArraysAndFieldArrays)
{
    const char* texts[] = {"ONE", "TWOLONG", "SIX"};
    char fields[3 * 4];
    // Two fields of width 4 hold "ONE " and "TWOL"; the third text has no field.
    EXPECT_EQ(Imarrtofs(texts, 3, 2, 4, fields), -2);  // one text without a field, one cut
    EXPECT_EQ(std::string(fields, 8), "ONE TWOL");
    // With one text and three fields, the two unused fields are filled with blanks.
    EXPECT_EQ(Imarrtofs(texts, 1, 3, 4, fields), 0);
    EXPECT_EQ(std::string(fields, 12), "ONE         ");
    // A null array or a negative width returns -22222.
    EXPECT_EQ(Imarrtofs(nullptr, 2, 3, 4, fields), -22222);
    EXPECT_EQ(Imarrtofs(texts, 2, 2, -1, fields), -22222);

    // Three 4-wide fields. Trailing blanks are trimmed but the inner blank of "D E" stays.
    // Imfreearr leaves the optional empty.
    const char packed[] = "AB  C   D E ";
    auto arr = Imfstoarr(packed, 3, 4);
    ASSERT_TRUE(arr.has_value());
    EXPECT_EQ(*arr, (std::vector<std::string>{"AB", "C", "D E"}));
    Imfreearr(arr, 3);
    EXPECT_FALSE(arr.has_value());
    EXPECT_FALSE(Imfstoarr(packed, 0, 4).has_value());
    EXPECT_FALSE(Imfstoarr(nullptr, 2, 4).has_value());
    // Drain first so that only the message from the next call is checked.
    debug.drain();
    EXPECT_FALSE(Imfstoarr(packed, 2, -4).has_value());
    EXPECT_NE(debug.drain().find("invalid size for char*(*) array, el_size=-4"), std::string::npos);

    // Parts are joined with no separator; an empty part adds nothing.
    EXPECT_EQ(stralloc({"ab", "", "cd"}), "abcd");
    const char* start = nullptr;
    const char* end = nullptr;
    const char* line = "   word rest";
    // Leading blanks are skipped. start points at the word, end points one past it, and the return
    // is the word length, 4. A null line gives 0.
    EXPECT_EQ(M0strtoken(line, &start, &end), 4);
    EXPECT_EQ(start, line + 3);
    EXPECT_EQ(end, line + 7);
    EXPECT_EQ(M0strtoken(nullptr, &start, &end), 0);
}

TEST_F(TextUtilTest, CaseAndComparison)
{
    // Only ASCII letters change; the 0xE9 byte and the digit are left alone.
    char text[] = "aBc\xe9z1";
    Imupcase(text);
    EXPECT_STREQ(text, "ABC\xe9Z1");
    Imlocase(text);
    EXPECT_STREQ(text, "abc\xe9z1");
    char field[4] = {'a', 'b', 'C', 'd'};
    // Only the first 3 characters of the field are raised, so 'd' stays lower case.
    imupcase_(field, 3);
    EXPECT_EQ(std::string(field, 4), "ABCd");
    struct Case {
        const char* a;
        const char* b;
        std::size_t n;
        int sign;
    };
    const Case cases[] = {{"Abc", "aBD", 2, 0}, {"Abc", "aBD", 3, -1}, {"abc", "ABC", 99, 0},
                          {"b", "A", 1, 1},     {"", "x", 1, -1},      {"abc", "abd", 0, 0}};
    // Only the sign of the result is checked. At most n characters are compared, ignoring case, so
    // with n=2 "Ab" equals "aB". An empty string sorts first, and n=0 gives 0.
    for (const Case& c : cases) {
        const int r = Imstrnicmp(c.a, c.b, c.n);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " " << c.b << " " << c.n;
    }
    EXPECT_EQ(Imstricmp("Hello", "hELLO"), 0);
    // A shorter string that is a prefix of the other compares as smaller.
    EXPECT_LT(Imstricmp("Hell", "hello"), 0);
}

TEST_F(TextUtilTest, GrowableBuffer)
{
    auto buf = M0bufalloc();
    ASSERT_TRUE(buf.has_value());
    EXPECT_EQ(M0bufcpy(*buf, "abcdef", 6), 0);
    // splice(pos, removed, src, n) replaces the removed bytes at pos with n bytes from src:
    // removing 1 byte at 2 and inserting "KILL" gives "abKILLdef", length 9.
    EXPECT_EQ(M0bufsplice(*buf, 2, 1, "KILL", 4), 0);
    EXPECT_STREQ(M0bufptr(*buf), "abKILLdef");
    EXPECT_EQ(M0buflen(*buf), 9u);
    // A null source with n=1 inserts one zero byte in place of "ab", giving 8 bytes. The compare
    // of 9 bytes also covers the terminator.
    EXPECT_EQ(M0bufsplice(*buf, 0, 2, nullptr, 1), 0);
    EXPECT_EQ(std::string(M0bufptr(*buf), 9), std::string("\0KILLdef\0", 9));
    EXPECT_EQ(M0bufsplice(*buf, 9, 0, "x", 1), -1);   // beyond the content
    // From 5, removing 4 would end at 9, beyond the 8 bytes held.
    EXPECT_EQ(M0bufsplice(*buf, 5, 4, "x", 1), -1);
    EXPECT_EQ(M0bufcpy(*buf, "abc", 3), 0);
    // Growing to 200 sets the length to 200 and zero-fills from the old end through the terminator
    // at 200. The capacity rises to 256.
    EXPECT_EQ(M0bufrealloc(*buf, 200), 0);
    EXPECT_EQ(M0bufcapacity(*buf), 256u);
    EXPECT_EQ(M0buflen(*buf), 200u);
    for (std::size_t i = 3; i <= 200; ++i) ASSERT_EQ(M0bufptr(*buf)[i], '\0') << i;
    // Shrinking to 2 keeps the capacity. The following cat then appends right after "ab".
    EXPECT_EQ(M0bufrealloc(*buf, 2), 0);
    EXPECT_EQ(M0bufcapacity(*buf), 256u);  // only grows
    EXPECT_EQ(M0bufcat(*buf, "Z", 1), 0);
    EXPECT_STREQ(M0bufptr(*buf), "abZ");
    M0buffree(buf);
    EXPECT_FALSE(buf.has_value());
}

TEST_F(TextUtilTest, BufferSplicedFromItself)
{
    // The result must be that of copying the data out first, wherever it lies: the
    // reference below does exactly that on a std::string.
    const std::string start = "abcdefghijklmnopqrstuvwxyz0123456789";  // 36 bytes, capacity 128
    const std::string full(120, 'q');                                   // a splice that grows the buffer
    const struct {
        const char* what;
        std::string content;
        std::size_t pos, removed, from, inserted;
    } cases[] = {
        {"before the splice point", start, 20, 3, 2, 5},
        {"in the removed range", start, 4, 10, 6, 3},
        {"in the tail that moves right", start, 2, 0, 5, 7},
        {"in the tail that moves left", start, 2, 8, 20, 4},
        {"whole content appended, buffer grows", full + "xyz", 123, 0, 0, 123},
        {"tail inserted at the front, buffer grows", full + "xyz", 0, 0, 60, 63},
        {"part of itself copied over itself", start, 0, 36, 10, 6},
    };
    // Each splice takes its source from the buffer's own storage. The expected value is built by
    // std::string replace on a separate copy. The terminator after the content must also be in
    // place.
    for (const auto& c : cases) {
        auto buf = M0bufalloc();
        ASSERT_TRUE(buf.has_value());
        ASSERT_EQ(M0bufcpy(*buf, c.content.data(), c.content.size()), 0);
        std::string expected = c.content;
        expected.replace(c.pos, c.removed, c.content.substr(c.from, c.inserted));
        EXPECT_EQ(M0bufsplice(*buf, c.pos, c.removed, M0bufptr(*buf) + c.from, c.inserted), 0) << c.what;
        EXPECT_EQ(std::string(M0bufptr(*buf), M0buflen(*buf)), expected) << c.what;
        EXPECT_EQ(M0bufptr(*buf)[M0buflen(*buf)], '\0') << c.what;
    }
    // The two forms built on it.
    auto buf = M0bufalloc();
    ASSERT_TRUE(buf.has_value());
    ASSERT_EQ(M0bufcpy(*buf, full.data(), full.size()), 0);
    // Appending 120 bytes from its own start doubles "q" to 240 bytes.
    EXPECT_EQ(M0bufcat(*buf, M0bufptr(*buf), 120), 0);  // 240 bytes: storage replaced
    EXPECT_EQ(std::string(M0bufptr(*buf), M0buflen(*buf)), full + full);
    // Copying 40 bytes from offset 200 of itself leaves just those 40 bytes.
    EXPECT_EQ(M0bufcpy(*buf, M0bufptr(*buf) + 200, 40), 0);
    EXPECT_EQ(std::string(M0bufptr(*buf), M0buflen(*buf)), std::string(40, 'q'));
}

TEST_F(TextUtilTest, WordsBytesAndMemory)
{
    // ischar gives 1 only when all four bytes are printable ASCII: 0x80, 0x7f and 0x1f each make
    // it 0.
    EXPECT_EQ(ImByteOrder::ischar(word_of("AB C")), 1);
    EXPECT_EQ(ImByteOrder::ischar(word_of("AB\x80" "C")), 0);
    EXPECT_EQ(ImByteOrder::ischar(word_of("AB\x7f" "C")), 0);
    EXPECT_EQ(ImByteOrder::ischar(word_of("AB\x1f" "C")), 0);
    unsigned char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // stc stores only the low byte of 0x141, which is 0x41, at index 0.
    stc(0x141, bytes, 0);
    EXPECT_EQ(bytes[0], 0x41);
    // Bytes are reversed within each of two 4-byte words: {0x41,2,3,4,5,6,7,8} becomes
    // {4,3,2,0x41,8,7,6,5}.
    swbyt4(bytes, 2);
    EXPECT_EQ(bytes[0], 4);
    EXPECT_EQ(bytes[3], 0x41);
    EXPECT_EQ(bytes[4], 8);
    // Only the first 3 bytes are cleared, so bytes[3] keeps 0x41.
    zeros(bytes, 3);
    EXPECT_EQ(bytes[2], 0);
    EXPECT_EQ(bytes[3], 0x41);

    char* copy = M0strdup("hello");
    EXPECT_STREQ(copy, "hello");
    // The copy is logged with its length to the debug pipe.
    EXPECT_EQ(debug.drain(), "Unknown command* M0strdup(): strlen(szOld) = 5\n");
    void* place = copy;
    // Resizing returns 1 and keeps the contents; freeing then sets the pointer to null.
    EXPECT_EQ(M0resizeMemory(&place, 100), 1);
    EXPECT_STREQ(static_cast<char*>(place), "hello");
    M0freeMemory(&place);
    EXPECT_EQ(place, nullptr);
    // The field loses its trailing blanks in a malloc'd string, which the caller releases with
    // std::free.
    char* f = M0fsMemory("ab  ", 4);
    EXPECT_STREQ(f, "ab");
    std::free(f);
}

TEST_F(TextUtilTest, EnvironmentIntoAField)
{
    ::setenv("IMTEST_VALUE", "abc", 1);
    char field[6];
    // Trailing blanks in the name are ignored. The value is padded to the 6-character field.
    EXPECT_EQ(m0getenv("IMTEST_VALUE   ", field), 0);
    EXPECT_EQ(std::string(field, 6), "abc   ");
    ::setenv("IMTEST_VALUE", "abcdefgh", 1);
    // A value longer than the field is cut to 6 characters, still returns 0, and logs a truncation
    // message.
    EXPECT_EQ(m0getenv("IMTEST_VALUE", field), 0);
    EXPECT_EQ(std::string(field, 6), "abcdef");
    EXPECT_NE(debug.drain().find("truncated to character*6"), std::string::npos);
    ::unsetenv("IMTEST_VALUE");
    // An unset variable returns -1 and blanks the field.
    EXPECT_EQ(m0getenv("IMTEST_VALUE", field), -1);
    EXPECT_EQ(std::string(field, 6), "      ");
}

}  // namespace HESK_TEST_FILE
