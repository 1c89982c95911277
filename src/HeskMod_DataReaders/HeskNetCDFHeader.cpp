#include "HeskMod_DataReaders/HeskNetCDFHeader.hpp"

#include <netcdf.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/HeskAppendOpen.hpp"
#include "common/HeskInputOpen.hpp"
#include "common/HeskLogLine.hpp"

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

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b)
{
    std::uint64_t r = 0;
    return __builtin_add_overflow(a, b, &r) ? ~std::uint64_t{0} : r;
}
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b)
{
    std::uint64_t r = 0;
    return __builtin_mul_overflow(a, b, &r) ? ~std::uint64_t{0} : r;
}

// Where a variable's values lie, as the header states it.
struct Variable {
    bool found = false;
    bool known = true;        // every dimension id names a dimension
    bool record = false;      // along the record dimension
    std::uint64_t values = 1; // values of one record (all of them for a fixed-size variable)
    std::uint64_t bytes = 0;  // their bytes, unpadded
    std::uint64_t begin = 0;  // offset of its first value
};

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
    // Wanted: the variables whose values are placed by end_of (none: the header is only
    // checked). Only the dimensions' lengths and the wanted variables are kept.
    Walker(Source& s, const std::string& name, int version, std::span<const std::string_view> wanted = {})
        : s_(s), name_(name), version_(version), width_(version == 5 ? 8 : 4), offset_width_(version == 1 ? 4 : 8),
          wanted_(wanted), found_(wanted.size())
    {
    }

    std::string walk()
    {
        std::uint64_t v = 0;
        if (!number(records_, width_, "record count")) return fault_;
        // Dimensions: a name and a length each.
        std::uint64_t n = 0;
        if (!list_head(kDimensionTag, "dimension", 2 * width_, n)) return fault_;
        for (std::uint64_t i = 1; i <= n; ++i) {
            const std::string what = "dimension " + std::to_string(i);
            if (!name(what) || !number(v, width_, "length of " + what)) return fault_;
            if (!wanted_.empty()) dimensions_.push_back(v);
        }
        if (!attributes("global ")) return fault_;
        // Variables: a name, the dimension ids, the attributes, the type, the size and
        // the offset each.
        const std::uint64_t smallest_variable = width_ + width_ + (4 + width_) + 4 + width_ + offset_width_;
        if (!list_head(kVariableTag, "variable", smallest_variable, n)) return fault_;
        for (std::uint64_t i = 1; i <= n; ++i) {
            const std::string what = "variable " + std::to_string(i);
            std::uint64_t ndims = 0;
            std::string var_name;
            if (!name(what, wanted_.empty() ? nullptr : &var_name) ||
                !count(ndims, width_, "dimension count of " + what))
                return fault_;
            Variable var;
            if (wanted_.empty() && !skip(ndims * width_, "dimension ids of " + what)) return fault_;
            for (std::uint64_t k = 0; k < ndims && !wanted_.empty(); ++k) {
                if (!number(v, width_, "dimension ids of " + what)) return fault_;
                if (v >= dimensions_.size()) {
                    var.known = false;
                } else if (k == 0 && dimensions_[v] == 0) {
                    var.record = true;
                } else {
                    var.values = saturating_mul(var.values, dimensions_[v]);
                }
            }
            std::uint64_t t = 0;
            if (!attributes("", " of " + what) || !type(t, what) || !number(v, width_, "size of " + what) ||
                !number(var.begin, offset_width_, "offset of " + what))
                return fault_;
            if (wanted_.empty()) continue;
            var.bytes = saturating_mul(var.values, type_size(t, version_));
            if (var.record && var.known) record_bytes_ = saturating_add(record_bytes_, var.bytes);
            // The first variable of a wanted name is the one kept.
            for (std::size_t w = 0; w < wanted_.size(); ++w) {
                if (found_[w].found || wanted_[w] != var_name) continue;
                found_[w] = var;
                found_[w].found = true;
            }
        }
        return {};
    }

    // Where the values of wanted variable W end: the offset past its last value (in its
    // last record for a record variable), at least; 0 when the header holds no such
    // variable or leaves the end unknown (a dimension id out of range, a streamed record
    // count), which the library then judges. Sizes are taken unpadded, so the end is
    // never placed beyond the one the format gives; a sum or product past 2^64 gives
    // the largest value.
    std::uint64_t end_of(std::size_t w) const
    {
        const Variable& var = found_[w];
        if (!var.found || !var.known) return 0;
        if (!var.record) return saturating_add(var.begin, var.bytes);
        if (records_ == 0 || records_ == (version_ == 5 ? ~std::uint64_t{0} : 0xffffffffu)) return 0;
        // Every record holds one record's values of every record variable.
        return saturating_add(saturating_add(var.begin, var.bytes), saturating_mul(records_ - 1, record_bytes_));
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
    // Read is how many of them were read already.
    bool skip(std::uint64_t bytes, const std::string& what, std::uint64_t read = 0)
    {
        const std::uint64_t padded = bytes + (4 - bytes % 4) % 4 - read;
        if (padded > s_.left() || !s_.skip(padded)) return beyond(what);
        return true;
    }
    // A name; kept in Keep when asked for and no longer than the library's names.
    bool name(const std::string& what, std::string* keep = nullptr)
    {
        std::uint64_t length = 0;
        if (!count(length, 1, "name length of " + what)) return false;
        if (keep == nullptr || length > NC_MAX_NAME) return skip(length, "name of " + what);
        keep->resize(static_cast<std::size_t>(length));
        if (!s_.read(reinterpret_cast<std::uint8_t*>(keep->data()), keep->size())) return beyond("name of " + what);
        return skip(length, "name of " + what, length);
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
    std::span<const std::string_view> wanted_;
    std::vector<Variable> found_;           // of each wanted variable
    std::uint64_t records_ = 0;
    std::vector<std::uint64_t> dimensions_;  // lengths, 0 for the record dimension (kept when wanted)
    std::uint64_t record_bytes_ = 0;        // one record of every record variable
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

namespace {

// Hands CHECK the header and data (after the magic bytes) of the classic file open on fd,
// the format's version and the file's size, read from the file's start whatever the
// descriptor's offset; empty for any other file, or one that cannot be read (left to the
// library).
template <class Check>
std::string check_classic_fd(int fd, Check&& check)
{
    // A descriptor of its own for the stream, which closes it; it shares the offset, which
    // is set to the start here.
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return {};
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(::fdopen(own, "rb"), &std::fclose);
    if (!f) {
        ::close(own);
        return {};
    }
    struct stat st {};
    if (::fstat(own, &st) != 0 || ::fseeko(f.get(), 0, SEEK_SET) != 0) return {};
    std::uint8_t magic[4] = {};
    if (st.st_size < 4 || std::fread(magic, 1, 4, f.get()) != 4) return {};
    const int version = classic_version(magic);
    if (version == 0) return {};
    FileSource s(f.get(), static_cast<std::uint64_t>(st.st_size) - 4);
    return check(s, version, static_cast<std::uint64_t>(st.st_size));
}

// The same for the regular file at Path, opened as an input (without waiting, so that a
// FIFO put at the name never holds the check); empty where it cannot be opened.
template <class Check>
std::string check_classic_file(const std::string& Path, Check&& check)
{
    std::string why;
    const hesk::bin::OwnedFd fd(hesk::bin::open_input(Path, why));
    if (fd.get() < 0) return {};
    return check_classic_fd(fd.get(), std::forward<Check>(check));
}

}  // namespace

std::string file_header_fault(const std::string& Path)
{
    return check_classic_file(Path, [&](FileSource& s, int version, std::uint64_t) {
        return Walker<FileSource>(s, Path, version).walk();
    });
}

std::string fd_header_fault(int Fd, const std::string& Name)
{
    return check_classic_fd(Fd, [&](FileSource& s, int version, std::uint64_t) {
        return Walker<FileSource>(s, Name, version).walk();
    });
}

namespace {

// The data fault of a walked header, naming the file Name of Size bytes.
template <class Source>
std::string data_fault_of(Walker<Source>& w, const std::string& Name, std::uint64_t Size,
                          std::span<const std::string_view> Variables)
{
    if (!w.walk().empty()) return {};  // the header check reports it
    for (std::size_t v = 0; v < Variables.size(); ++v) {
        const std::uint64_t end = w.end_of(v);
        if (end > Size)
            return Name + ": the values of variable " + std::string(Variables[v]) + " end at byte " +
                   std::to_string(end) + ", past the end of the file of " + std::to_string(Size) + " bytes";
    }
    return {};
}

}  // namespace

std::string data_fault(std::span<const std::uint8_t> Bytes, const std::string& Name,
                       std::span<const std::string_view> Variables)
{
    if (Bytes.size() < 4) return {};
    const int version = classic_version(Bytes.data());
    if (version == 0) return {};
    MemorySource s(Bytes.subspan(4));
    Walker<MemorySource> w(s, Name, version, Variables);
    return data_fault_of(w, Name, Bytes.size(), Variables);
}

std::string file_data_fault(const std::string& Path, std::span<const std::string_view> Variables)
{
    return check_classic_file(Path, [&](FileSource& s, int version, std::uint64_t size) {
        Walker<FileSource> w(s, Path, version, Variables);
        return data_fault_of(w, Path, size, Variables);
    });
}

std::string fd_data_fault(int Fd, const std::string& Name, std::span<const std::string_view> Variables)
{
    return check_classic_fd(Fd, [&](FileSource& s, int version, std::uint64_t size) {
        Walker<FileSource> w(s, Name, version, Variables);
        return data_fault_of(w, Name, size, Variables);
    });
}

namespace {

// Calls F with the library's default fill value of the number type Type, in the C type
// of its values; false (F not called) for a type of no numbers.
template <class F>
bool visit_number_type(nc_type Type, F&& f)
{
    switch (Type) {
    case NC_BYTE: f(static_cast<signed char>(NC_FILL_BYTE)); return true;
    case NC_UBYTE: f(static_cast<unsigned char>(NC_FILL_UBYTE)); return true;
    case NC_SHORT: f(static_cast<short>(NC_FILL_SHORT)); return true;
    case NC_USHORT: f(static_cast<unsigned short>(NC_FILL_USHORT)); return true;
    case NC_INT: f(static_cast<int>(NC_FILL_INT)); return true;
    case NC_UINT: f(static_cast<unsigned int>(NC_FILL_UINT)); return true;
    case NC_INT64: f(static_cast<long long>(NC_FILL_INT64)); return true;
    case NC_UINT64: f(static_cast<unsigned long long>(NC_FILL_UINT64)); return true;
    case NC_FLOAT: f(static_cast<float>(NC_FILL_FLOAT)); return true;
    case NC_DOUBLE: f(static_cast<double>(NC_FILL_DOUBLE)); return true;
    default: return false;
    }
}

// The fill value of the variable of number type Type, whose values are of the C type V:
// its _FillValue when it has one of its own type, else the library's default fill for
// the type (also for a variable stored without fill, for which the library states no
// fill value). The library's status of reading the attribute.
template <class V>
int stored_fill(int ncid, int varid, nc_type type, V default_fill, V& fill)
{
    fill = default_fill;
    nc_type att_type = NC_NAT;
    std::size_t att_len = 0;
    if (nc_inq_att(ncid, varid, "_FillValue", &att_type, &att_len) == NC_NOERR && att_type == type && att_len == 1)
        return nc_get_att(ncid, varid, "_FillValue", &fill);
    return NC_NOERR;
}

// A value v of a number type converted to T into out as the library converts what it
// reads: false, and out left as it was, where T cannot hold it. An integer must lie
// within T's range; so must a real read as an integer, before it is truncated (127.5
// does not fit a signed char, as the library judges), which no NaN does (the library
// passes a NaN on as an undefined integer); a double read as a float must be NaN or lie
// within the float range, so no infinity; every number read as a double, and every
// integer or float read as a float, fits.
template <class T, class V>
bool convert(V v, T& out)
{
    if constexpr (std::is_floating_point_v<T>) {
        if constexpr (std::is_floating_point_v<V> && sizeof(V) > sizeof(T))
            if (v > static_cast<V>(std::numeric_limits<T>::max()) || v < static_cast<V>(std::numeric_limits<T>::lowest()))
                return false;
    } else if constexpr (std::is_floating_point_v<V>) {
        // Bounds in double, which holds every integer of up to 32 bits exactly.
        static_assert(sizeof(T) <= 4);
        const double d = static_cast<double>(v);
        if (!(d >= static_cast<double>(std::numeric_limits<T>::lowest()) &&
              d <= static_cast<double>(std::numeric_limits<T>::max())))
            return false;
    } else if (!std::in_range<T>(v)) {
        return false;
    }
    out = static_cast<T>(v);
    return true;
}

// The fill value of a variable converted to T as the library converts what it reads:
// nothing when the variable's type is no number type, or when its fill lies outside T
// (the library refuses to read such a value into T, so no read can hold it).
template <class T>
std::optional<T> fill_as(int ncid, int varid)
{
    nc_type type = NC_NAT;
    if (nc_inq_vartype(ncid, varid, &type) != NC_NOERR) return std::nullopt;
    std::optional<T> fill;
    visit_number_type(type, [&](auto default_fill) {
        decltype(default_fill) v{};
        T t{};
        if (stored_fill(ncid, varid, type, default_fill, v) == NC_NOERR && convert(v, t)) fill = t;
    });
    return fill;
}

// The library's typed read into T: of the part Start and Count select, or of the whole
// variable when Start is null.
template <class T>
int typed_read(int ncid, int varid, const std::size_t* start, const std::size_t* count, T* out)
{
    if constexpr (std::is_same_v<T, signed char>)
        return start ? nc_get_vara_schar(ncid, varid, start, count, out) : nc_get_var_schar(ncid, varid, out);
    else if constexpr (std::is_same_v<T, std::int16_t>)
        return start ? nc_get_vara_short(ncid, varid, start, count, out) : nc_get_var_short(ncid, varid, out);
    else if constexpr (std::is_same_v<T, std::int32_t>)
        return start ? nc_get_vara_int(ncid, varid, start, count, out) : nc_get_var_int(ncid, varid, out);
    else if constexpr (std::is_same_v<T, float>)
        return start ? nc_get_vara_float(ncid, varid, start, count, out) : nc_get_var_float(ncid, varid, out);
    else
        return start ? nc_get_vara_double(ncid, varid, start, count, out) : nc_get_var_double(ncid, varid, out);
}

// The number of values the read selects: the product of Count, or of the variable's
// dimension lengths when Count is null (1 for a scalar). The library's status; NC_EEDGE
// when the product overflows.
int values_selected(int ncid, int varid, const std::size_t* count, std::size_t& n)
{
    int ndims = 0;
    int dims[NC_MAX_VAR_DIMS] = {};
    int st = nc_inq_varndims(ncid, varid, &ndims);
    if (st == NC_NOERR && !count) st = nc_inq_vardimid(ncid, varid, dims);
    n = 1;
    for (int k = 0; st == NC_NOERR && k < ndims; ++k) {
        std::size_t len = 0;
        if (count) len = count[k];
        else st = nc_inq_dimlen(ncid, dims[k], &len);
        if (st == NC_NOERR && __builtin_mul_overflow(n, len, &n)) st = NC_EEDGE;
    }
    return st;
}

}  // namespace

template <class T>
int read_values(int Ncid, int Varid, const std::size_t* Start, const std::size_t* Count, std::span<T> Values)
{
    std::size_t n = 0;
    int st = values_selected(Ncid, Varid, Start ? Count : nullptr, n);
    if (st != NC_NOERR) return st;
    if (n != Values.size()) return NC_EINVAL;
    int no_fill = 0;
    nc_type type = NC_NAT;
    st = nc_inq_var_fill(Ncid, Varid, &no_fill, nullptr);
    if (st == NC_NOERR) st = nc_inq_vartype(Ncid, Varid, &type);
    if (st != NC_NOERR) return st;
    // The library fills what was never written only for a variable stored with fill.
    const auto stored_read = [&](void* out) {
        return Start ? nc_get_vara(Ncid, Varid, Start, Count, out) : nc_get_var(Ncid, Varid, out);
    };
    const bool number = no_fill && visit_number_type(type, [&](auto default_fill) {
        using V = decltype(default_fill);
        V fill{};
        st = stored_fill(Ncid, Varid, type, default_fill, fill);
        if (st != NC_NOERR) return;
        if constexpr (std::is_same_v<V, T>) {
            // Stored as read: straight into Values, filled first.
            std::fill(Values.begin(), Values.end(), fill);
            st = stored_read(Values.data());
        } else {
            std::vector<V> stored;
            try {
                stored.assign(n, fill);
            } catch (const std::bad_alloc&) {
                st = NC_ENOMEM;
                return;
            }
            st = stored_read(stored.data());
            if (st != NC_NOERR) return;
            bool range = false;
            for (std::size_t i = 0; i < n; ++i)
                if (!convert(stored[i], Values[i])) {
                    Values[i] = T{};
                    range = true;
                }
            if (range) st = NC_ERANGE;
        }
    });
    return number ? st : typed_read(Ncid, Varid, Start, Count, Values.data());
}

template int read_values<signed char>(int, int, const std::size_t*, const std::size_t*, std::span<signed char>);
template int read_values<std::int16_t>(int, int, const std::size_t*, const std::size_t*, std::span<std::int16_t>);
template int read_values<std::int32_t>(int, int, const std::size_t*, const std::size_t*, std::span<std::int32_t>);
template int read_values<float>(int, int, const std::size_t*, const std::size_t*, std::span<float>);
template int read_values<double>(int, int, const std::size_t*, const std::size_t*, std::span<double>);

namespace {

// How many of Values equal Fill (every NaN when Fill is one).
template <class T>
std::size_t count_fill(std::span<const T> Values, T fill)
{
    if constexpr (std::is_floating_point_v<T>) {
        if (std::isnan(fill))
            return static_cast<std::size_t>(std::count_if(Values.begin(), Values.end(), [](T v) { return std::isnan(v); }));
    }
    return static_cast<std::size_t>(std::count(Values.begin(), Values.end(), fill));
}

}  // namespace

template <class T>
std::size_t fill_count(int Ncid, int Varid, std::span<const T> Values)
{
    if (Values.empty()) return 0;
    const std::optional<T> fill = fill_as<T>(Ncid, Varid);
    return fill ? count_fill(Values, *fill) : 0;
}

template std::size_t fill_count<signed char>(int, int, std::span<const signed char>);
template std::size_t fill_count<std::int16_t>(int, int, std::span<const std::int16_t>);
template std::size_t fill_count<std::int32_t>(int, int, std::span<const std::int32_t>);
template std::size_t fill_count<float>(int, int, std::span<const float>);
template std::size_t fill_count<double>(int, int, std::span<const double>);

template <class T>
std::string fill_fault(int Ncid, int Varid, std::span<const T> Values, Missing Field)
{
    if (Values.empty()) return {};
    const std::optional<T> fill = fill_as<T>(Ncid, Varid);
    const std::size_t n = fill ? count_fill(Values, *fill) : 0;
    if (n == 0) return {};
    if (n == Values.size()) return "every value is the fill value, none was written";
    if (Field == Missing::Some) return {};
    // A byte is quoted as the number it is, not as a character.
    using Shown = std::conditional_t<std::is_same_v<T, signed char>, int, T>;
    return std::to_string(n) + " of " + std::to_string(Values.size()) + " values are the fill value " +
           hesk::number_text(static_cast<Shown>(*fill)) + ", never written";
}

template std::string fill_fault<signed char>(int, int, std::span<const signed char>, Missing);
template std::string fill_fault<std::int16_t>(int, int, std::span<const std::int16_t>, Missing);
template std::string fill_fault<std::int32_t>(int, int, std::span<const std::int32_t>, Missing);
template std::string fill_fault<float>(int, int, std::span<const float>, Missing);
template std::string fill_fault<double>(int, int, std::span<const double>, Missing);

template <class T>
bool never_written(int Ncid, int Varid, std::span<const T> Values)
{
    return !Values.empty() && fill_count(Ncid, Varid, Values) == Values.size();
}

template bool never_written<signed char>(int, int, std::span<const signed char>);
template bool never_written<std::int16_t>(int, int, std::span<const std::int16_t>);
template bool never_written<std::int32_t>(int, int, std::span<const std::int32_t>);
template bool never_written<float>(int, int, std::span<const float>);
template bool never_written<double>(int, int, std::span<const double>);

}  // namespace HeskNetCDFHeader
