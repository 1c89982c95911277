/*
 * Reads a job descriptor and the satellite, forecast-model and radiative-transfer descriptor files
 * it points to, and fills the job, satellite, imagery, auxiliary and RTM structures from them.
 * Each shared reader takes a LoaderForm: the Vond form resolves '$' environment references,
 * accepts optional trailing values and uses its own messages, while the generic operations at the
 * end pass LoaderForm::Generic. DescriptorFile wraps the free-format reader so every read, range
 * check and stop names the file, routine and module. The call order matters: the job comes first,
 * the satellite file supplies the channel map the imagery and RTM steps need, and the auxiliary
 * step reads the forecast model whose grid and absorbers the RTM step copies. Bad input stops the
 * run through a critical error or stop_run rather than through a return code.
 */
#include "HeskMod_Initialize/HeskInitialize.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <span>
#include <variant>
#include <vector>

#include "common/HeskFormat.hpp"
#include "common/HeskFreeFormat.hpp"
#include "common/HeskLogLine.hpp"
#include "common/HeskStop.hpp"
#include "common/HeskUnits.hpp"
#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "HeskMod_Initialize/HeskForecastModel.hpp"
#include "common/HeskStringUtil.hpp"
#include "HeskMod_SystemTools/HeskSystemTools.hpp"

namespace HeskInitialize {

namespace {

namespace EH = HeskErrorHandler;
using hesk::freefmt::Reader;
using hesk::freefmt::Status;
using hesk::freefmt::Target;
using hesk::freefmt::Text;
using HeskGlobals::Hesk_Max_Absorbers;
using HeskGlobals::Hesk_Max_Chans;
using HeskGlobals::Hesk_Max_Fields;
using HeskGlobals::Hesk_Max_RTMs;

// Module names the messages of the job's loaders carry.
constexpr char kVondModule[] = "VOND/VOND_Initialize";
// The satellite, forecast-model and RTM descriptor readers pass this module name in both forms.
constexpr char kDescriptorModule[] = "HeskInitialize.mod";

// Filled into the imagery channel lists and the forecast model's selection lists before their
// first entries are written.
constexpr std::int32_t kMissing = -32768;  // entries after the last one of a list

// Merges several lambdas into one visitor, so that std::visit over a Target can pick the lambda
// for each alternative.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Deduction guide: it lets Overloaded{...} be built straight from lambdas without naming their
// types.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Drops trailing blanks only and keeps leading ones. An empty or all-blank input gives an empty
// string.
std::string rtrim(std::string_view s)
{
    const auto end = s.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string() : std::string(s.substr(0, end + 1));
}

// Truncates first, then trims. For example, cut("abc  def", 5) keeps "abc  " and returns "abc".
std::string cut(std::string s, std::size_t n)
{
    if (s.size() > n) s.resize(n);
    return rtrim(s);
}

// Truncates to n characters or pads with blanks on the right, so the result is always exactly n
// long.
std::string pad(std::string_view s, std::size_t n)
{
    std::string t(s.substr(0, std::min(s.size(), n)));
    t.resize(n, ' ');
    return t;
}

// Routine and module names that some messages pass blank-padded to 50 characters.
std::string pad50(std::string_view s) { return pad(s, 50); }

// Tens and units digit of a satellite number (0 to 99).
std::string two_digits(std::int32_t n)
{
    // Taking the magnitude of n % 100 keeps both characters digits: 123 gives "23" and -7 gives
    // "07".
    const std::int32_t a = std::abs(n % 100);
    return {static_cast<char>('0' + a / 10), static_cast<char>('0' + a % 10)};
}

// A directory ends with "/"; a blank one stays blank.
std::string with_slash(const std::string& dir)
{
    // Trailing blanks go first, so "data  " becomes "data/" and "   " stays "".
    std::string d = rtrim(dir);
    if (!d.empty() && d.back() != '/') d += '/';
    return d;
}

// For example, indexed("ChanID", 3) gives "ChanID(3)", the item name the checks and reads print.
std::string indexed(std::string_view item, std::int32_t k)
{
    return std::string(item) + "(" + std::to_string(k) + ")";
}

// A critical stop for a value outside the range of the list it indexes.
void check_value(std::int64_t value, std::int64_t lo, std::int64_t hi, std::string_view item, std::string_view file,
                 std::string_view routine, std::string_view module)
{
    EH::hesk_critical(value < lo || value > hi,
                      std::string(item) + " outside " + std::to_string(lo) + " to " + std::to_string(hi) + " in " +
                          std::string(file) + ": " + std::to_string(value),
                      routine, module);
}

// The value of a '$' item: a value without '$' stays as it is; otherwise the named
// environment variable's value, cut to the field's length. An unset or blank variable
// is a critical error "<label> environment variable <name> not defined".
std::string env_value(std::string_view value, std::string_view label, std::size_t len, std::string_view routine,
                      std::string_view module)
{
    // An empty result means the variable was unset or blank. The message then names the variable
    // taken from the reference.
    const auto resolved = hesk::freefmt::resolve_env_reference(value);
    EH::hesk_critical(!resolved,
                      std::string(label) + " environment variable " + hesk::freefmt::env_reference_name(value) +
                          " not defined",
                      routine, module);
    // The resolved value is cut to the field's length, and trailing blanks are dropped.
    return cut(*resolved, len);
}

// Values that no read produces: a probe still holding one after a read was left
// untouched by it.
constexpr std::int32_t kIntProbe = std::numeric_limits<std::int32_t>::min();
constexpr std::uint32_t kRealProbeBits = 0x7FA5A5A5u;  // a NaN payload the parser never yields
// Likewise, a text read that yields this single character counts as untouched.
constexpr std::string_view kTextProbe = "\x01";

// One descriptor file being read, with the routine and module its messages name. A
// FIFO, a device or a folder at a descriptor's name is refused at once (the reader opens
// without waiting): a critical stop naming the file and what it is. The job file named on
// standard input is read as a stream (a FIFO or a pipe with its writer, /dev/fd/63), as
// the user hands it over; its caller reports a file it cannot open.
class DescriptorFile {
public:
    // Regular files are refused at once when the reader reports a kind such as a FIFO, device or
    // folder. A Stream input skips that check, and whether it opened is left to is_open.
    DescriptorFile(const std::string& path, std::string_view routine, std::string_view module,
                   hesk::bin::InputKind kind = hesk::bin::InputKind::RegularFile)
        : reader_(path, kind), routine_(routine), module_(module)
    {
        EH::hesk_critical(kind == hesk::bin::InputKind::RegularFile && !reader_.refused_kind().empty(),
                          "Cannot open " + path + ": it is " + reader_.refused_kind(), routine_, module_);
    }

    // Only meaningful for Stream inputs, because regular files that cannot be used are already
    // stopped in the constructor.
    bool is_open() const { return reader_.is_open(); }
    const std::string& path() const { return reader_.path(); }
    // Exposes the reader for line reads whose status the caller tests, and for line_number after
    // the States read.
    Reader& reader() { return reader_; }

    // A read without a status test: a failure stops the run with exit status 2.
    void get(std::initializer_list<Target> targets, std::string_view item)
    {
        // Values read before a failure still reach their targets, because probed_read copies them
        // back whatever the status. The stop text comes from the reader.
        if (probed_read(std::span<const Target>(targets.begin(), targets.size()), item) != Status::Ok)
            hesk::stop_run(hesk::kExitUnreadable, reader_.failure_text(item));
    }

    // A read whose status the caller tests.
    Status try_get(std::initializer_list<Target> targets, std::string_view item)
    {
        // Unlike get, a failed status is returned and the run goes on. The untouched-value warning
        // is still given on success.
        return probed_read(std::span<const Target>(targets.begin(), targets.size()), item);
    }

    // A whole line read without a status test.
    std::string line(std::string_view item)
    {
        std::string text;
        // The text comes back whole and unparsed. Callers parse it themselves to allow optional
        // trailing values.
        reader_.read_line_or_stop(text, item);
        return text;
    }

    // Stop the run as a read without a status test does, for a line read whole whose
    // values do not parse.
    [[noreturn]] void unreadable_line(std::string_view item, std::string_view line_text)
    {
        hesk::stop_run(hesk::kExitUnreadable, "Unable to read " + std::string(item) + " from " + path() + " at line " +
                                                  std::to_string(reader_.line_number()) + ": '" +
                                                  std::string(line_text) + "'");
    }

