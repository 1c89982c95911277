/*
 * Serves programs that fetch text from the "TXTG" service. Requests are sent through the
 * remote-data client, and M0PrintTextFromServer prints the lines that come back. A request can
 * also be broken into parallel name and value lists with the command parser and merged with a
 * predefined product read from the default-parameter files. Sending goes through text_request,
 * which also reads and drops the data bytes the server announces, so that the lines are next.
 * M0CombineRequestWithProd relies on check_product and then merge. The message tables, field
 * checks and string conversions stand alone.
 */
#include "imago/ImTextRequests.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>
#include <optional>

#include "imago/ImCmdModel.hpp"
#include "imago/ImCmdParse.hpp"
#include "imago/ImDefaultFiles.hpp"
#include "imago/ImKeyValid.hpp"
#include "imago/ImMessages.hpp"
#include "imago/ImRdaClient.hpp"
#include "imago/ImTextUtil.hpp"

namespace ImTextRequests {

namespace {

// One row of a message table: a result code and its text.
struct CodeMessage {
    std::int32_t code;
    std::string_view message;
};

constexpr std::array<CodeMessage, 9> kTextMessages = {{
    {-49603, "Dataset not of type TEXT"},
    {-49602, "Unable to open requested file"},
    {-49601, "Unable to resolve file name with IMPATH or REDIRECT"},
    {-49502, "Unable to extract the name of the requested file from RESOLV.SRV"},
    {-49501, "Unable to parse request string"},
    {-49500, "Neither Group/Dataset, nor FILE= occurs in client request string"},
    {-49000, "Unable to initialize Imago environment"},
    {kLineTooLong, "Not enough room in the output string for this line"},
    {kTextMemory, "Memory allocation error"},
}};

constexpr std::string_view kMemoryError = "Memory allocation error";

// Codes are unique within each table, but the same code can appear in both tables with different
// texts: -41502 is kTextMemory here and a server-string allocation error in the weather table.
constexpr std::array<CodeMessage, 66> kWxTextMessages = {{
    {-47009, kMemoryError},
    {-46504, kMemoryError},
    {-45811, kMemoryError},
    {-45010, kMemoryError},
    {-45003, kMemoryError},
    {-41705, kMemoryError},
    {-41150, kMemoryError},
    {-41140, kMemoryError},
    {-41130, kMemoryError},
    {-41120, kMemoryError},
    {-41110, kMemoryError},
    {-41100, kMemoryError},
    {-41090, kMemoryError},
    {-41060, kMemoryError},
    {-41050, kMemoryError},
    {-41030, kMemoryError},
    {-41020, kMemoryError},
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
}};

// Linear scan for the first row with CODE. Example: -49601 gives its own text and 0; a code in
// neither table gives GENERAL and 1. Allocation failure while assigning gives -1.
template <std::size_t N>
std::int32_t look_up(const std::array<CodeMessage, N>& table, std::string_view general, std::int32_t code,
                     std::string* message)
{
    if (message == nullptr) return -1;
    const auto row = std::find_if(table.begin(), table.end(), [code](const CodeMessage& m) { return m.code == code; });
    try {
        *message = row != table.end() ? row->message : general;
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return row != table.end() ? 0 : 1;
}

// Plain ASCII ranges, so the checks do not depend on the locale the way isupper does.
bool upper_or_digit(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool upper(char c) { return c >= 'A' && c <= 'Z'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

// A field of LOW to HIGH characters, each an upper-case letter or a digit.
std::int32_t check_field(std::string_view text, std::size_t low, std::size_t high)
{
    // Length is checked before characters: "AB" in a 3..3 field gives -1 even though both letters
    // are valid; "ab1" gives -2.
    if (text.size() < low || text.size() > high) return -1;
    return std::all_of(text.begin(), text.end(), upper_or_digit) ? 0 : -2;
}

// The product keyword NAME stands for (its pattern without the '.'), or NAME itself.
std::string product_keyword(const std::string& name)
{
    // The first pattern that M0keycmp reports as a match (0) gives the full keyword with its '.'
    // removed. Under the abbreviation rule, "SOU" matching "SOU.RCE" gives "SOURCE". Names that
    // match no pattern come back unchanged.
    for (const std::string_view pattern : kProductKeywords) {
        if (ImCmdModel::M0keycmp(pattern, name) != 0) continue;
        std::string full(pattern);
        full.erase(std::remove(full.begin(), full.end(), '.'), full.end());
        return full;
    }
    return name;
}

// The field check of a product keyword's values and its failure code.
struct ValueCheck {
    std::string_view keyword;
    std::int32_t (*check)(std::string_view);
    std::int32_t failure;
};

// Only these five keywords have their values checked; the values of DAY, DTIME, MATCH, NUM and
// PRODUCT pass unchecked.
constexpr std::array<ValueCheck, 5> kValueChecks = {{
    {"APRO", M0AFOSHeaderOK, kInvalidApro},
    {"ASTN", M0AFOSStationOK, kInvalidAstn},
    {"SOURCE", M0SOURCEOK, kInvalidSource},
    {"WMO", M0WMOHeaderOK, kInvalidWmo},
    {"WSTN", M0WMOStationOK, kInvalidWstn},
}};

// Checks the product's definition: its keywords against the product keyword list and
// the values of those that have a field check. 0 or the failure code.
std::int32_t check_product(const std::string& product, const std::vector<std::string>& keywords)
{
    std::string definition;
    // The product's whole definition string (no keyword given); a product without one counts as a
    // missing PROD string.
    if (ImDefaultFiles::M0GetDefaultString(product.c_str(), nullptr, &definition) != 0) return kNoProdString;
    // Parsed as a command named after the product, so that its positional values stay
    // positional.
    const std::int32_t handle = ImCmdParse::parse_text(product + " " + definition);
    if (handle <= 0) return kNoProdString;
    const std::vector<std::string> valid(kProductKeywords.begin(), kProductKeywords.end());
    // The handle is freed before its result is tested, so both outcomes release it.
    const std::int32_t valid_rc = ImKeyValid::Imargkey(handle, static_cast<std::int32_t>(valid.size()), &valid, 0);
    ImCmdModel::Imargfree(handle);
    if (valid_rc != 0) return kInvalidProductKeyword;
    for (const std::string& name : keywords) {
        // Keywords are compared in full form, so an abbreviated product keyword still finds its
        // field check.
        const std::string keyword = product_keyword(name);
        const auto check = std::find_if(kValueChecks.begin(), kValueChecks.end(),
                                        [&keyword](const ValueCheck& c) { return c.keyword == keyword; });
        if (check == kValueChecks.end()) continue;
        std::int32_t n = 0;
        // Every value of the keyword is fetched and checked in turn. The first unreadable or
        // invalid value stops the check with that keyword's failure code.
        if (ImDefaultFiles::M0GetDefaultKeyNumParms(product.c_str(), name.c_str(), &n) != 0) return check->failure;
        for (std::int32_t i = 1; i <= n; ++i) {
            std::string value;
            if (ImDefaultFiles::M0GetDefaultArgStr(product.c_str(), name.c_str(), i, &value) != 0 ||
                check->check(value) != 0)
                return check->failure;
        }
    }
    return 0;
}

// Appends to the output lists, which the caller has cleared. Product keywords come first with
// their whole value text, then request keywords the product lacks. Returns 2, or kBothAproAndWmo
// when APRO and WMO both appear under any spelling.
std::int32_t merge(const std::string& product, const std::vector<std::string>& product_names, std::int32_t count,
                   const std::vector<std::string>& names, const std::vector<std::string>& values,
                   std::vector<std::string>& names_out, std::vector<std::string>& values_out)
{
    std::vector<std::string> defined;
    for (const std::string& name : product_names) {
        std::string text;
        // Returning here leaves the outputs partly filled; the caller clears them for every
        // negative result.
        if (ImDefaultFiles::M0GetDefaultString(product.c_str(), name.c_str(), &text) != 0) return kNoProdString;
        names_out.push_back(name);
        values_out.push_back(text);
        defined.push_back(product_keyword(name));
    }
    for (std::int32_t i = 0; i < count; ++i) {
        const auto k = static_cast<std::size_t>(i);
        if (names[k] == "PROD") continue;
        // Compared in full form, so a request's "APR" is dropped when the product defines "APRO".
        if (std::find(defined.begin(), defined.end(), product_keyword(names[k])) != defined.end()) continue;
        names_out.push_back(names[k]);
        values_out.push_back(values[k]);
    }
    bool apro = false, wmo = false;
    for (const std::string& name : names_out) {
        const std::string keyword = product_keyword(name);
        apro = apro || keyword == "APRO";
        wmo = wmo || keyword == "WMO";
    }
    return apro && wmo ? kBothAproAndWmo : 2;
}

// Longest line M0PrintTextFromServer reads; its buffer has one more byte.
constexpr std::int32_t kLongestLine = 1000;

std::string_view trimmed(std::string_view field)
{
    const std::size_t end = field.find_last_not_of(' ');
    // Example: "ABC  " becomes "ABC"; an all-blank field becomes empty.
    return end == std::string_view::npos ? std::string_view() : field.substr(0, end + 1);
}

// Sends the text and drops the data the server announces.
std::int32_t text_request(const std::string& text, std::int32_t show_errors)
{
    std::int32_t count = 0;
    std::int32_t rc = ImRdaClient::M0cxreq("TXTG", text, 0, nullptr, count);
    ImMessages::Imdprintf("Number of bytes back from M0cxreq %d   %d\n", count, rc);
    if (rc == 0) {
        char drop[4096];
        for (std::int32_t left = count; left > 0 && rc == 0;) {
            const std::int32_t chunk = std::min<std::int32_t>(left, static_cast<std::int32_t>(sizeof drop));
            if (ImRdaClient::m0cxread_(chunk, drop) != 0) rc = ImRdaClient::kTransferFailed;
            left -= chunk;
        }
    } else if (show_errors != 0) {
        // The server's error is shown only on request when SHOW_ERRORS is nonzero; the result is
        // returned either way.
        ImRdaClient::m0cxerms();
    }
    return rc;
}

}  // namespace

std::int32_t M0textgt(std::string_view request, std::int32_t n, const char* const* parameters,
                      std::int32_t show_errors)
{
    std::string text;
    try {
        text = request;
        // A null parameter array sends the request alone; a null entry still adds its blank.
        for (std::int32_t i = 0; i < n && parameters != nullptr; ++i) {
            text += ' ';
            if (parameters[i] != nullptr) text += parameters[i];
        }
    } catch (const std::bad_alloc&) {
        // Nothing has been sent yet, so no relay needs closing.
        return kTextMemory;
    }
    return text_request(text, show_errors);
}

std::int32_t m0textgt_(std::string_view request, const std::int32_t& n, std::span<const char> parameters,
                       std::int32_t width, const std::int32_t& show_errors)
{
    std::string text;
    try {
        text = trimmed(request);
        for (std::int32_t i = 0; i < n && width > 0; ++i) {
            const std::size_t at = static_cast<std::size_t>(i) * static_cast<std::size_t>(width);
            // Fields are WIDTH apart. A field that would run past the span ends the list: with n
            // 2, width 8 and 12 characters, only the first field is sent. A width of 0 or less
            // sends the request alone.
            if (at + static_cast<std::size_t>(width) > parameters.size()) break;
            text += ' ';
            text += trimmed(std::string_view(parameters.data() + at, static_cast<std::size_t>(width)));
        }
    } catch (const std::bad_alloc&) {
        return kTextMemory;
    }
    return text_request(text, show_errors);
}

std::int32_t M0PrintTextFromServer(std::string_view request, std::int32_t n, const char* const* parameters,
                                   std::int32_t destination)
{
    const std::int32_t rc = M0textgt(request, n, parameters, 1);
    if (rc != 0) {
        // A transfer failure leaves the relay open; nothing more is read from it.
        if (rc == ImRdaClient::kTransferFailed) ImRdaClient::m0cxclos("M0PrintTextFromServer", 0);
        return rc;
    }
    std::array<char, kLongestLine + 1> line{};  // the last byte stays the terminator
    std::int32_t failed = 0;
    for (bool first = true;; first = false) {
        // 1 ends the text, 0 delivers a line, and anything else is a failure.
        const std::int32_t got = ImRdaClient::M0txtread(std::span<char>(line.data(), kLongestLine));
        if (got == 1) break;
        if (got != 0) {
            // A failure on the first read closes the relay and skips m0cxfin. A later failure
            // leaves the loop, still finishes the transaction, and wins over the finish's result.
            if (first) {
                ImRdaClient::m0cxclos("M0PrintTextFromServer", 0);
                return got;
            }
            failed = got;
            break;
        }
        if (destination == 1) {
            ImMessages::Imeprintf("%s\n", line.data());
        } else if (destination == 2) {
            ImMessages::Imdprintf("%s\n", line.data());
        } else {
            ImMessages::Imprintf("%s\n", line.data());
        }
    }
    const std::int32_t fin = ImRdaClient::m0cxfin();
    if (failed != 0) return failed;
    // Only a negative result of the finish counts as a failure.
    return fin < 0 ? fin : 0;
}

std::int32_t M0TextErrorString(std::int32_t code, std::string* message)
{
    return look_up(kTextMessages, "General Text error", code, message);
}

std::int32_t M0WxTextErrorString(std::int32_t code, std::string* message)
{
    return look_up(kWxTextMessages, "General Weather Text error", code, message);
}

std::int32_t M0AFOSHeaderOK(std::string_view text) { return check_field(text, 3, 3); }
std::int32_t M0AFOSStationOK(std::string_view text) { return check_field(text, 2, 3); }
std::int32_t M0SOURCEOK(std::string_view text) { return check_field(text, 2, 4); }
std::int32_t M0WMOStationOK(std::string_view text) { return check_field(text, 4, 4); }

// Example: "SAUS70-80" is 0 (two runs of two digits split by the dash); "SAUS123" is -4; "SAUS70-"
// is -7; "SAUS7?-80" is -8. The '?' test covers the whole text, so a '?' in character 3 or 4 with
// a dash also gives -8. A 2-character header skips both loops.
std::int32_t M0WMOHeaderOK(std::string_view text)
{
    const std::size_t n = text.size();
    if (n != 2 && (n < 4 || n > 9)) return -1;
    if (!upper(text[0]) || !upper(text[1])) return -2;
    for (std::size_t i = 2; i < std::min<std::size_t>(n, 4); ++i)
        if (!upper(text[i]) && text[i] != '?') return -3;
    bool dash = false;
    std::int32_t run = 0;
    for (std::size_t i = 4; i < n; ++i) {
        const char c = text[i];
        if (digit(c) || c == '?') {
            // The run counts digits and '?' together and restarts after the dash.
            if (++run > 2) return -4;
        } else if (c == '-') {
            if (dash) return -6;
            dash = true;
            run = 0;
        } else {
            return -5;
        }
    }
    if (text.back() == '-') return -7;
    if (dash && text.find('?') != std::string_view::npos) return -8;
    return 0;
}

std::int32_t M0StringToKeywordsParms(std::string_view request, std::int32_t& count, std::vector<std::string>& names,
                                     std::vector<std::string>& values)
{
    // Cleared first, so every failure leaves empty lists and a count of 0.
    count = 0;
    names.clear();
    values.clear();
    const std::int32_t handle = ImCmdParse::parse_text(request);
    if (handle <= 0) return kUnparsable;
    std::int32_t rc = 0;
    try {
        const ImCmdModel::ImArgList* list = ImCmdModel::M0argptr(handle);
        if (list == nullptr) {
            rc = kNamesUnreadable;
        } else {
            // Each value between single quotes, one blank between them.
            const auto quoted = [](const std::vector<std::string>& entries, std::size_t from) {
                std::string text;
                for (std::size_t i = from; i < entries.size(); ++i) {
                    if (i > from) text += ' ';
                    text += '\'' + entries[i] + '\'';
                }
                return text;
            };
            // The positional row holds the words in order from its entry 0.
            if (!list->rows.empty() && !list->rows[0].entries.empty()) {
                names.emplace_back();
                values.push_back(quoted(list->rows[0].entries, 0));
            }
            for (std::size_t r = 1; r < list->rows.size() && rc == 0; ++r) {
                const std::vector<std::string>& entries = list->rows[r].entries;
                // Rows whose first entry is the parser's quote marker are not keywords and are
                // skipped.
                if (entries.empty() || entries[0] == ImCmdModel::kQuoteRow) continue;
                // The entry is still pushed, but the loop stops; the lists are cleared below.
                if (entries.size() < 2) rc = kNoValues;
                names.push_back(entries[0]);
                values.push_back(quoted(entries, 1));
            }
        }
    } catch (const std::bad_alloc&) {
        rc = kKeywordsMemory;
    }
    // Freed on every path once the parse has given a handle.
    ImCmdModel::Imargfree(handle);
    if (rc != 0) {
        names.clear();
        values.clear();
        return rc;
    }
    count = static_cast<std::int32_t>(names.size());
    return 0;
}

std::int32_t M0CombineRequestWithProd(std::int32_t count, const std::vector<std::string>& names,
                                      const std::vector<std::string>& values, std::int32_t& combined,
                                      std::vector<std::string>& names_out, std::vector<std::string>& values_out,
                                      std::int32_t& code)
{
    combined = 0;
    names_out.clear();
    values_out.clear();
    // COUNT must fit both lists; otherwise kBadParameter is both the result and CODE.
    if (count < 0 || static_cast<std::size_t>(count) > names.size() ||
        static_cast<std::size_t>(count) > values.size()) {
        code = ImMessages::kBadParameter;
        return code;
    }
    std::int32_t rc = 0;
    try {
        const auto first = names.begin();
        // Only the exact name "PROD" is looked for, within the first COUNT names.
        const auto prod = std::find(first, first + count, "PROD");
        if (prod == first + count) {
            rc = 1;
        } else if (const std::string& value = values[static_cast<std::size_t>(prod - first)]; value.size() < 2) {
            rc = kNoProdString;
        } else {
            // First and last characters dropped: "'WX1'" names product "WX1".
            const std::string product = value.substr(1, value.size() - 2);
            std::vector<std::string> product_names;
            std::int32_t n = 0;
            // When the product's keywords cannot be had, rc stays 0 and the request is copied
            // below. check_product then merge never leave 0, since merge returns 2 or a negative
            // code.
            if (ImDefaultFiles::M0GetDefaultKeywords(product.c_str(), &n, &product_names) == 0) {
                rc = check_product(product, product_names);
                if (rc == 0) rc = merge(product, product_names, count, names, values, names_out, values_out);
            }
        }
        // Results 0 and 1 copy the request; 2 keeps the merged lists.
        if (rc == 0 || rc == 1) {
            names_out.assign(first, first + count);
            values_out.assign(values.begin(), values.begin() + count);
        }
    } catch (const std::bad_alloc&) {
        rc = kMergeMemory;
    }
    if (rc < 0) {
        names_out.clear();
        values_out.clear();
    }
    // 0 after any failure, since the lists were cleared.
    combined = static_cast<std::int32_t>(names_out.size());
    code = std::min(rc, 0);
    return rc;
}

std::int32_t M0CatArrayToString(const char* const* strings, std::int32_t count, const char* separator,
                                std::string* result)
{
    // RESULT is written only on success.
    if (result == nullptr || count < 0 || (strings == nullptr && count > 0)) return -2;
    std::string out;
    for (std::int32_t i = 0; i < count; ++i) {
        if (i > 0 && separator != nullptr) out += separator;
        // A null entry still gets its separators: {"a", null, "b"} with "," gives "a,,b".
        if (strings[i] != nullptr) out += strings[i];
    }
    *result = std::move(out);
    return 0;
}

std::int32_t M0CompareStringToList(const char* text, std::int32_t count, const char* const* list)
{
    // A count of 0 or less returns before TEXT is checked, so even a null text gives 0.
    if (count <= 0) return 0;
    if (text == nullptr || text[0] == '\0') return -1;
    if (list == nullptr) return -2;
    for (std::int32_t i = 0; i < count; ++i)
        if (list[i] != nullptr && std::strcmp(list[i], text) == 0) return i + 1;
    return -2;
}

std::int32_t M0CStringArrayToFCharArray(const char* const* strings, std::int32_t count, char* fields,
                                        std::int32_t width)
{
    if (count < 0 || width < 0 || (count > 0 && (strings == nullptr || fields == nullptr))) return -1;
    for (std::int32_t i = 0; i < count; ++i)
        ImTextUtil::strtofs(fields + static_cast<std::ptrdiff_t>(i) * width, strings[i] != nullptr ? strings[i] : "",
                            width);
    return 0;
}

std::int32_t M0FCharArrayToCStringArray(const char* fields, std::int32_t count, std::vector<std::string>& strings,
                                        std::int32_t width)
{
    strings.clear();
    if (fields == nullptr || count < 1 || width < 1) return -1;
    const std::optional<std::vector<std::string>> texts = ImTextUtil::Imfstoarr(fields, count, width);
    // On failure the output stays cleared.
    if (!texts) return -1;
    strings = *texts;
    return 0;
}

std::int32_t M0StripRightNonPrint(char* text, std::int32_t kind)
{
    if (text == nullptr || text[0] == '\0') return 0;
    std::size_t n = std::strlen(text);
    const auto keep = [kind](char c) {
        const auto u = static_cast<unsigned char>(c);
        return kind == 1 ? std::isgraph(u) != 0 : kind == 2 ? std::isprint(u) != 0 : false;
    };
    while (n > 1 && !keep(text[n - 1])) --n;
    text[n] = '\0';
    return n == 1 ? 0 : static_cast<std::int32_t>(n);
}

std::int32_t M0FStringToCString(char* result, const char* field, std::int32_t field_length, std::int32_t n)
{
    if (result == nullptr) return 0;
    // Example: FIELD_LENGTH 8 with N 10 copies 7 characters; RESULT needs 8 bytes. A negative N or
    // a null field gives an empty string.
    std::int32_t count = n < field_length ? n : field_length - 1;
    if (field == nullptr) count = 0;
    count = std::max(count, 0);
    if (count > 0) std::memcpy(result, field, static_cast<std::size_t>(count));
    result[count] = '\0';
    // The strip keeps the first character, even when it is not graphic.
    M0StripRightNonPrint(result, 1);
    return 0;
}

}  // namespace ImTextRequests
