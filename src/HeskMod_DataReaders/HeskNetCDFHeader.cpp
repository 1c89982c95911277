#include "HeskMod_DataReaders/HeskNetCDFHeader.hpp"

#include <netcdf.h>

#include <filesystem>
#include <system_error>

#include <sys/stat.h>

#include <cstdio>
#include <memory>

namespace HeskNetCDFHeader {
namespace {

// List tags of the header.
constexpr std::uint64_t kAbsent = 0;
constexpr std::uint64_t kDimensionTag = 10;
constexpr std::uint64_t kVariableTag = 11;
constexpr std::uint64_t kAttributeTag = 12;

// Bytes of one value of an attribute type; 0 for a type the header's version lacks.
std::uint64_t type_size(std::uint64_t type, int version)
{
    switch (type) {
    case 1: case 2: return 1;   // byte, char
    case 3: return 2;           // short
    case 4: case 5: return 4;   // int, float
    case 6: return 8;           // double
    default: break;
    }
    if (version != 5) return 0;
    switch (type) {
    case 7: return 1;           // unsigned byte
    case 8: return 2;           // unsigned short
    case 9: return 4;           // unsigned int
    case 10: case 11: return 8; // 64-bit integers
    default: return 0;
    }
}

// The header's bytes from memory.
class MemorySource {
public:
    explicit MemorySource(std::span<const std::uint8_t> b) : bytes_(b) {}
    std::uint64_t left() const { return bytes_.size() - pos_; }
    bool read(std::uint8_t* out, std::size_t n)
    {
        if (n > left()) return false;
        for (std::size_t i = 0; i < n; ++i) out[i] = bytes_[pos_ + i];
        pos_ += n;
        return true;
    }
    bool skip(std::uint64_t n)
    {
        if (n > left()) return false;
        pos_ += static_cast<std::size_t>(n);
        return true;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

// The header's bytes read from the file as the walk needs them.
class FileSource {
public:
    FileSource(std::FILE* f, std::uint64_t size) : f_(f), size_(size) {}
    std::uint64_t left() const { return size_ - pos_; }
    bool read(std::uint8_t* out, std::size_t n)
    {
        if (n > left() || std::fread(out, 1, n, f_) != n) return false;
        pos_ += n;
        return true;
    }
    bool skip(std::uint64_t n)
    {
        if (n > left() || ::fseeko(f_, static_cast<off_t>(n), SEEK_CUR) != 0) return false;
        pos_ += n;
        return true;
    }

private:
    std::FILE* f_;
    std::uint64_t size_;
    std::uint64_t pos_ = 0;
};

// Walks a classic header after its magic; the first fault ends the walk.
template <class Source>
class Walker {
public:
    Walker(Source& s, const std::string& name, int version)
        : s_(s), name_(name), version_(version), width_(version == 5 ? 8 : 4), offset_width_(version == 1 ? 4 : 8)
    {
    }

    std::string walk()
    {
        std::uint64_t v = 0;
        if (!number(v, width_, "record count")) return fault_;
        // Dimensions: a name and a length each.
        std::uint64_t n = 0;
        if (!list_head(kDimensionTag, "dimension", 2 * width_, n)) return fault_;
        for (std::uint64_t i = 1; i <= n; ++i) {
            const std::string what = "dimension " + std::to_string(i);
            if (!name(what) || !number(v, width_, "length of " + what)) return fault_;
        }
        if (!attributes("global ")) return fault_;
        // Variables: a name, the dimension ids, the attributes, the type, the size and
        // the offset each.
        const std::uint64_t smallest_variable = width_ + width_ + (4 + width_) + 4 + width_ + offset_width_;
        if (!list_head(kVariableTag, "variable", smallest_variable, n)) return fault_;
        for (std::uint64_t i = 1; i <= n; ++i) {
            const std::string what = "variable " + std::to_string(i);
            std::uint64_t ndims = 0;
            if (!name(what) || !count(ndims, width_, "dimension count of " + what) ||
                !skip(ndims * width_, "dimension ids of " + what) || !attributes("", " of " + what) ||
                !type(v, what) || !number(v, width_, "size of " + what) || !number(v, offset_width_, "offset of " + what))
                return fault_;
        }
        return {};
    }

private:
    bool fail(const std::string& what)
    {
        fault_ = "netCDF header of " + name_ + ": " + what;
        return false;
    }
    bool beyond(const std::string& what) { return fail("the " + what + " lies beyond the end of the file"); }

    bool number(std::uint64_t& v, unsigned width, const std::string& what)
    {
        std::uint8_t b[8] = {};
        if (!s_.read(b, width)) return beyond(what);
        v = 0;
        for (unsigned k = 0; k < width; ++k) v = (v << 8) | b[k];
        return true;
    }
    // A count (or length) of items of at least Smallest bytes each, all of which must fit
    // the bytes that follow.
    bool fits(std::uint64_t n, std::uint64_t smallest, const std::string& what)
    {
        if (n > s_.left() / smallest)
            return fail("the " + what + " " + std::to_string(n) + " needs more than the " + std::to_string(s_.left()) +
                        " bytes that follow");
        return true;
    }
    bool count(std::uint64_t& n, std::uint64_t smallest, const std::string& what)
    {
        return number(n, width_, what) && fits(n, smallest, what);
    }
    // Bytes padded to whole 4-byte words (no more than are left: checked before).
    bool skip(std::uint64_t bytes, const std::string& what)
    {
        const std::uint64_t padded = bytes + (4 - bytes % 4) % 4;
        if (padded > s_.left() || !s_.skip(padded)) return beyond(what);
        return true;
    }
    bool name(const std::string& what)
    {
        std::uint64_t length = 0;
        return count(length, 1, "name length of " + what) && skip(length, "name of " + what);
    }
    bool type(std::uint64_t& t, const std::string& what)
    {
        if (!number(t, 4, "type of " + what)) return false;
        if (type_size(t, version_) == 0)
            return fail("the type of " + what + " is " + std::to_string(t) + ", no type of this format");
        return true;
    }
    // A list's tag and count: the tag names the list, or both are 0 (no list). Of is
    // what the list belongs to in messages (" of variable 2"), if anything.
    bool list_head(std::uint64_t tag, const std::string& item, std::uint64_t smallest, std::uint64_t& n,
                   const std::string& of = {})
    {
        std::uint64_t t = 0;
        if (!number(t, 4, item + " list" + of)) return false;
        if (!count(n, smallest, item + " count" + of)) return false;
        if (t == kAbsent && n == 0) return true;
        if (t != tag) return fail("the " + item + " list" + of + " has the tag " + std::to_string(t));
        return true;
    }
    // An attribute list: Prefix ("global ") before, Suffix (" of variable 2") after the
    // attribute's name in messages.
    bool attributes(const std::string& prefix, const std::string& suffix = {})
    {
        std::uint64_t n = 0;
        if (!list_head(kAttributeTag, prefix + "attribute", width_ + 4 + width_, n, suffix)) return false;
        for (std::uint64_t i = 1; i <= n; ++i) {
            const std::string what = prefix + "attribute " + std::to_string(i) + suffix;
            std::uint64_t t = 0, values = 0;
            if (!name(what) || !type(t, what) || !number(values, width_, "value count of " + what)) return false;
            const std::uint64_t size = type_size(t, version_);
            if (!fits(values, size, "value count of " + what) || !skip(values * size, "values of " + what))
                return false;
        }
        return true;
    }

    Source& s_;
    const std::string& name_;
    int version_;
    unsigned width_;
    unsigned offset_width_;
    std::string fault_;
};

// The version of a classic header's magic, or 0.
int classic_version(const std::uint8_t m[4])
{
    if (m[0] != 'C' || m[1] != 'D' || m[2] != 'F') return 0;
    return m[3] == 1 || m[3] == 2 || m[3] == 5 ? m[3] : 0;
}

}  // namespace

std::string header_fault(std::span<const std::uint8_t> Bytes, const std::string& Name)
{
    if (Bytes.size() < 4) return {};
    const int version = classic_version(Bytes.data());
    if (version == 0) return {};
    MemorySource s(Bytes.subspan(4));
    return Walker<MemorySource>(s, Name, version).walk();
}

std::string file_header_fault(const std::string& Path)
{
    struct stat st {};
    if (::stat(Path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(Path.c_str(), "rb"), &std::fclose);
    if (!f) return {};
    std::uint8_t magic[4] = {};
    if (st.st_size < 4 || std::fread(magic, 1, 4, f.get()) != 4) return {};
    const int version = classic_version(magic);
    if (version == 0) return {};
    FileSource s(f.get(), static_cast<std::uint64_t>(st.st_size) - 4);
    return Walker<FileSource>(s, Path, version).walk();
}

std::optional<std::uintmax_t> classic_file_short_of(int Ncid, const std::string& Path, std::uintmax_t Bytes)
{
    int format = 0;
    if (nc_inq_format(Ncid, &format) != NC_NOERR || format == NC_FORMAT_NETCDF4 ||
        format == NC_FORMAT_NETCDF4_CLASSIC)
        return std::nullopt;
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(Path, ec);
    if (ec || size >= Bytes) return std::nullopt;
    return size;
}

}  // namespace HeskNetCDFHeader