    // An inclusive range check that names this file, routine and module.
    void check(std::int64_t value, std::int64_t lo, std::int64_t hi, std::string_view item)
    {
        check_value(value, lo, hi, item, path(), routine_, module_);
    }

    // A critical stop for a count or position below its least value.
    void check_at_least(std::int64_t value, std::int64_t lo, std::string_view item)
    {
        // Only a lower bound is checked, for counts and start positions with no fixed maximum.
        EH::hesk_critical(value < lo,
                          std::string(item) + " below " + std::to_string(lo) + " in " + path() + ": " +
                              std::to_string(value),
                          routine_, module_);
    }

    // A critical stop for a real that is not usable: "<item> <what> in <file>: <value>".
    void check_real(bool bad, float value, std::string_view item, std::string_view what)
    {
        // The caller supplies the failing condition. The message prints the value through
        // number_text, so NaN and infinities show as such.
        EH::hesk_critical(bad,
                          std::string(item) + " " + std::string(what) + " in " + path() + ": " +
                              hesk::number_text(value),
                          routine_, module_);
    }

private:
    // The read runs on probe copies of the targets, so that a target the read leaves
    // untouched (a slash or a null value ending the read before it) can be told from
    // one it fills: such a target keeps its previous value and a warning names it.
    // Logical targets cannot be probed and are read directly.
    Status probed_read(std::span<const Target> targets, std::string_view item)
    {
        // Each probe vector is sized to n before any pointer into it is taken, so no reallocation
        // can move the storage the probes point at. Target i uses only slot i of the vector of its
        // own kind.
        const std::size_t n = targets.size();
        std::vector<std::int32_t> ints(n, kIntProbe);
        std::vector<float> reals(n, std::bit_cast<float>(kRealProbeBits));
        std::vector<std::string> texts(n, std::string(kTextProbe));
        std::vector<std::vector<std::int32_t>> lists(n);
        std::vector<Target> probes;
        probes.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            // Ints, reals, texts and int lists get probe storage preset to the probe values. A
            // Text probe keeps the caller's field length. Any other alternative, such as a
            // logical, is passed through and written directly.
            std::visit(Overloaded{
                           [&](std::int32_t*) { probes.emplace_back(&ints[i]); },
                           [&](float*) { probes.emplace_back(&reals[i]); },
                           [&](const Text& t) { probes.emplace_back(Text{&texts[i], t.len}); },
                           [&](std::span<std::int32_t> s) {
                               // Each element of a list gets its own probe, so a list cut short by
                               // a slash is detected element by element.
                               lists[i].assign(s.size(), kIntProbe);
                               probes.emplace_back(std::span<std::int32_t>(lists[i]));
                           },
                           [&](auto other) { probes.emplace_back(other); },
                       },
                       targets[i]);
        }
        // Values are copied back below whatever the status, so a failed read still leaves the
        // values parsed before the failure in their targets.
        const Status st = reader_.read(std::span<const Target>(probes));
        bool untouched = false;
        for (std::size_t i = 0; i < n; ++i) {
            std::visit(Overloaded{
                           [&](std::int32_t* p) {
                               // Only a changed probe overwrites the caller's value. An unchanged
                               // one leaves the previous value and marks the read as incomplete.
                               if (ints[i] != kIntProbe) *p = ints[i];
                               else untouched = true;
                           },
                           [&](float* p) {
                               // Reals are compared by bit pattern, because a NaN never compares
                               // equal to itself.
                               if (std::bit_cast<std::uint32_t>(reals[i]) != kRealProbeBits) *p = reals[i];
                               else untouched = true;
                           },
                           [&](const Text& t) {
                               if (texts[i] != kTextProbe) *t.s = texts[i];
                               else untouched = true;
                           },
                           [&](std::span<std::int32_t> s) {
                               // Each list element is handled on its own, so the filled front of a
                               // short list is kept while the rest keeps its old values.
                               for (std::size_t j = 0; j < s.size(); ++j) {
                                   if (lists[i][j] != kIntProbe) s[j] = lists[i][j];
                                   else untouched = true;
                               }
                           },
                           [&](auto) {},
                       },
                       targets[i]);
        }
        // The warning is given only for a successful read. A failed one is left to get or to the
        // caller of try_get. The line number is the reader's position after the read.
        EH::hesk_warning(st == Status::Ok && untouched,
                         "Line " + std::to_string(reader_.line_number()) + " of " + path() + " gives no value for " +
                             std::string(item) + " (an unquoted '/' ends the read): it keeps its previous value",
                         routine_, module_);
        return st;
    }

    // Owns the open file for the object's lifetime. Each reader in the job's loaders creates one
    // DescriptorFile per file.
    Reader reader_;
    // The routine and module named in every message from this file.
    std::string routine_;
    std::string module_;
};

// A number given as the first text value of its line, possibly a '$' reference to an
// environment variable holding it. Messages: plain_message when the text does not
// parse; env_message + the variable's name + " not defined" when the variable is
// unset, blank or does not parse.
template <typename T>
T number_item(DescriptorFile& f, std::string_view item, std::string_view plain_message, std::string_view env_message)
{
    // The item is first read as text of up to 256 characters, so a '$' reference and a plain
    // number come through the same read.
    std::string text;
    f.get({Text{&text, 256}}, item);
    T value{};
    // Without a '$', the whole text must parse as T. For example, "512" gives 512 for Npts%line.
    if (text.find('$') == std::string::npos) {
        EH::hesk_critical(hesk::freefmt::parse(text, {&value}) != Status::Ok, plain_message, "Load_Job_Description",
                          kVondModule);
        return value;
    }
    // An unset variable and an unparsable value share one message that names the variable.
    const auto resolved = hesk::freefmt::resolve_env_reference(text);
    EH::hesk_critical(!resolved || hesk::freefmt::parse(*resolved, {&value}) != Status::Ok,
                      std::string(env_message) + hesk::freefmt::env_reference_name(text) + " not defined",
                      "Load_Job_Description", kVondModule);
    return value;
}

// Position k of the job's channel list: its channel id must name a channel of the
// satellite, and that channel's map index must lie in 1 to 30. Returns the map index.
std::int32_t job_channel_map(const JobDescriptor& job, const SatelliteInfo& sat, std::int32_t k, LoaderForm form,
                             std::string_view routine, std::string_view module)
{
    // Position k of the job gives a satellite channel id, which must lie within the satellite's
    // channel count before it indexes ChanMap.
    const std::int32_t id = job.ChanID(k);
    // An unallocated map counts as zero channels, so the range 1 to 0 stops on any id instead of
    // indexing an empty array.
    const std::int32_t nsat = sat.ChanMap.allocated() ? static_cast<std::int32_t>(sat.ChanMap.size(1)) : 0;
    check_value(id, 1, nsat, indexed("ChanID", k), job.File, routine, module);
    const std::int32_t map = sat.ChanMap(id);
    // A bad map index is reported against the satellite file, which is where it was read.
    check_value(map, 1, Hesk_Max_Chans, indexed("ChanMap", id), satellite_file_name(job, form), routine, module);
    return map;
}

void check_job_channel_count(const JobDescriptor& job, std::string_view routine, std::string_view module)
{
    // The range starts at 0 so that a job with no channels passes. Every caller runs this check
    // before its per-position loops.
    check_value(job.NChan, 0, Hesk_Max_Chans, "NChan", job.File, routine, module);
}

// Table identifier of the channels at the given positions: the sum of 2^(id - 1) over
// their channel ids, right-aligned over "00000".
std::string pdf_identifier(const JobDescriptor& job, const HeskGlobals::AuxData& aux, std::int32_t kind,
                           std::int32_t column, std::string_view routine, std::string_view module)
{
    // Kind 1 selects the spectral lists and any other kind the textural ones. Each list holds job
    // positions by column.
    const auto& list = kind == 1 ? aux.Spec_List : aux.Text_List;
    std::int64_t sum = 0;
    for (std::int32_t n = 1; n <= aux.NSel(kind, column); ++n) {
        // A list entry is a job position, mapped here to its channel id. The id is range-checked
        // before it sets the bit.
        const std::int32_t id = job.ChanID(list(n, column));
        check_value(id, 1, Hesk_Max_Chans, indexed("ChanID", list(n, column)), job.File, routine, module);
        // Each channel adds bit id-1. For example, ids 1, 3 and 4 give 1 + 4 + 8 = 13.
        sum += std::int64_t{1} << (id - 1);
    }
    // The sum must fit in five decimal digits. Id 17 alone gives 65536, which passes, while id 18
    // gives 131072, which stops the run.
    check_value(sum, 0, 99999, "table identifier of the channel selection", job.File, routine, module);
    // An empty selection gives "00000" directly, without formatting.
    if (sum == 0) return "00000";
    std::string digits;
    HeskSystemTools::int2str(static_cast<std::int32_t>(sum), digits, 5);
    digits = rtrim(digits);
    // Zeros fill the front up to five characters, so 13 becomes "00013".
    return std::string(5 - digits.size(), '0') + digits;
}

}  // namespace

