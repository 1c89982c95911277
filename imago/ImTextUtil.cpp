/*
 * Converts between blank-padded fixed-length fields and ordinary texts, changes letter case, keeps
 * a growable zero-terminated byte buffer, and wraps the C heap, the environment, a yes/no prompt
 * and sleeping. Field copies go through strtofs: Imstrtofs checks its arguments and reports a cut,
 * and Imarrtofs calls Imstrtofs once per field. Every buffer edit that moves bytes runs through
 * M0bufsplice, which grows storage with reserve in 128-byte steps and keeps a zero byte just after
 * the content. The char* results of M0fsMemory, M0strMemory and M0strdup come from M0newMemory
 * through heap_copy, so they belong to the C heap.
 */
#include "imago/ImTextUtil.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ctime>
#include <iostream>
#include <new>

#include "common/HeskUnits.hpp"
#include "imago/ImMessages.hpp"

namespace ImTextUtil {

namespace {

constexpr std::string_view kModule = "fs";
constexpr std::size_t kBufferBlock = 128;
constexpr int kQuotedMax = 157;

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Rounds length plus its terminator up to a whole block: length 127 gives 128, while length 128
// needs 129 bytes and gives 256.
std::size_t capacity_for(std::size_t length) { return ((length + 1 + kBufferBlock - 1) / kBufferBlock) * kBufferBlock; }

// Only grows the storage; it returns false when the allocation throws, and the caller then leaves
// the length as it was.
bool reserve(GrowBuffer& b, std::size_t length)
{
    const std::size_t need = capacity_for(length);
    if (need <= b.data.size()) return true;
    try {
        b.data.resize(need, '\0');
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Gives a zero-terminated malloc copy of the text, or null when no memory is left; M0freeMemory
// releases it.
char* heap_copy(std::string_view text)
{
    void* p = nullptr;
    if (M0newMemory(&p, text.size() + 1) == 0) return nullptr;
    char* c = static_cast<char*>(p);
    if (!text.empty()) std::memcpy(c, text.data(), text.size());
    c[text.size()] = '\0';
    return c;
}

}  // namespace

// Drops only trailing blanks: "AB  " with len 4 gives 2, and an all-blank field gives 0.
std::int32_t fslen(const char* field, const std::int32_t& len)
{
    if (len < 1 || field == nullptr) return 0;
    std::int32_t n = len;
    while (n > 0 && field[n - 1] == ' ') --n;
    return n;
}

std::string fsalloc(const char* field, std::int32_t len) { return std::string(field, static_cast<std::size_t>(fslen(field, len))); }

// Copies at most len characters and blank-fills the rest, so "ABC" into len 5 gives "ABC  "; no
// zero byte is written after the field.
void strtofs(char* field, std::string_view text, std::int32_t len)
{
    if (len < 1) return;
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(len));
    if (n > 0) std::memcpy(field, text.data(), n);
    std::memset(field + n, ' ', static_cast<std::size_t>(len) - n);
}

std::int32_t Imstrtofs(char* field, const char* text, std::int32_t len)
{
    if (len < 0) {
        return ImMessages::report_parameter(kModule,
                                            "invalid size for destination char array, siz_mem=" + std::to_string(len));
    }
    if (field == nullptr) {
        return ImMessages::report_parameter(kModule, std::string("missing char *value - can't copy str = ") +
                                                         (text != nullptr ? text : "(null)"));
    }
    const std::string_view t = text != nullptr ? std::string_view(text) : std::string_view{};
    strtofs(field, t, len);
    // A text exactly len characters long fills the field with no padding and still counts as
    // copied.
    if (t.size() <= static_cast<std::size_t>(len)) return 0;
    ImMessages::Imdprintf("(%.38s): String of length %d truncated to character*%d:\n", "fs",
                          static_cast<int>(t.size()), len);
    // The echoed text is capped at kQuotedMax characters so a long value yields one bounded debug
    // line.
    ImMessages::Imdprintf("\"%.*s\"\n", static_cast<int>(std::min<std::size_t>(t.size(), kQuotedMax)), t.data());
    return -1;
}

std::int32_t Imarrtofs(const char* const* texts, std::int32_t ntexts, std::int32_t nfields, std::int32_t fieldlen,
                       char* fields)
{
    if (texts == nullptr && ntexts > 0) {
        return ImMessages::report_parameter(kModule, "missing char **strs - can't copy " + std::to_string(ntexts) +
                                                         " strings");
    }
    std::int32_t result = 0;
    // A negative count on either side gives zero copies; only the shorter of the two lists is
    // copied.
    const std::int32_t copied = std::max(0, std::min(ntexts, nfields));
    for (std::int32_t i = 0; i < copied; ++i) {
        // A negative fieldlen gives a stride of 0, and Imstrtofs then reports kBadParameter on the
        // first copy.
        const std::int32_t r =
            Imstrtofs(fields + static_cast<std::ptrdiff_t>(i) * std::max(fieldlen, 0), texts[i], fieldlen);
        // Stops at the first parameter error, so fields before it are already written and the
        // later ones are untouched.
        if (r == ImMessages::kBadParameter) return r;
        result += r;
    }
    for (std::int32_t i = copied; i < nfields && fieldlen > 0; ++i) {
        std::memset(fields + static_cast<std::ptrdiff_t>(i) * fieldlen, ' ', static_cast<std::size_t>(fieldlen));
    }
    // Each text without a field counts -1: five texts into three fields, all fitting, gives -2.
    if (ntexts > copied) result -= ntexts - copied;
    return result;
}

std::optional<std::vector<std::string>> Imfstoarr(const char* fields, std::int32_t n, std::int32_t fieldlen)
{
    // These two cases give no value and no report.
    if (fields == nullptr || n <= 0) return std::nullopt;
    if (fieldlen < 0) {
        ImMessages::report_parameter(kModule, "invalid size for char*(*) array, el_size=" + std::to_string(fieldlen));
        return std::nullopt;
    }
    try {
        std::vector<std::string> texts;
        texts.reserve(static_cast<std::size_t>(n));
        for (std::int32_t i = 0; i < n; ++i) {
            // A fieldlen of 0 yields n empty strings.
            texts.push_back(fsalloc(fields + static_cast<std::ptrdiff_t>(i) * fieldlen, fieldlen));
        }
        return texts;
    } catch (const std::bad_alloc&) {
        ImMessages::report_memory(kModule, "malloc", "Failed malloc for " + std::to_string(n) + " strings");
        return std::nullopt;
    }
}

void Imfreestrs(std::vector<std::string>& texts, std::int32_t n)
{
    // Only the first n entries are emptied, never more than the vector holds; the vector keeps its
    // size.
    const std::size_t count = std::min(texts.size(), static_cast<std::size_t>(std::max(n, 0)));
    // Swapping with an empty string releases each string's storage, which clear() alone may keep.
    for (std::size_t i = 0; i < count; ++i) std::string().swap(texts[i]);
}

void Imfreearr(std::optional<std::vector<std::string>>& texts, std::int32_t n)
{
    if (texts) Imfreestrs(*texts, n);
    texts.reset();
}

std::string stralloc(std::initializer_list<std::string_view> texts)
{
    std::string out;
    for (std::string_view t : texts) out += t;
    return out;
}

// Only the space character counts as a blank, so tabs belong to the token: "  ab cd" gives start
// at 'a', end at the blank after 'b', and 2. An empty text gives 0 with both pointers at its
// terminator.
std::int32_t M0strtoken(const char* text, const char** start, const char** end)
{
    const char* p = text != nullptr ? text : "";
    while (*p == ' ') ++p;
    const char* q = p;
    while (*q != '\0' && *q != ' ') ++q;
    if (start != nullptr) *start = p;
    if (end != nullptr) *end = q;
    return static_cast<std::int32_t>(q - p);
}

void Imupcase(char* text)
{
    for (; text != nullptr && *text != '\0'; ++text) *text = upper(*text);
}

void Imlocase(char* text)
{
    for (; text != nullptr && *text != '\0'; ++text) *text = lower(*text);
}

// Changes exactly len characters, zero bytes included; len of 0 or less changes nothing.
void imupcase_(char* field, const std::int32_t& len)
{
    for (std::int32_t i = 0; i < len; ++i) field[i] = upper(field[i]);
}

void imlocase_(char* field, const std::int32_t& len)
{
    for (std::int32_t i = 0; i < len; ++i) field[i] = lower(field[i]);
}

// Folds only ASCII letters and returns the difference of the folded bytes, so "abc" against "ABD"
// gives 'c' minus 'd'. The loop ends early only when both texts end together.
int Imstrnicmp(const char* a, const char* b, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        const int ca = static_cast<unsigned char>(lower(a[i]));
        const int cb = static_cast<unsigned char>(lower(b[i]));
        if (ca != cb) return ca - cb;
        if (ca == 0) break;
    }
    return 0;
}

// With the largest size_t as the count, only the terminating zero ends the comparison.
int Imstricmp(const char* a, const char* b) { return Imstrnicmp(a, b, static_cast<std::size_t>(-1)); }

std::optional<GrowBuffer> M0bufalloc()
{
    try {
        return GrowBuffer{};
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

void M0buffree(std::optional<GrowBuffer>& buffer) { buffer.reset(); }

std::size_t M0buflen(const GrowBuffer& buffer) { return buffer.length; }

char* M0bufptr(GrowBuffer& buffer) { return buffer.data.data(); }

std::size_t M0bufcapacity(const GrowBuffer& buffer) { return buffer.data.size(); }

// A smaller length keeps the capacity and just moves the terminator; a larger one zero-fills the
// new bytes.
int M0bufrealloc(GrowBuffer& buffer, std::size_t length)
{
    if (!reserve(buffer, length)) return -1;
    if (length > buffer.length) std::memset(buffer.data.data() + buffer.length, 0, length - buffer.length);
    buffer.length = length;
    // The capacity is at least length + 1, so the terminator always fits.
    buffer.data[length] = '\0';
    return 0;
}

int M0bufsplice(GrowBuffer& buffer, std::size_t pos, std::size_t removed, const void* data, std::size_t inserted)
{
    // The range check subtracts instead of adding so that a huge removed count cannot wrap around.
    if (pos > buffer.length || removed > buffer.length - pos) return -1;
    // With length 10, pos 2, removed 3 and inserted 5, the 5 tail bytes move from offset 5 to
    // offset 7 and the new length is 12.
    const std::size_t tail = buffer.length - pos - removed;
    const std::size_t length = buffer.length - removed + inserted;
    // Data taken from the buffer itself is copied out first: growing the buffer frees
    // its storage, and moving the tail overwrites what lies behind the splice point.
    std::vector<char> own;
    if (data != nullptr && inserted > 0) {
        const auto* from = static_cast<const char*>(data);
        const char* begin = buffer.data.data();
        const std::less<const char*> before;
        // std::less gives a total order even for pointers into different objects, and the test
        // spans the whole capacity, not only the content.
        if (!before(from, begin) && before(from, begin + buffer.data.size())) {
            try {
                own.assign(from, from + inserted);
            } catch (const std::bad_alloc&) {
                return -1;
            }
            data = own.data();
        }
    }
    if (!reserve(buffer, length)) return -1;
    char* d = buffer.data.data();
    // Source and destination can overlap, which memmove permits and memcpy does not.
    std::memmove(d + pos + inserted, d + pos + removed, tail);
    if (data != nullptr) {
        std::memcpy(d + pos, data, inserted);
    } else {
        std::memset(d + pos, 0, inserted);
    }
    buffer.length = length;
    d[length] = '\0';
    return 0;
}

// Splicing at the end with nothing removed appends.
int M0bufcat(GrowBuffer& buffer, const void* data, std::size_t count)
{
    return M0bufsplice(buffer, buffer.length, 0, data, count);
}

int M0bufcpy(GrowBuffer& buffer, const void* data, std::size_t count)
{
    // Removing the whole content at offset 0 replaces it.
    return M0bufsplice(buffer, 0, buffer.length, data, count);
}

void stc(const std::int32_t& value, void* buf, const std::int32_t& n)
{
    // Stores only the low byte of value, at byte offset n.
    static_cast<unsigned char*>(buf)[n] = static_cast<unsigned char>(value & 0xff);
}

// Reverses the byte order of each of n 4-byte words: 01 02 03 04 becomes 04 03 02 01.
void swbyt4(void* buf, const std::int32_t& n)
{
    unsigned char* b = static_cast<unsigned char*>(buf);
    for (std::int32_t i = 0; i < n; ++i) {
        std::swap(b[4 * i], b[4 * i + 3]);
        std::swap(b[4 * i + 1], b[4 * i + 2]);
    }
}

void zeros(void* buf, const std::int32_t& n)
{
    if (n >= 1) std::memset(buf, 0, static_cast<std::size_t>(n));
}

int M0newMemory(void** place, std::size_t size)
{
    // A zero size asks for one byte, so a success always yields a pointer that can be freed or
    // resized.
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) return 0;
    *place = p;
    return 1;
}

int M0resizeMemory(void** place, std::size_t size)
{
    // When realloc fails the old block stays valid and the place keeps pointing to it.
    void* p = std::realloc(*place, size == 0 ? 1 : size);
    if (p == nullptr) return 0;
    *place = p;
    return 1;
}

void M0freeMemory(void** place)
{
    std::free(*place);
    *place = nullptr;
}

char* M0fsMemory(const char* field, std::int32_t len) { return heap_copy(fsalloc(field, len)); }

char* M0strMemory(std::initializer_list<std::string_view> texts) { return heap_copy(stralloc(texts)); }

char* M0strdup(const char* text)
{
    // An absent text is copied as an empty string.
    const std::string_view t = text != nullptr ? std::string_view(text) : std::string_view{};
    ImMessages::Imdprintf("M0strdup(): strlen(szOld) = %d\n", static_cast<int>(t.size()));
    return heap_copy(t);
}

std::int32_t m0getenv(std::string_view name, std::span<char> value)
{
    const auto len = static_cast<std::int32_t>(value.size());
    // Trailing blanks of the name are dropped before the lookup: "HOME  " looks up HOME.
    const std::string key(name.substr(0, static_cast<std::size_t>(fslen(name.data(), static_cast<std::int32_t>(name.size())))));
    const char* v = std::getenv(key.c_str());
    if (v == nullptr) {
        strtofs(value.data(), {}, len);
        return -1;
    }
    // The return value of Imstrtofs is not used, so a value cut to fit the field still gives 0,
    // along with the debug lines.
    Imstrtofs(value.data(), v, len);
    return 0;
}

std::int32_t yes(const char* question)
{
    std::ostream& out = hesk::units::stream(hesk::units::kStdout);
    out << (question != nullptr ? question : "") << " (Y/n):";
    out.flush();
    std::string answer;
    // End of input or a read error counts as yes.
    if (!std::getline(std::cin, answer)) return 1;
    // An empty line or any answer not starting with N or n gives 1.
    return (!answer.empty() && (answer[0] == 'N' || answer[0] == 'n')) ? 0 : 1;
}

void Imsleep(std::int32_t milliseconds)
{
    if (milliseconds < 1) return;
    // The count splits into whole seconds and nanoseconds: 2500 gives 2 s and 500000000 ns.
    struct timespec t {
        milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L
    };
    // When a signal interrupts the sleep, nanosleep writes the time still left into t, so the loop
    // waits only for the remainder; any other error ends the wait.
    while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

}  // namespace ImTextUtil
