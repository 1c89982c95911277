// Text, buffer and memory utilities shared by the whole runtime.
//
// A field is a fixed-length text padded with blanks on the right (the by-reference
// side); its trimmed form drops the trailing blanks. Parameter errors are reported as
// debug lines with the module name "fs" and give ImMessages::kBadParameter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ImTextUtil {

// Fields and texts.
std::int32_t fslen(const char* field, const std::int32_t& len);  // trimmed length; 0 for len < 1
std::string fsalloc(const char* field, std::int32_t len);        // the trimmed field
void strtofs(char* field, std::string_view text, std::int32_t len);  // blank-padded copy, cut at len
// 0 copied, -1 cut (two debug lines), kBadParameter for a negative length or no field;
// an absent text counts as empty.
std::int32_t Imstrtofs(char* field, const char* text, std::int32_t len);
// Fills nfields fields of fieldlen characters from the texts in order and blanks the
// rest: 0, or minus the texts without a field plus the sum of the Imstrtofs results;
// kBadParameter for absent texts with a positive count or a copy that reports it.
std::int32_t Imarrtofs(const char* const* texts, std::int32_t ntexts, std::int32_t nfields, std::int32_t fieldlen,
                       char* fields);
// The n trimmed fields; none for no fields, n <= 0, a negative field length (reported)
// or no memory (reported).
std::optional<std::vector<std::string>> Imfstoarr(const char* fields, std::int32_t n, std::int32_t fieldlen);
void Imfreestrs(std::vector<std::string>& texts, std::int32_t n);
void Imfreearr(std::optional<std::vector<std::string>>& texts, std::int32_t n);
std::string stralloc(std::initializer_list<std::string_view> texts);
// Skips leading blanks; start = first non-blank, end = the next blank or the end;
// result = the token's length. An absent text counts as empty.
std::int32_t M0strtoken(const char* text, const char** start, const char** end);
void Imupcase(char* text);
void Imlocase(char* text);
void imupcase_(char* field, const std::int32_t& len);
void imlocase_(char* field, const std::int32_t& len);
// Case-blind comparison of at most n characters, stopping at the end of the first text.
int Imstrnicmp(const char* a, const char* b, std::size_t n);
int Imstricmp(const char* a, const char* b);

// Growable buffer: the data always ends with a zero byte after its length; the
// capacity is length + 1 rounded up to a multiple of 128 and only grows.
struct GrowBuffer {
    std::vector<char> data = std::vector<char>(128, '\0');  // size() is the capacity
    std::size_t length = 0;
};

std::optional<GrowBuffer> M0bufalloc();
void M0buffree(std::optional<GrowBuffer>& buffer);
std::size_t M0buflen(const GrowBuffer& buffer);
char* M0bufptr(GrowBuffer& buffer);
std::size_t M0bufcapacity(const GrowBuffer& buffer);
// Sets the length (zeros between the old and the new length): 0, or -1 for no memory.
int M0bufrealloc(GrowBuffer& buffer, std::size_t length);
// Replaces `removed` bytes at pos by `inserted` bytes of data (zeros when data is
// null): 0, or -1 for no memory or a range beyond the content.
int M0bufsplice(GrowBuffer& buffer, std::size_t pos, std::size_t removed, const void* data, std::size_t inserted);
int M0bufcat(GrowBuffer& buffer, const void* data, std::size_t count);
int M0bufcpy(GrowBuffer& buffer, const void* data, std::size_t count);

// Words and bytes.
void stc(const std::int32_t& value, void* buf, const std::int32_t& n);
void swbyt4(void* buf, const std::int32_t& n);
void zeros(void* buf, const std::int32_t& n);

// Memory routines of the C heap: 1 done, 0 no memory (the place unchanged).
int M0newMemory(void** place, std::size_t size);
int M0resizeMemory(void** place, std::size_t size);
void M0freeMemory(void** place);
char* M0fsMemory(const char* field, std::int32_t len);
char* M0strMemory(std::initializer_list<std::string_view> texts);
char* M0strdup(const char* text);  // writes a debug line with the length

// Environment and terminal.
// 0 with the value blank-padded into the field; -1 with a blank field when unset.
std::int32_t m0getenv(std::string_view name, std::span<char> value);
// Asks the question on standard output: 0 only for an answer starting N or n.
std::int32_t yes(const char* question);
void Imsleep(std::int32_t milliseconds);

}  // namespace ImTextUtil
