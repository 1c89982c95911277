/*
 * Checks the ImByteOrder helpers against hand-built expectations: in-place byte swaps and
 * big-endian reads, a word swap that leaves text words alone, strided copies between buffers, byte
 * widening, in-place resizing of pixel values, and conversions between text, packed words and
 * fixed fields. Two local helpers build the expected values without the module: text_word packs
 * four characters in host order, and value_at rebuilds values from bytes on the assumption of a
 * little-endian host, so the mpixel checks hold only on such a host.
 */
#include <array>
#include <cstring>
#include <vector>

#include "imago/ImByteOrder.hpp"
#include "imago_test_support.hpp"

namespace HESK_TEST_FILE {

using namespace ImByteOrder;

namespace {

// Copying the characters rather than shifting them keeps the host's byte order, so a text word
// matches what the module stores; the argument needs at least four readable bytes.
std::uint32_t text_word(const char* four)
{
    std::uint32_t w;
    std::memcpy(&w, four, 4);
    return w;
}

// Value k of a buffer of values of the given size.
std::uint32_t value_at(const std::vector<unsigned char>& b, int size, int k)
{
    std::uint32_t v = 0;
    // Byte i of value k sits at offset k*size+i and is shifted to bit 8*i; e.g. size 2, k 1
    // combines b[2] with b[3] << 8.
    for (int i = 0; i < size; ++i) v |= static_cast<std::uint32_t>(b[static_cast<std::size_t>(k * size + i)]) << (8 * i);
    return v;  // little-endian host
}

}  // namespace

TEST(ByteOrder, SwapsAndTextWords)
{
    unsigned char two[] = {1, 2, 3, 4};
    fbyte2(two, 2);
    EXPECT_EQ(std::vector<unsigned char>(two, two + 4), (std::vector<unsigned char>{2, 1, 4, 3}));
    // After the pair swap the bytes are {2,1,4,3}; a count of 1 swaps only the first pair back to
    // {1,2,4,3}, which fbyte4 then reverses to {3,4,2,1}.
    swbyt2(two, 1);
    EXPECT_EQ(two[0], 1);
    fbyte4(two, 1);
    EXPECT_EQ(std::vector<unsigned char>(two, two + 4), (std::vector<unsigned char>{3, 4, 2, 1}));

    // A file's big-endian word, the first byte the most significant, on any host.
    const unsigned char be[] = {0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF, 0xFF, 0xFE};
    EXPECT_EQ(big_endian_word(be), 0x01020304);
    // FF FF FF FE comes back as -2, so the result is a signed 32-bit value.
    EXPECT_EQ(big_endian_word(be + 4), -2);

    struct Case {
        std::uint32_t in;
        std::uint32_t out;
    };
    // Upper-case and punctuation words keep their order, while the number and the lower-case word
    // are reversed; 0x80808080 reads the same reversed, so its row only checks that the value is
    // unchanged.
    const Case cases[] = {
        {text_word("GVAR"), text_word("GVAR")},
        {text_word("MSG "), text_word("MSG ")},
        {text_word("A=:/"), text_word("A=:/")},
        {0x00000280u, 0x80020000u},
        {text_word("gvar"), text_word("ravg")},
        {0x80808080u, 0x80808080u},
    };
    std::vector<std::uint32_t> words;
    for (const Case& c : cases) words.push_back(c.in);
    fbytec(words.data(), static_cast<std::int32_t>(words.size()));
    for (std::size_t i = 0; i < words.size(); ++i) EXPECT_EQ(words[i], cases[i].out) << std::hex << cases[i].in;

    EXPECT_EQ(isan("AB c", 4), 0);
    EXPECT_EQ(isan("12:30", 5), 1);
    EXPECT_EQ(isan("x", 0), 1);
    EXPECT_EQ(isan("+-./=", 5), 1);
    EXPECT_EQ(isan("a", 1), 0);
}

TEST(ByteOrder, Movers)
{
    std::array<std::uint16_t, 9> halves{};
    for (std::size_t i = 0; i < halves.size(); ++i) halves[i] = static_cast<std::uint16_t>(100 + i);
    std::array<std::uint16_t, 3> every_third{};
    movh(3, halves.data(), 3, every_third.data(), 1);
    EXPECT_EQ(every_third, (std::array<std::uint16_t, 3>{100, 103, 106}));

    const unsigned char src[] = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    unsigned char dst[12] = {};
    movblk(3, 2, src, 1, 3, dst, 0, 4);  // blocks {11,12} {14,15} {17,18}
    EXPECT_EQ(std::vector<unsigned char>(dst, dst + 12),
              (std::vector<unsigned char>{11, 12, 0, 0, 14, 15, 0, 0, 17, 18, 0, 0}));
    unsigned char pix[7] = {};
    // Three bytes from offset 2 in steps of 3 (12, 15, 18) land at offsets 1, 3 and 5 of pix.
    movpix(3, src, 2, 3, pix, 1, 2);
    EXPECT_EQ(std::vector<unsigned char>(pix, pix + 7), (std::vector<unsigned char>{0, 12, 0, 15, 0, 18, 0}));
    unsigned char c[6] = {};
    movc(3, src, 7, c, 2);
    movb(2, src, c, 0);
    EXPECT_EQ(std::vector<unsigned char>(c, c + 6), (std::vector<unsigned char>{10, 11, 17, 18, 19, 0}));
    // Zero and negative counts copy nothing, so c[0] keeps the 10 that movb put there.
    movc(0, src, 0, c, 0);
    movb(-1, src, c, 0);
    EXPECT_EQ(c[0], 10);
    std::int32_t w[2] = {};
    movw(2, "ABCDEFGH", w);
    EXPECT_EQ(clit(w[1]), "EFGH");

    const unsigned char raw[] = {0, 127, 128, 255};
    std::int32_t cracked[4] = {};
    // Bytes 128 and 255 stay positive, so crack and ic widen without sign extension.
    crack(4, raw, cracked);
    EXPECT_EQ(std::vector<std::int32_t>(cracked, cracked + 4), (std::vector<std::int32_t>{0, 127, 128, 255}));
    EXPECT_EQ(ic(raw, 3), 255);
}

TEST(ByteOrder, MpixelInPlaceEqualsASeparateConversion)
{
    constexpr int n = 7;
    const std::array<int, 4> sizes{1, 2, 3, 4};
    for (int from : sizes) {
        for (int to : sizes) {
            std::vector<unsigned char> buf(static_cast<std::size_t>(n * 4), 0);
            // Only n*from bytes are filled, so the tail stays zero; the pattern steps down by 13
            // modulo 256, so most bytes have the high bit set and sign extension would show.
            for (int i = 0; i < n * from; ++i) buf[static_cast<std::size_t>(i)] = static_cast<unsigned char>(0xF1 - 13 * i);
            const std::vector<unsigned char> input = buf;
            mpixel(n, from, to, buf.data());
            if (from == to || from == 3 || to == 3) {
                EXPECT_EQ(buf, input) << from << "->" << to;
                continue;
            }
            // Narrowing keeps the low bytes and widening fills with zeros; to == 4 is written out
            // because shifting a 32-bit 1 by 32 is undefined.
            const std::uint32_t mask = to == 4 ? 0xffffffffu : (1u << (8 * to)) - 1;
            for (int k = 0; k < n; ++k) {
                EXPECT_EQ(value_at(buf, to, k), value_at(input, from, k) & mask) << from << "->" << to << " value " << k;
            }
        }
    }
    unsigned char pair[4] = {0xFF, 0x01, 0, 0};
    mpixel(2, 1, 2, pair);
    std::uint16_t widened[2];
    std::memcpy(widened, pair, 4);
    EXPECT_EQ(widened[0], 255);
    EXPECT_EQ(widened[1], 1);
    std::uint16_t narrow = 0x1234;
    mpixel(1, 2, 1, &narrow);
    EXPECT_EQ(*reinterpret_cast<unsigned char*>(&narrow), 0x34);
}

TEST(ByteOrder, TextWordsAndFields)
{
    EXPECT_EQ(static_cast<std::uint32_t>(lit("RAW")), text_word("RAW "));
    EXPECT_EQ(static_cast<std::uint32_t>(lit("BRIGHT")), text_word("BRIG"));
    EXPECT_EQ(clit(lit("TEMP")), "TEMP");
    std::int32_t words[2] = {};
    movcw("ABCDEFG", words);
    char text[5];
    movwc(words, text);
    EXPECT_EQ(std::string(text, 5), "ABCDE");

    struct CfjCase {
        std::int32_t n;
        const char* text;
    };
    // cfj writes twelve characters, zero-padded, with the minus sign in the first column; the most
    // negative 32-bit value is written in full.
    const CfjCase cfjs[] = {{0, "000000000000"}, {7, "000000000007"}, {-42, "-00000000042"}, {-5, "-00000000005"},
                            {2147483647, "002147483647"}, {-2147483647 - 1, "-02147483648"}};
    for (const CfjCase& c : cfjs) EXPECT_EQ(cfj(c.n), c.text) << c.n;

    std::int32_t first = 9;
    std::int32_t last = 9;
    // first and last are 1-based positions of the outer non-blank characters, and the result
    // counts the span between them: here 3 to 6 gives 4. An all-blank string gives 0, with first 0
    // and last -1.
    EXPECT_EQ(nchars("  AB C  ", first, last), 4);
    EXPECT_EQ(first, 3);
    EXPECT_EQ(last, 6);
    EXPECT_EQ(nchars("   ", first, last), 0);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, -1);
    EXPECT_EQ(nchars("", first, last), 0);

    struct DgCase {
        const char* text;
        std::int32_t r;
    };
    // Blanks around the text are ignored. Digits alone give 1, letters of either case alone give
    // -1 and a mix of letters and digits gives 0. Anything else gives -999: an inner blank, a
    // point, or an empty or blank string.
    const DgCase dgs[] = {{"  123  ", 1}, {"ABC", -1}, {"A1", 0}, {"1.5", -999}, {"   ", -999}, {"", -999},
                          {"ab Z", -999}, {"aZ", -1}};
    for (const DgCase& c : dgs) EXPECT_EQ(isdgch(c.text), c.r) << c.text;
}

}  // namespace HESK_TEST_FILE