// ---------------------------------------------------------------------------------

std::size_t path_length(LoaderForm form) { return form == LoaderForm::Vond ? 256 : 80; }

// For example, data path "/data/", satellite name "MSG" and number 3 give "/data/MSG03.INF", cut
// to the form's path length. Only the first 20 characters of the name are used.
std::string satellite_file_name(const JobDescriptor& job, LoaderForm form)
{
    return cut(rtrim(job.HeskDataPath) + rtrim(job.SatName.substr(0, std::min<std::size_t>(20, job.SatName.size()))) +
                   two_digits(job.SatNumber) + ".INF",
               path_length(form));
}

// Joins the directory and the name with one slash, or uses the name alone when there is no
// directory or it is blank. The path is cut to 100 characters. The job name is the file name
// before its last dot, and empty when there is no dot. The function returns 0 if the file exists
// and -1 otherwise. For example, "/jobs" and "run.a.txt" give "/jobs/run.a.txt" and the name
// "run.a".
std::int32_t set_job_file(JobDescriptor& job, std::string_view name, std::optional<std::string_view> dir)
{
    const std::string file = rtrim(name);
    std::string path;
    if (dir) {
        const std::string d = rtrim(*dir);
        path = (d.empty() || d.back() == '/') ? d + file : d + "/" + file;
    } else {
        path = file;
    }
    path = cut(path, 100);
    job.File = path;
    const auto dot = file.rfind('.');
    job.Name = dot == std::string::npos ? std::string() : cut(file.substr(0, dot), 80);
    return HeskSystemTools::file_exists(path) ? 0 : -1;
}

