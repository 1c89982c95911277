// Routines for programs that fetch text products from a remote-data text service:
// the texts of the coded errors of the text and weather-text services, the checks of
// the station and header fields of weather-bulletin requests, the merge of a request
// with the keywords of a predefined product (kept in default-parameter files, see
// ImDefaultFiles), and conversions between string arrays and fixed-width text fields.
// No other part of the system calls them.
//
// A request's keywords travel as two parallel lists: the keyword names (upper case,
// as the command parser makes them; the positional words under the empty name) and
// their value strings, each value between single quotes and separated by one blank
// ('a' 'b').
//
// Keywords of a predefined product ('.' marks the shortest abbreviation): APR.O, AST.N,
// DAY, DTI.ME, MAT.CH, NUM, PRO.DUCT, SOU.RCE, WMO, WST.N.
//
// A text request goes to the service "TXTG" through the remote-data client
// (ImRdaClient). Its answer: a data count and that many bytes (read and dropped), then
// the lines, each a 4-byte big-endian length and that many bytes; a length of 0 ends
// the text; then the trailer that ends the transaction.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ImTextRequests {

// Result codes.
inline constexpr std::int32_t kLineTooLong = -41801;
inline constexpr std::int32_t kTextMemory = -41502;
inline constexpr std::int32_t kBothAproAndWmo = -41000;
inline constexpr std::int32_t kUnparsable = -41701;
inline constexpr std::int32_t kNamesUnreadable = -41702;
inline constexpr std::int32_t kNoValues = -41703;
inline constexpr std::int32_t kValueUnreadable = -41704;
inline constexpr std::int32_t kKeywordsMemory = -41705;
inline constexpr std::int32_t kNoProdString = -47004;
inline constexpr std::int32_t kInvalidProductKeyword = -47008;
inline constexpr std::int32_t kMergeMemory = -47009;
inline constexpr std::int32_t kInvalidApro = -47101;
inline constexpr std::int32_t kInvalidAstn = -47102;
inline constexpr std::int32_t kInvalidSource = -47103;
inline constexpr std::int32_t kInvalidWmo = -47104;
inline constexpr std::int32_t kInvalidWstn = -47105;

inline constexpr std::array<std::string_view, 10> kProductKeywords = {
    "APR.O", "AST.N", "DAY", "DTI.ME", "MAT.CH", "NUM", "PRO.DUCT", "SOU.RCE", "WMO", "WST.N"};

// Starts a text request: the request followed by each of the N parameters, one blank
// between them, to the service "TXTG" without data bytes. The debug line "Number of
// bytes back from M0cxreq <count>   <result>". On success every byte of the data the
// server announces is read and dropped, so the lines follow; on failure with
// SHOW_ERRORS set the server's error is shown (m0cxerms). The request's result (see
// ImRdaClient::M0cxreq; -1 also when the announced bytes cannot be read, the relay then
// open), or kTextMemory.
std::int32_t M0textgt(std::string_view request, std::int32_t n, const char* const* parameters,
                      std::int32_t show_errors);
// The same with the request as a blank-padded field and the parameters as N fields of
// WIDTH characters (trailing blanks dropped).
std::int32_t m0textgt_(std::string_view request, const std::int32_t& n, std::span<const char> parameters,
                       std::int32_t width, const std::int32_t& show_errors);

// Prints the lines of a text request (M0textgt with the errors shown): each line of at
// most 1000 characters, followed by a line feed, to the error destination
// (DESTINATION 1), the debug destination (2) or the status output (any other value),
// until the end of the text or a failed read; then the transaction is finished
// (m0cxfin). 0; the request's failure or that of the first read at once (the relay
// closed); the code of a later failed read (kLineTooLong for a longer line), or a
// negative return code of the finish.
std::int32_t M0PrintTextFromServer(std::string_view request, std::int32_t n, const char* const* parameters,
                                   std::int32_t destination);

// The message of a code of the text service / of the weather-text service: 0 for a
// listed code, 1 for any other (the general message); -1 when there is no place for
// the message.
std::int32_t M0TextErrorString(std::int32_t code, std::string* message);
std::int32_t M0WxTextErrorString(std::int32_t code, std::string* message);