void read_job_file(JobDescriptor& job, LoaderForm form)
{
    const bool vond = form == LoaderForm::Vond;
    // module_name is used by the generic form and kVondModule by the Vond form, and every check in
    // this function carries it.
    const std::string_view module = vond ? kVondModule : module_name;
    EH::hesk_log(2, "    Load Job Descriptor");

    // Zeroing the selections covers positions beyond NChan. fill_auxiliary_info reads Spec_Select
    // for positions 1 to 3 whatever the channel count, and copies Chan_RTM whole.
    job.Spec_Select.fill(0);
    job.Text_Select.fill(0);
    job.Chan_RTM.fill(0);
    job.CovFile.clear();

    // The job file is read as a stream, so no file kind is refused. Only the Vond form stops here
    // when it cannot be opened.
    DescriptorFile f(job.File, "Load_Job_Descriptor", module, hesk::bin::InputKind::Stream);
    if (vond) EH::hesk_critical(!f.is_open(), "Cannot open JOB Input file " + job.File, "Load_Job_Descriptor",
                                kVondModule);

    // Text items; with the job form a '$' names an environment variable holding the value.
    auto env_text = [&](std::string& field, std::size_t len, std::string_view item) {
        f.get({Text{&field, len}}, item);
        if (vond) field = env_value(field, item, len, "Load_Job_Description", kVondModule);
    };

    env_text(job.HeskDataPath, 256, "HeskDataPath");
    env_text(job.OutputPath, 256, "OutputPath");
    f.get({Text{&job.SatName, 256}}, "SatName");
    f.get({&job.SatNumber}, "SatNumber");
    // Keeping the number within 0 to 99 lets two_digits render it exactly in the satellite and map
    // file names.
    f.check(job.SatNumber, 0, 99, "SatNumber");
    f.get({Text{&job.ImgFormat, 80}}, "ImgFormat");
    env_text(job.ImgDataDir, 200, "ImgDataDir");
    env_text(job.ImgDataFile, 200, "ImgDataFile");
    f.get({Text{&job.OutFormat, 80}}, "OutFormat");

    f.get({&job.NChan}, "NChan");
    // The job needs at least one channel, although later readers also accept 0.
    f.check(job.NChan, 1, Hesk_Max_Chans, "NChan");
    const std::int32_t nchan = job.NChan;
    // One read per position. The ids are checked against the satellite only when the imagery and
    // RTM steps map them.
    for (std::int32_t k = 1; k <= nchan; ++k) f.get({&job.ChanID(k)}, indexed("ChanID", k));
    for (std::int32_t k = 1; k <= nchan; ++k) {
        // In the Vond form the noise may be a '$' reference, resolved through number_item.
        if (vond)
            job.Mod_NEdT(k) = number_item<float>(f, indexed("Mod_NEdT", k), "Cannot parse NeDT from JOB%Mod_NEdT",
                                                 "Cannot parse JOB%Mod_NEdT from environment variable ");
        else
            f.get({&job.Mod_NEdT(k)}, indexed("Mod_NEdT", k));
        // A positive override replaces the satellite's noise, any other value keeps it: a
        // value that is not finite is neither.
        f.check_real(!std::isfinite(job.Mod_NEdT(k)), job.Mod_NEdT(k), indexed("Mod_NEdT", k), "not finite");
    }

    f.get({&job.Start.line}, "Start%line");
    // Start positions count from 1, while the counts below may be 0.
    f.check_at_least(job.Start.line, 1, "Start%line");
    f.get({&job.Start.elem}, "Start%elem");
    f.check_at_least(job.Start.elem, 1, "Start%elem");
    if (vond) {
        // The Vond form allows the segment size to come from environment variables.
        job.Npts.line = number_item<std::int32_t>(f, "Npts%line", "Cannot parse number from JOB%Npts%line",
                                                  "Cannot parse JOB%Npts%line from environment variable ");
        job.Npts.elem = number_item<std::int32_t>(f, "Npts%elem", "Cannot parse number from JOB%Npts%elem",
                                                  "Cannot parse JOB%Npts%elem from environment variable ");
    } else {
        f.get({&job.Npts.line}, "Npts%line");
        f.get({&job.Npts.elem}, "Npts%elem");
    }
    // An empty segment is a run without pixels; a negative count is no segment.
    f.check_at_least(job.Npts.line, 0, "Npts%line");
    f.check_at_least(job.Npts.elem, 0, "Npts%elem");

    f.get({Text{&job.ModelName, 256}}, "ModelName");
    f.get({Text{&job.ModelFormat, 20}}, "ModelFormat");
    env_text(job.FCMDataDir, 200, "FCMDataDir");
    env_text(job.FCMDataFile, 200, "FCMDataFile");

    f.get({&job.N2D}, "N2D");
    // Each count is checked before its loop, so the per-field indices stay within the field bound.
    f.check(job.N2D, 0, Hesk_Max_Fields, "N2D");
    for (std::int32_t k = 1; k <= job.N2D; ++k) f.get({&job.Fields_2D(k)}, indexed("Fields_2D", k));
    f.get({Text{&job.CovFile, 256}}, "CovFile");
    f.get({&job.N3D}, "N3D");
    f.check(job.N3D, 0, Hesk_Max_Fields, "N3D");
    for (std::int32_t k = 1; k <= job.N3D; ++k) f.get({&job.Fields_3D(k)}, indexed("Fields_3D", k));
    f.get({&job.NAbs}, "NAbs");
    f.check(job.NAbs, 0, Hesk_Max_Absorbers, "NAbs");
    // Each absorber line gives its id and its unit code in one read.
    for (std::int32_t k = 1; k <= job.NAbs; ++k)
        f.get({&job.Abs_ID(k), &job.Abs_Units(k)}, indexed("Abs_ID/Abs_Units", k));

    f.get({&job.NRTM}, "NRTM");
    // The RTM count is bounded by the slot count, which read_rtm_files checks again.
    f.check(job.NRTM, 0, Hesk_Max_RTMs, "NRTM");
    for (std::int32_t k = 1; k <= job.NRTM; ++k) {
        const std::string item = indexed("RTM model line", k);
        if (!vond) {
            // The generic form takes name, id and option in one stopping read.
            f.get({Text{&job.RTM_Name(k), 256}, &job.RTM_ID(k), &job.RTM_Option(k)}, item);
            continue;
        }
        // Name, id, option and an optional solar-scattering switch.
        const std::string line = f.line(item);
        std::string name;
        std::int32_t id = 0, option = 0, solar = 0;
        // Four values are tried first. When that fails, the values are cleared so that nothing
        // partly parsed leaks into the three-value retry. For example, "NAME 1 0" fails the first
        // parse and passes the second, with the switch left at 0.
        if (hesk::freefmt::parse(line, {Text{&name, 256}, &id, &option, &solar}) != Status::Ok) {
            name.clear();
            id = option = solar = 0;
            if (hesk::freefmt::parse(line, {Text{&name, 256}, &id, &option}) != Status::Ok)
                f.unreadable_line(item, line);
        }
        job.RTM_Name(k) = name;
        job.RTM_ID(k) = id;
        job.RTM_Option(k) = option;
        // Built-in solar scattering is set only for model ids 1 or 7 with the switch at 1. Any
        // other combination stores 0.
        if ((id == 1 || id == 7) && solar == 1) {
            job.RTM_Solar(k) = 1;
            hesk::units::write_line(hesk::units::kStdout,
                                    "       Using built-in Solar scattering for RTM No " + hesk::fmt::I(k, 2));
        } else {
            job.RTM_Solar(k) = 0;
        }
    }

    // Selections hold 0 or 1: their sums are the lengths of the channel lists built from them.
    for (std::int32_t k = 1; k <= nchan; ++k) {
        // Chan_RTM is the model id that computes this channel, and read_rtm_files matches it
        // against each model's id.
        f.get({&job.Spec_Select(k, 1), &job.Spec_Select(k, 2), &job.Spec_Select(k, 3), &job.Chan_RTM(k)},
              indexed("Spec_Select/Chan_RTM", k));
        // A value outside 0 or 1 in any of the three columns stops the run.
        for (std::int32_t c = 1; c <= 3; ++c) f.check(job.Spec_Select(k, c), 0, 1, indexed("Spec_Select", k));
    }
    for (std::int32_t k = 1; k <= nchan; ++k) {
        f.get({&job.Text_Select(k, 1), &job.Text_Select(k, 2), &job.Text_Select(k, 3)}, indexed("Text_Select", k));
        for (std::int32_t c = 1; c <= 3; ++c) f.check(job.Text_Select(k, c), 0, 1, indexed("Text_Select", k));
    }
    for (std::int32_t k = 1; k <= nchan; ++k) {
        const std::string item = indexed("RTM_BT_Error", k);
        if (!vond) {
            // The generic form reads the error alone and leaves RTM_BT_Bias untouched.
            f.get({&job.RTM_BT_Error(k)}, item);
            f.check_real(!std::isfinite(job.RTM_BT_Error(k)), job.RTM_BT_Error(k), item, "not finite");
            continue;
        }
        // Error and an optional bias.
        const std::string line = f.line(item);
        float error = 0.0f, bias = 0.0f;
        // Two values give the error and the bias, and the bias is logged. Otherwise a single error
        // is taken with a bias of 0, and a line with neither stops the run.
        if (hesk::freefmt::parse(line, {&error, &bias}) == Status::Ok) {
            job.RTM_BT_Error(k) = error;
            job.RTM_BT_Bias(k) = bias;
            hesk::write_log_line(hesk::units::kStdout, "    RTM Bias for channel ", k, "=", bias);
        } else {
            error = 0.0f;
            EH::hesk_critical(hesk::freefmt::parse(line, {&error}) != Status::Ok, "Cannot parse bias in RTM BT",
                              "Load_Job_Description", kVondModule);
            job.RTM_BT_Error(k) = error;
            job.RTM_BT_Bias(k) = 0.0f;
        }
        // An error of 0 or below stands for the default (0.15 K, taken when the model is
        // set up); one or a bias that is not a number would reach every pixel.
        f.check_real(!std::isfinite(job.RTM_BT_Error(k)), job.RTM_BT_Error(k), item, "not finite");
        f.check_real(!std::isfinite(job.RTM_BT_Bias(k)), job.RTM_BT_Bias(k), indexed("RTM_BT_Bias", k), "not finite");
    }

    f.get({Text{&job.Method, 256}}, "Method");
    // Only a method starting with "PHYSICAL" reads the channel flags and the state list that
    // follow.
    if (vond && job.Method.compare(0, 8, "PHYSICAL") == 0) {
        job.NDay_Chan = 0;
        job.NNight_Chan = 0;
        for (std::int32_t k = 1; k <= nchan; ++k) {
            std::int32_t day = 0, night = 0;
            EH::hesk_critical(f.try_get({&day, &night}, indexed("day/night flags", k)) != Status::Ok,
                              "Error reading day/night physical channel selection", "Load_Job_Descriptor",
                              kVondModule);
            // A flag of 1 or -1 selects the channel, appended in order. Day flags at positions 1
            // and 3 give Day_Chan(1)=1, Day_Chan(2)=3 and NDay_Chan=2.
            if (day == 1 || day == -1) job.Day_Chan(++job.NDay_Chan) = k;
            if (night == 1 || night == -1) job.Night_Chan(++job.NNight_Chan) = k;
        }
        EH::hesk_critical(f.try_get({&job.NStates}, "NStates") != Status::Ok, "Error reading physical number of states",
                          "Load_Job_Descriptor", kVondModule);
        // The count is checked before it sizes the span of the States read.
        f.check(job.NStates, 0, Hesk_Max_Chans, "NStates");
        // Read as one list target, elements the line leaves out keep their previous values and
        // draw the warning.
        EH::hesk_critical(
            f.try_get({std::span<std::int32_t>(job.States.data(), static_cast<std::size_t>(job.NStates))}, "States") !=
                Status::Ok,
            "Error reading physical states", "Load_Job_Descriptor", kVondModule);
        // Records the line where the state list ended.
        job.States_Line = f.reader().line_number();
    }

    if (vond)
        EH::hesk_critical(f.try_get({&job.Test_Point}, "Test_Point") != Status::Ok, "Error test point flag",
                          "Load_Job_Descriptor", kVondModule);
    else
        f.get({&job.Test_Point}, "Test_Point");
    // The test block is read only when the flag is set, with the element position given before the
    // line.
    if (job.Test_Point) {
        f.get({Text{&job.TestDir, 100}}, "TestDir");
        f.get({Text{&job.TestFile, 100}}, "TestFile");
        f.get({&job.Test_Loc.elem}, "Test_Loc%elem");
        f.get({&job.Test_Loc.line}, "Test_Loc%line");
        if (vond)
            hesk::write_log_line(hesk::units::kStdout, "Test point location is (elem/line) : ", job.Test_Loc.elem,
                                 job.Test_Loc.line);
    }

    if (!vond) {
        // The generic layout ends with the number of classes, 2 when it cannot be read.
        std::int32_t classes = 2;
        // A failed read falls back to 2. A value that is read must still be at least 1.
        job.NClasses = f.try_get({&classes}, "NClasses") == Status::Ok ? classes : 2;
        f.check_at_least(job.NClasses, 1, "NClasses");
    } else {
        bool use_classes = false;
        // Without a readable Use_Classes line, classes are off and two are used. With classes on,
        // the count is required.
        if (f.try_get({&use_classes}, "Use_Classes") != Status::Ok) {
            job.Use_Classes = false;
            job.NClasses = 2;
        } else {
            job.Use_Classes = use_classes;
            job.NClasses = 2;
            if (use_classes) {
                EH::hesk_critical(f.try_get({&job.NClasses}, "NClasses") != Status::Ok,
                                  "Premature end of JOB file : Classes", "Load_Job_Description", kVondModule);
                f.check_at_least(job.NClasses, 1, "NClasses");
            }
        }

        // Optional switches: a line that is missing or not a logical means false.
        auto optional_switch = [&](bool& field, std::string_view item) {
            bool value = false;
            // A value counts only when the read succeeds, so a missing line and a false one both
            // give false.
            field = f.try_get({&value}, item) == Status::Ok && value;
        };
        optional_switch(job.Sea_Only, "Sea_Only");
        optional_switch(job.NonConst_Prior, "NonConst_Prior");
        optional_switch(job.HighRes_SST, "HighRes_SST");
        optional_switch(job.Bias_Correct, "Bias_Correct");

        if (job.Bias_Correct) {
            // Every bias item is required once correction is on. The directory may be a '$'
            // reference.
            EH::hesk_critical(f.try_get({Text{&job.BIAS_CORRECT_DIR, 256}}, "BIAS_CORRECT_DIR") != Status::Ok,
                              "Reading BIAS_CORRECT_DIR", "Load_Job_Description", kVondModule);
            job.BIAS_CORRECT_DIR =
                env_value(job.BIAS_CORRECT_DIR, "ERROR: BIAS_CORRECT_DIR", 256, "Load_Job_Description", kVondModule);
            EH::hesk_critical(f.try_get({Text{&job.BIAS_CORRECT_FILE, 256}}, "BIAS_CORRECT_FILE") != Status::Ok,
                              "Reading BIAS_CORRECT_FILE", "Load_Job_Description", kVondModule);
            EH::hesk_critical(f.try_get({&job.BIAS_TIME_STEP}, "BIAS_TIME_STEP") != Status::Ok,
                              "Reading BIAS_TIME_STEP", "Load_Job_Description", kVondModule);
            // The history's time step is the step's integer part (-1: one history for
            // every hour): a step that is not a number or whose integer part is no 32-bit
            // integer has none.
            const double step = std::trunc(static_cast<double>(job.BIAS_TIME_STEP));
            f.check_real(!(step >= -2147483648.0 && step <= 2147483647.0), job.BIAS_TIME_STEP, "BIAS_TIME_STEP",
                         "not finite or its integer part outside the 32-bit integers");
            EH::hesk_critical(f.try_get({&job.BIAS_NO_DAYS_AVERAGE}, "BIAS_NO_DAYS_AVERAGE") != Status::Ok,
                              "Reading BIAS_NO_DAYS_AVERAGE", "Load_Job_Description", kVondModule);
            f.get({&job.Bias_Clear_Threshold}, "Bias_Clear_Threshold");
            // A clear-sky probability: at 0 or below every pixel, clouds too, would enter
            // the bias statistics, and above 1 none.
            f.check_real(!(job.Bias_Clear_Threshold > 0.0f && job.Bias_Clear_Threshold <= 1.0f),
                         job.Bias_Clear_Threshold, "Bias_Clear_Threshold", "not above 0 and at most 1");
            // One line per job channel. Two integers give a pair of algorithms with Bias_Single at
            // 0. One integer gives a single algorithm with Bias_Single at 1, and Bias_Algo2 is
            // left as it was.
            for (std::int32_t k = 1; k <= nchan; ++k) {
                std::string line;
                // The line is read with a tested status, so an early end of file gives this
                // message instead of the reader's.
                EH::hesk_critical(f.reader().read_line(line) != Status::Ok, "Reading rad bias algo definition",
                                  "Load_Job_Description", kVondModule);
                std::int32_t algo1 = 0, algo2 = 0;
                if (hesk::freefmt::parse(line, {&algo1, &algo2}) == Status::Ok) {
                    job.Bias_Single(k) = 0;
                    job.Bias_Algo1(k) = algo1;
                    job.Bias_Algo2(k) = algo2;
                } else {
                    algo1 = 0;
                    EH::hesk_critical(hesk::freefmt::parse(line, {&algo1}) != Status::Ok,
                                      "Reading rad bias algo definition (single)", "Load_Job_Description",
                                      kVondModule);
                    job.Bias_Single(k) = 1;
                    job.Bias_Algo1(k) = algo1;
                }
            }
        }

        // Applying the bias to cloud detection is the default; a line read replaces it.
        bool for_cloud = true;
        job.Bias_For_Cloud = f.try_get({&for_cloud}, "Bias_For_Cloud") == Status::Ok ? for_cloud : true;
    }

    // The directories get their trailing slash last, so the later file names are built by plain
    // concatenation. In the Vond form the test directory is touched only when a test point was
    // read.
    job.HeskDataPath = with_slash(job.HeskDataPath);
    job.OutputPath = with_slash(job.OutputPath);
    if (!vond || job.Test_Point) job.TestDir = with_slash(job.TestDir);
}

void read_satellite_file(const JobDescriptor& job, SatelliteInfo& sat, LoaderForm form)
{
    EH::hesk_log(2, "    Load Satellite Information");
    // Name and number come from the job, not the file. The file's own name line is read but not
    // used.
    sat.Name = rtrim(job.SatName.substr(0, std::min<std::size_t>(20, job.SatName.size())));
    sat.Number = job.SatNumber;

    const std::string path = satellite_file_name(job, form);
    // Existence is checked before opening, with the routine and module padded to 50 characters.
    EH::hesk_critical(!HeskSystemTools::file_exists(path), "Satellite information file does not exist: " + path,
                      pad50("Load_Satellite_Info"), pad50(kDescriptorModule));

    // Opened as a regular file, so a FIFO, device or folder at this path stops the run.
    DescriptorFile f(path, "Load_Satellite_Info", kDescriptorModule);
    std::string name;
    std::int32_t unused_number = 0;
    f.get({Text{&name, 20}}, "satellite name");
    f.get({&unused_number}, "line 2");
    f.get({&sat.Platform_ID}, "Platform_ID");
    f.get({&sat.Sensor_ID}, "Sensor_ID");
    f.get({&sat.NChan}, "NChan");
    // The imagery record keeps the NEdT of each channel by its id in a list of 30.
    f.check(sat.NChan, 1, Hesk_Max_Chans, "NChan");

    // Each array gets one entry per channel id. A failed allocation becomes a critical stop naming
    // the array.
    auto create = [&](auto& array, std::string_view what) {
        try {
            array.allocate(sat.NChan);
        } catch (const std::bad_alloc&) {
            EH::hesk_critical(true, "Unable to allocate space for satellite channel " + std::string(what),
                              pad50("Load_Satellite_Info"), pad50(kDescriptorModule));
        }
    };
    create(sat.ChanID, "IDs");
    create(sat.ChanMap, "map");
    create(sat.NEdT, "NeDTs");
    create(sat.CWN, "Central Wave Number");
    create(sat.Planck_Offset, "Planck Offset");
    create(sat.Planck_Slope, "Planck Slope");

    // Entries are stored by the channel id each line gives, not by line order, so the file may
    // list channels in any order.
    for (std::int32_t line = 1; line <= sat.NChan; ++line) {
        std::int32_t id = 0, map = 0;
        float nedt = 0.0f, cwn = 0.0f, offset = 0.0f, slope = 0.0f;
        f.get({&id, &map, &nedt, &cwn, &offset, &slope}, indexed("channel line", line));
        // Ids run from 1 to the satellite's channel count, which matches the size of the arrays.
        f.check(id, 1, sat.NChan, "channel id");
        f.check(map, 1, Hesk_Max_Chans, indexed("ChanMap", id));
        // Each map index names one channel: the per-map-index lists hold one entry each.
        for (std::int32_t other = 1; other <= sat.NChan; ++other)
            EH::hesk_critical(other != id && sat.ChanMap(other) == map,
                              indexed("ChanMap", id) + " is also the map index of channel " + std::to_string(other) +
                                  " in " + path + ": " + std::to_string(map),
                              "Load_Satellite_Info", kDescriptorModule);
        // Written as !(nedt >= 0) so that NaN fails as well. Zero noise is accepted, while the
        // wavenumber below must be strictly positive.
        f.check_real(!(nedt >= 0.0f) || !std::isfinite(nedt), nedt, indexed("NEdT", id), "negative or not finite");
        f.check_real(!(cwn > 0.0f) || !std::isfinite(cwn), cwn, indexed("CWN", id), "not positive or not finite");
        sat.ChanID(id) = id;
        sat.ChanMap(id) = map;
        sat.NEdT(id) = nedt;
        sat.CWN(id) = cwn;
        sat.Planck_Offset(id) = offset;
        sat.Planck_Slope(id) = slope;
    }

    f.get({&sat.SubSat_Lon}, "SubSat_Lon");
    f.get({&sat.SubSat_Lat}, "SubSat_Lat");
    // Latitude is limited to -90 to 90, and NaN fails too. Longitude is not checked.
    f.check_real(!(sat.SubSat_Lat >= -90.0f && sat.SubSat_Lat <= 90.0f), sat.SubSat_Lat, "SubSat_Lat",
                 "outside -90 to 90");
    // The radiative-transfer geometry's satellite height; left unchecked.
    f.get({&sat.Sat_Height}, "Sat_Height");
    f.get({&sat.NLines}, "NLines");
    // Image dimensions must be at least 1.
    f.check_at_least(sat.NLines, 1, "NLines");
    f.get({&sat.NElems}, "NElems");
    f.check_at_least(sat.NElems, 1, "NElems");
    f.get({Text{&sat.LandSeaMaskFile, 200}}, "LandSeaMaskFile");
}