// Field checks: 0 valid; -1 wrong length; -2 a character that is not an upper-case
// letter or a digit. AFOS header exactly 3 characters, AFOS station 2 or 3, source 2
// to 4, WMO station exactly 4.
std::int32_t M0AFOSHeaderOK(std::string_view text);
std::int32_t M0AFOSStationOK(std::string_view text);
std::int32_t M0SOURCEOK(std::string_view text);
std::int32_t M0WMOStationOK(std::string_view text);

// A bulletin header TTAAii with wild cards ('?') and one range ('-'): 0, or
//   -1 a length other than 2 or 4 to 9; -2 characters 1 and 2 not upper-case letters;
//   -3 characters 3 and 4 neither upper-case letters nor '?'; -4 a run of more than 2
//   digits or '?' in characters 5 to 9; -5 another character there; -6 a second '-';
//   -7 a final '-'; -8 a '-' together with a '?'.
std::int32_t M0WMOHeaderOK(std::string_view text);

// A request's keyword lists from its text (parsed as a command): the positional words
// as one entry under the empty name (when there are any), then one entry per keyword
// in order. 0, or kUnparsable, kNamesUnreadable, kNoValues (a keyword without values).
std::int32_t M0StringToKeywordsParms(std::string_view request, std::int32_t& count, std::vector<std::string>& names,
                                     std::vector<std::string>& values);

// Merges the request's COUNT keywords with the predefined product its PROD keyword
// names (the value without its first and last character, the quotes), whose keywords
// come from the default-parameter files of the file list set (ImDefaultFiles):
//   1  the request has no PROD: its keywords copied;
//   0  the product's keywords cannot be had (not defined): the request's copied;
//   2  merged: first the product's keywords with their value strings, then every
//      request keyword the product does not define (the same keyword by the product
//      keywords' abbreviation rule), PROD itself left out;
//   kNoProdString (the product's definition), kInvalidProductKeyword (a keyword
//   outside the list above), kInvalidApro ... kInvalidWstn (a value that fails its
//   field check), kBothAproAndWmo (the merged list holds both), kMergeMemory; -22222
//   when COUNT exceeds the lists. The result, or 0 when it is not negative, in CODE.
std::int32_t M0CombineRequestWithProd(std::int32_t count, const std::vector<std::string>& names,
                                      const std::vector<std::string>& values, std::int32_t& combined,
                                      std::vector<std::string>& names_out, std::vector<std::string>& values_out,
                                      std::int32_t& code);

// Joins COUNT strings with SEPARATOR between them (not after the last): 0, or -2 for
// absent strings or result or a negative count. An absent separator joins without one.
std::int32_t M0CatArrayToString(const char* const* strings, std::int32_t count, const char* separator,
                                std::string* result);

// The 1-based position of the first of COUNT list entries equal to TEXT; 0 when COUNT
// is 0 or less; -1 for an empty text; -2 when it is not in the list.
std::int32_t M0CompareStringToList(const char* text, std::int32_t count, const char* const* list);

// COUNT strings into COUNT blank-padded fields of WIDTH characters (cut at WIDTH): 0,
// or -1 for absent arguments or a negative count or width.
std::int32_t M0CStringArrayToFCharArray(const char* const* strings, std::int32_t count, char* fields,
                                        std::int32_t width);
// COUNT fields of WIDTH characters, trailing blanks removed, into a new string vector:
// 0, or -1 for absent fields or a count or width below 1.
std::int32_t M0FCharArrayToCStringArray(const char* fields, std::int32_t count, std::vector<std::string>& strings,
                                        std::int32_t width);

// Removes the trailing characters of TEXT that are not graphic (kind 1) or not
// printable (kind 2), never its first character; any other kind leaves only the first
// character. The remaining length, or 0 when only the first character is left.
std::int32_t M0StripRightNonPrint(char* text, std::int32_t kind);

// Copies N characters of a field of FIELD_LENGTH characters (FIELD_LENGTH - 1 when N is
// not smaller), terminates them and removes trailing non-graphic characters. RESULT
// holds one byte more than is copied. 0.
std::int32_t M0FStringToCString(char* result, const char* field, std::int32_t field_length, std::int32_t n);

}  // namespace ImTextRequests