void fill_imagery_info(const JobDescriptor& job, const SatelliteInfo& sat, ImageData& img, LoaderForm form)
{
    const bool vond = form == LoaderForm::Vond;
    const std::string_view module = vond ? kVondModule : module_name;
    EH::hesk_log(2, "    Load Imagery Information");

    img.DataPath = job.HeskDataPath;
    // Only the first 20 characters of the format are kept, with trailing blanks trimmed.
    img.Format = rtrim(job.ImgFormat.substr(0, std::min<std::size_t>(20, job.ImgFormat.size())));
    img.Dir = job.ImgDataDir;
    img.File = job.ImgDataFile;
    if (vond)
        img.LandSeaMaskFile = env_value(sat.LandSeaMaskFile, "LandSeaMaskFile", 200, "Load_Imagery_Info", kVondModule);
    else
        img.LandSeaMaskFile = sat.LandSeaMaskFile;
    EH::hesk_log(2, "      Input Data File - " + rtrim(job.ImgDataFile));

    img.Size.line = sat.NLines;
    img.Size.elem = sat.NElems;
    img.Start = job.Start;
    img.Npts = job.Npts;

    // The count is checked before the loop indexes the fixed-size channel lists.
    check_job_channel_count(job, "Load_Imagery_Info", module);
    // Positions past NChan keep kMissing, so only the first NChan entries are real.
    img.ChanID.fill(kMissing);
    img.ChanMap.fill(kMissing);
    img.NChan = job.NChan;
    // Three indexings meet here. ChanID and ChanMap go by job position, NEdT by channel id, and
    // CWN and the Planck terms by map index. For example, position 2 with id 5 and map 9 sets
    // ChanID(2)=5, ChanMap(2)=9, NEdT(5) and CWN(9).
    for (std::int32_t k = 1; k <= job.NChan; ++k) {
        const std::int32_t id = job.ChanID(k);
        const std::int32_t map = job_channel_map(job, sat, k, form, "Load_Imagery_Info", module);
        img.ChanID(k) = id;
        img.ChanMap(k) = map;
        // A positive override replaces the satellite's noise. A value of 0 or below keeps the
        // satellite's.
        img.NEdT(id) = job.Mod_NEdT(k) > 0.0f ? job.Mod_NEdT(k) : sat.NEdT(id);
        img.CWN(map) = sat.CWN(id);
        img.Planck_Offset(map) = sat.Planck_Offset(id);
        img.Planck_Slope(map) = sat.Planck_Slope(id);
    }

    if (vond) {
        // The switches read only in the Vond form are copied only in that form.
        img.Sea_Only = job.Sea_Only;
        img.NonConst_Prior = job.NonConst_Prior;
        if (img.NonConst_Prior) hesk::write_log_line(hesk::units::kStdout, "    Using non-constant Cloudy Prior");
        img.Bias_For_Cloud = job.Bias_For_Cloud;
    }
}

void read_fcm_file(const JobDescriptor& job, AuxData& aux, LoaderForm form)
{
    EH::hesk_log(2, "    Load Forecast Model Information");
    auto& fcm = aux.Model;
    // The job's names are copied first. The model name is then replaced by the one the file gives.
    fcm.Name = job.ModelName;
    fcm.Format = job.ModelFormat;
    fcm.FCMDataDir = job.FCMDataDir;
    fcm.FCMDataFile = job.FCMDataFile;

    // For example, "/data/" and model "ECMWF" give "/data/ECMWF.INF", cut to the form's path
    // length.
    const std::string path = cut(rtrim(job.HeskDataPath) + rtrim(job.ModelName) + ".INF", path_length(form));
    EH::hesk_critical(!HeskSystemTools::file_exists(path), "Forecast model information file does not exist: " + path,
                      pad50("Load_FCM_Descriptor"), pad50(kDescriptorModule));

    DescriptorFile f(path, "Load_FCM_Descriptor", kDescriptorModule);
    fcm.FCMDescriptorFile = path;
    auto& grid = fcm.Grid;
    bool unused_switch = false;
    f.get({Text{&fcm.Name, 256}}, "model name");
    f.get({&grid.LatLon_Grid}, "LatLon_Grid");
    f.get({Text{&fcm.LandMask_File, 200}}, "LandMask_File");
    f.get({&unused_switch}, "line 4");
    f.get({&grid.NRows}, "NRows");
    f.get({&grid.NCols}, "NCols");
    f.get({&grid.NLevels}, "NLevels");
    // The grid's fields (and the model's grids of every channel) are allocated from these
    // counts: the points a level are bounded by the forecast-grid bound, the levels by
    // the level bound (HeskGlobals). Each count is at most the points' bound first, so
    // the product cannot overflow.
    f.check(grid.NRows, 0, HeskGlobals::Hesk_Max_Forecast_Points, "NRows");
    f.check(grid.NCols, 0, HeskGlobals::Hesk_Max_Forecast_Points, "NCols");
    f.check(std::int64_t{grid.NRows} * grid.NCols, 0, HeskGlobals::Hesk_Max_Forecast_Points, "NRows x NCols");
    f.check(grid.NLevels, 0, HeskGlobals::Hesk_Max_Forecast_Levels, "NLevels");
    f.get({&unused_switch}, "line 8");
    // The grid is placed either by latitude and longitude steps or by image line and element
    // steps. Only the latitude and longitude steps are checked.
    if (grid.LatLon_Grid) {
        f.get({&grid.Lat0}, "Lat0");
        f.get({&grid.Lon0}, "Lon0");
        f.get({&grid.DLat}, "DLat");
        f.get({&grid.DLon}, "DLon");
        // A step must be non-zero and finite.
        f.check_real(grid.DLat == 0.0f || !std::isfinite(grid.DLat), grid.DLat, "DLat", "zero or not finite");
        f.check_real(grid.DLon == 0.0f || !std::isfinite(grid.DLon), grid.DLon, "DLon", "zero or not finite");
    } else {
        f.get({&grid.Line0}, "Line0");
        f.get({&grid.Elem0}, "Elem0");
        f.get({&grid.DLine}, "DLine");
        f.get({&grid.DElem}, "DElem");
    }
    // The registration value is read as the file gives it.
    f.get({&grid.Registration}, "Registration");

    // Field lines: source number (level count), field code, unit code, description, name.
    // A field the full registry refuses is left out and the reading goes on.
    auto fields = [&](std::string_view kind, auto register_field) {
        // The field count is not bounded here. Each field code is checked before it reaches the
        // registry.
        std::int32_t count = 0;
        f.get({&count}, std::string("number of ") + std::string(kind) + " fields");
        for (std::int32_t k = 1; k <= count; ++k) {
            const std::string item = std::string(kind) + " field line " + std::to_string(k);
            std::int32_t source = 0, code = 0, unit = 0;
            std::string description, name;
            // One line per field: source, code, unit, description and name. The description is
            // read and then dropped.
            f.get({&source, &code, &unit, Text{&description, 256}, Text{&name, 256}}, item);
            f.check(code, 1, Hesk_Max_Fields, item + ": field code");
            register_field(fcm, code, unit, source, name);
        }
    };
    // The two field kinds share the reading loop and differ only in the registry call passed in.
    fields("2-D", [](auto& m, std::int32_t code, std::int32_t unit, std::int32_t source, const std::string& name) {
        HeskForecastModel::register_2d_field(m, code, unit, source, name);
    });
    fields("3-D", [](auto& m, std::int32_t code, std::int32_t unit, std::int32_t source, const std::string& name) {
        HeskForecastModel::register_3d_field(m, code, unit, source, name);
    });
}

void fill_auxiliary_info(const JobDescriptor& job, AuxData& aux, LoaderForm form)
{
    const bool vond = form == LoaderForm::Vond;
    const std::string_view routine = "Load_Auxiliary_Info";
    const std::string_view module = vond ? kVondModule : module_name;
    auto& fcm = aux.Model;

    // The generic form has the auxiliary loader create the angle grids afresh.
    if (!vond) {
        // Only the generic form releases the angle grids here. The Vond form leaves them as they
        // are.
        fcm.SatZA.deallocate();
        fcm.SolZA.deallocate();
    }

    aux.DataPath = cut(job.HeskDataPath, 256);
    // The forecast descriptor is read first, because the slot checks below are bounded by the
    // registry counts NSrf and NAtm.
    read_fcm_file(job, aux, form);

    // The selection lists are reset so that entries past the job's counts hold kMissing, and
    // absorber ids past NAbs hold 0.
    fcm.Sel_2D_Slot.fill(kMissing);
    fcm.Sel_2D_Code.fill(kMissing);
    fcm.Sel_3D_Slot.fill(kMissing);
    fcm.Sel_3D_Code.fill(kMissing);
    fcm.Abs_ID.fill(0);

    // The job names fields by registry slot; a slot must hold a registered field.
    check_value(job.N2D, 0, Hesk_Max_Fields, "N2D", job.File, routine, module);
    check_value(job.N3D, 0, Hesk_Max_Fields, "N3D", job.File, routine, module);
    fcm.NSel_2D = job.N2D;
    for (std::int32_t k = 1; k <= job.N2D; ++k) {
        const std::int32_t s = job.Fields_2D(k);
        // A job entry names a registry slot, which must lie within the registered count. The
        // slot's code is recorded alongside it.
        check_value(s, 1, fcm.NSrf, indexed("Fields_2D", k), job.File, routine, module);
        fcm.Sel_2D_Slot(k) = s;
        fcm.Sel_2D_Code(k) = fcm.Srf_Code(s);
    }
    fcm.NSel_3D = job.N3D;
    for (std::int32_t k = 1; k <= job.N3D; ++k) {
        const std::int32_t s = job.Fields_3D(k);
        check_value(s, 1, fcm.NAtm, indexed("Fields_3D", k), job.File, routine, module);
        fcm.Sel_3D_Slot(k) = s;
        fcm.Sel_3D_Code(k) = fcm.Atm_Code(s);
    }

    // The absorber count is checked before the job's ids and units are copied.
    check_value(job.NAbs, 0, Hesk_Max_Absorbers, "NAbs", job.File, routine, module);
    fcm.NAbs = job.NAbs;
    for (std::int32_t k = 1; k <= job.NAbs; ++k) {
        fcm.Abs_ID(k) = job.Abs_ID(k);
        fcm.Abs_Units(k) = job.Abs_Units(k);
    }

    // The covariance file name is kept with its trailing blanks trimmed.
    aux.CovFile = rtrim(job.CovFile);

    // Channel lists of the spectral and textural tests per class column (day, twilight, night).
    check_job_channel_count(job, routine, module);
    // Lists hold job positions per column. Spec_Select values 1, 0 and 1 in column 1 give
    // Spec_List(1,1)=1, Spec_List(2,1)=3 and NSel(1,1)=2.
    for (std::int32_t c = 1; c <= 3; ++c) {
        std::int32_t nspec = 0, ntext = 0;
        for (std::int32_t k = 1; k <= job.NChan; ++k) {
            check_value(job.Spec_Select(k, c), 0, 1, indexed("Spec_Select", k), job.File, routine, module);
            check_value(job.Text_Select(k, c), 0, 1, indexed("Text_Select", k), job.File, routine, module);
            if (job.Spec_Select(k, c) == 1) aux.Spec_List(++nspec, c) = k;
            if (job.Text_Select(k, c) == 1) aux.Text_List(++ntext, c) = k;
        }
        aux.NSel(1, c) = nspec;
        aux.NSel(2, c) = ntext;
    }
    // Copied whole, with the zeros that read_job_file left past NChan.
    aux.Chan_RTM = job.Chan_RTM;

    EH::hesk_log(2, "    Initialise PDF LUT Information");
    // Identifiers 1 to 3 are the spectral tables of columns 1 to 3, and 4 to 6 the textural ones.
    for (std::int32_t c = 1; c <= 3; ++c) {
        aux.PDF_ID(c) = pdf_identifier(job, aux, 1, c, routine, module);
        aux.PDF_ID(c + 3) = pdf_identifier(job, aux, 2, c, routine, module);
    }
    const std::int32_t log_unit = EH::hesk_log_file_unit;
    if (EH::hesk_verbosity > 3)
        hesk::write_log_line(log_unit, "      PDF ID Numbers: ", aux.PDF_ID(1), "  ", aux.PDF_ID(2), "  ",
                             aux.PDF_ID(3), "  ", aux.PDF_ID(4), "  ", aux.PDF_ID(5), "  ", aux.PDF_ID(6));

    EH::hesk_log(2, "    Define Test Point");
    aux.Test_Point = job.Test_Point;
    if (aux.Test_Point) {
        aux.TestDir = job.TestDir;
        aux.TestFile = job.TestFile;
        aux.Test_Loc = job.Test_Loc;
        aux.Test_Lines(1) = job.Test_Loc.line - 1;
        aux.Test_Lines(2) = job.Test_Loc.line + 1;
        aux.Test_Elems(1) = job.Test_Loc.elem - 1;
        aux.Test_Elems(2) = job.Test_Loc.elem + 1;
        aux.Test_Unit = HeskSystemTools::get_new_file_unit();
        aux.Test_Opened = 0;
        aux.Test_Open_Failed = 0;
    } else {
        // Without a test point, every test field is reset so that no earlier value remains.
        aux.TestDir.clear();
        aux.TestFile.clear();
        aux.Test_Loc = {};
        aux.Test_Lines.fill(0);
        aux.Test_Elems.fill(0);
        aux.Test_Unit = 0;
        aux.Test_Opened = 0;
        aux.Test_Open_Failed = 0;
    }

    // Positions 1, 2 and 3 of the channel list stand for the 0.6, 0.8 and 1.6 um channels.
    bool sel[4] = {false, false, false, false};
    // A position counts as selected if any of its three columns selects it. Positions 1 to 3 are
    // read whatever the channel count.
    for (std::int32_t k = 1; k <= 3; ++k)
        sel[k] = std::max({job.Spec_Select(k, 1), job.Spec_Select(k, 2), job.Spec_Select(k, 3)}) == 1;
    const char* vis = nullptr;
    // Pairs take precedence over single channels in the order 1+2, 1+3, 2+3. All three selected
    // gives "vis_0608", and positions 2 and 3 give "vis_1608".
    if (sel[1] && sel[2]) vis = "vis_0608";
    else if (sel[1] && sel[3]) vis = "vis_1606";
    else if (sel[2] && sel[3]) vis = "vis_1608";
    else if (sel[1]) vis = "vis_006";
    else if (sel[2]) vis = "vis_008";
    else if (sel[3]) vis = "vis_016";
    if (vis) {
        aux.VisPdf = vis;
        // Logged padded to 10 characters.
        hesk::write_log_line(log_unit, "  VIS PDF STRING ID: ", pad(aux.VisPdf, 10));
    } else {
        aux.VisPdf.clear();
        hesk::write_log_line(log_unit, "  No Visible PDF Identified");
    }

    // Copied only in the Vond form, the only one that reads it.
    if (vond) aux.HighRes_SST = job.HighRes_SST;
}

void read_rtm_files(const JobDescriptor& job, const SatelliteInfo& sat, const AuxData& aux, RtmData& rtm,
                    LoaderForm form)
{
    const bool vond = form == LoaderForm::Vond;
    const std::string_view routine = "Load_RTM_Descriptor";
    const std::string_view module = vond ? kVondModule : module_name;
    EH::hesk_log(2, "    Load Radiative Transfer Model Information");

    // The count is checked before it bounds the loops over IDs and slots.
    check_value(job.NRTM, 0, Hesk_Max_RTMs, "NRTM", job.File, routine, module);
    rtm.NRTM = job.NRTM;
    // In the Vond form biases start at 0 for every map index. Only those of job channels are set
    // below.
    if (vond) rtm.RTM_Bias.fill(0.0f);

    const std::string data_dir = rtrim(job.HeskDataPath);
    const std::string sat_part =
        rtrim(job.SatName.substr(0, std::min<std::size_t>(20, job.SatName.size()))) + two_digits(job.SatNumber);
    // For each model, its information file gives the id that picks a slot, and its map file lists
    // the channels it can compute for this satellite.
    for (std::int32_t k = 1; k <= rtm.NRTM; ++k) {
        const std::string model = rtrim(job.RTM_Name(k));
        const std::string info_path = cut(data_dir + model + ".INF", path_length(form));
        EH::hesk_critical(!HeskSystemTools::file_exists(info_path),
                          "Radiative transfer model information file does not exist: " + info_path, pad50(routine),
                          pad50(kDescriptorModule));
        std::string name, info_text;
        std::int32_t id = 0, info = 0;
        {
            DescriptorFile f(info_path, routine, kDescriptorModule);
            f.get({Text{&name, 20}}, "model name");
            f.get({&id}, "model id");
            f.get({&info}, "line 3");
            // An optional fourth line of text is read only in the generic form. A failed read
            // leaves it blank.
            if (!vond && f.try_get({Text{&info_text, 80}}, "line 4") != Status::Ok) info_text.clear();
            // The Vond form adds its own message for a too large id before the shared range check.
            if (vond) EH::hesk_critical(id > Hesk_Max_RTMs, "RTM_ID > Hesk_Max_RTMs", routine, kVondModule);
            // The id selects the model's slot.
            f.check(id, 1, Hesk_Max_RTMs, "model id");
        }
        // Models are stored by the id their file gives, so two models with the same id write the
        // same slot and the later one wins.
        auto& slot = rtm.Slot(id);
        slot.Name = rtrim(name);
        slot.ID = id;
        // Option and solar switch come from job position k, not from the slot.
        slot.Option = job.RTM_Option(k);
        if (vond) slot.Solar = job.RTM_Solar(k);
        slot.Info = info;
        if (!vond) slot.Info_Text = info_text;
        rtm.IDs(k) = id;

        // For example, model "RTTOV" with satellite "MSG" number 3 gives "<data
        // path>RTTOV_MSG03_MAP.INF".
        const std::string map_path = cut(data_dir + model + "_" + sat_part + "_MAP.INF", path_length(form));
        EH::hesk_critical(!HeskSystemTools::file_exists(map_path),
                          "HESK - RTM channel mapping information file does not exist: " + map_path, pad50(routine),
                          pad50(kDescriptorModule));
        DescriptorFile f(map_path, routine, kDescriptorModule);
        f.get({&slot.NMap}, "NMap");
        // The entry count is bounded by the channel count, which is the size of Map.
        f.check(slot.NMap, 0, Hesk_Max_Chans, "NMap");
        for (std::int32_t m = 1; m <= slot.NMap; ++m)
            f.get({&slot.Map(1, m), &slot.Map(2, m)}, indexed("channel map entry", m));
    }

    check_job_channel_count(job, routine, module);
    rtm.NChan = job.NChan;
    for (std::int32_t c = 1; c <= job.NChan; ++c) {
        rtm.ChanID(c) = job.ChanID(c);
        // Maps each job position through the satellite's channel map, the same check the imagery
        // step makes.
        rtm.ChanMap(c) = job_channel_map(job, sat, c, form, routine, module);
    }
    // Cleared here and set only when a computed channel has map index 6.
    if (vond) rtm.Solar_3x = 0;

    EH::hesk_log(2, "      Number of RTMs = " + HeskStringUtil::varstr(rtm.NRTM));

    const std::int32_t log_unit = EH::hesk_log_file_unit;
    for (std::int32_t k = 1; k <= rtm.NRTM; ++k) {
        const std::int32_t id = rtm.IDs(k);
        auto& slot = rtm.Slot(id);
        std::int32_t n = 0;
        // Counts the job channels assigned to this model's id. When several map entries match one
        // channel id, the last one fills position n.
        for (std::int32_t c = 1; c <= rtm.NChan; ++c) {
            if (job.Chan_RTM(c) != id) continue;
            ++n;
            bool matched = false;
            for (std::int32_t m = 1; m <= slot.NMap; ++m) {
                if (slot.Map(2, m) != rtm.ChanID(c)) continue;
                slot.Chan(1, n) = slot.Map(1, m);
                slot.Chan(2, n) = c;
                slot.ChanMap(n) = rtm.ChanMap(c);
                // For the channel with map index 6, the Vond form takes the slot's solar switch.
                if (vond && rtm.ChanMap(c) == 6) rtm.Solar_3x = slot.Solar;
                matched = true;
            }
            // A channel assigned to a model whose map does not list it is logged and abandons the
            // run.
            if (!matched) {
                hesk::write_log_line(log_unit, "  ERROR : Selected RTM cannot calculate this channel");
                hesk::write_log_line(log_unit, "          RTM = ", rtrim(slot.Name));
                hesk::write_log_line(log_unit, "          Input Channel Number = ", c);
                hesk::write_log_line(log_unit, "          SUBROUTINE - Load_RTM_Descriptor");
                hesk::write_log_line(log_unit, "          CODE - /HeskPrg_Initialization/HeskInitialize");
                hesk::write_log_line(log_unit, "          Job stopped");
                // The job cannot run as described: it is abandoned without products.
                hesk::stop_run(hesk::kExitAbandoned);
            }
        }
        // The slot's channel count is the number of job channels assigned to it. In the Vond form
        // a model with none stops the run.
        slot.NChan = n;
        if (vond)
            EH::hesk_critical(n == 0, "No channels selected for RTM = " + hesk::fmt::I(k, 4), routine, kVondModule);
        if (EH::hesk_verbosity > 3) {
            hesk::write_log_line(log_unit, "        RTM Number ", k);
            hesk::write_log_line(log_unit, "          RTM Name = ", rtrim(slot.Name));
            hesk::write_log_line(log_unit, "          Number of channels to calculate = ", n);
            hesk::logline_detail::Builder channels;
            channels.add("          RTM Channels: ");
            // The log line lists each channel's model-side number, entry 1 of the matched map
            // pair.
            for (std::int32_t j = 1; j <= n; ++j) channels.add(slot.Chan(1, j));
            hesk::units::write_line(log_unit, channels.s);
        }
    }

    // Grid size and absorbers come from the forecast model, so fill_auxiliary_info must run before
    // this reader.
    rtm.NRows = aux.Model.Grid.NRows;
    rtm.NCols = aux.Model.Grid.NCols;
    rtm.NAbs = aux.Model.NAbs;
    rtm.Abs_ID = aux.Model.Abs_ID;
    rtm.Abs_Units = aux.Model.Abs_Units;

    for (std::int32_t c = 1; c <= job.NChan; ++c) {
        const std::int32_t m = rtm.ChanMap(c);
        // An error of 0 or below takes the 0.15 default and also drops the bias. An error of 0
        // gives RTM_Error 0.15, stored by map index.
        const bool given = job.RTM_BT_Error(c) > 0.0f;
        rtm.RTM_Error(m) = given ? job.RTM_BT_Error(c) : 0.15f;
        if (vond) rtm.RTM_Bias(m) = given ? job.RTM_BT_Bias(c) : 0.0f;
    }

    // Every slot's four profiles are marked as not allocated, including slots no model uses.
    for (std::int32_t id = 1; id <= Hesk_Max_RTMs; ++id)
        for (std::int32_t p = 1; p <= 4; ++p) rtm.Slot(id).Profile(p).is_allocated = 0;
}

// ---------------------------------------------------------------------------------
// The generic operations.

std::int32_t initialize_process(JobDescriptor& job, SatelliteInfo& sat, ImageData& img, AuxData& aux, RtmData& rtm)
{
    // Steps run in dependency order: the job, the satellite, the imagery (which needs the channel
    // map), the auxiliary data (which reads the forecast model), and then the RTMs, which copy its
    // grid. Failures stop the run, so the result is always 0.
    EH::hesk_log(2, "  Initialize Data Structures");
    load_job_descriptor(job);
    load_satellite_info(job, sat);
    transfer_imagery_info(job, sat, img);
    load_auxiliary_info(job, aux);
    load_rtm_descriptor(job, sat, aux, rtm);
    return 0;
}

std::int32_t load_job_descriptor(JobDescriptor& job)
{
    // A generic-form wrapper that always returns 0 once the reader returns.
    read_job_file(job, LoaderForm::Generic);
    return 0;
}

std::int32_t load_satellite_info(const JobDescriptor& job, SatelliteInfo& sat)
{
    read_satellite_file(job, sat, LoaderForm::Generic);
    return 0;
}

std::int32_t transfer_imagery_info(const JobDescriptor& job, const SatelliteInfo& sat, ImageData& img)
{
    fill_imagery_info(job, sat, img, LoaderForm::Generic);
    return 0;
}

std::int32_t load_auxiliary_info(const JobDescriptor& job, AuxData& aux)
{
    fill_auxiliary_info(job, aux, LoaderForm::Generic);
    return 0;
}

std::int32_t load_fcm_descriptor(const JobDescriptor& job, AuxData& aux)
{
    // Reads only the forecast descriptor. The field selections and absorbers that
    // fill_auxiliary_info sets are left as they were.
    read_fcm_file(job, aux, LoaderForm::Generic);
    return 0;
}

std::int32_t load_rtm_descriptor(const JobDescriptor& job, const SatelliteInfo& sat, const AuxData& aux,
                                 RtmData& rtm)
{
    // Expects aux to already hold the forecast model's grid and absorbers.
    read_rtm_files(job, sat, aux, rtm, LoaderForm::Generic);
    return 0;
}

}  // namespace HeskInitialize
