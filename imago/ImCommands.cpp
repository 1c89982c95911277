/*
 * Runs command lines as child processes. run_line turns a line into a program file and an argument
 * line, trying the line's own program first and falling back to the script runner "run.k" with the
 * line's RUN form when that program is not found. A runner callback then starts the child, either
 * synchronously through M0sync or asynchronously through M0async. M0sync waits for the child and
 * then restores the caller's saved negative user-common words. M0async records the child in the
 * process's shared child list, which M0zombie_poll trims as children are reaped. Imkeyin also
 * clears IMENV_NEGUC around the start, so the child inherits an empty value.
 */
#include "imago/ImCommands.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>

#include "imago/ImCmdModel.hpp"
#include "imago/ImCmdParse.hpp"
#include "imago/ImFileNames.hpp"
#include "imago/ImProcess.hpp"
#include "imago/ImStartup.hpp"
#include "imago/ImUserCommon.hpp"
#include "imago/kb1vas.hpp"

namespace ImCommands {

namespace {

// Negative words a synchronous command may change and the caller gets back.
constexpr std::array<std::int32_t, 14> kSavedWords = {31, 32, 33, 34, 35, 36, 37, 45, 46, 40, 120, 121, 122, 123};
// Exit status of a child whose execv failed. M0sync reports it as -1, so a command that itself
// exits with 127 looks the same as one that never started.
constexpr int kCannotStart = 127;

bool visible(char c) { return std::isgraph(static_cast<unsigned char>(c)) != 0; }
bool white(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Only trailing blanks are dropped, not other white space, so a blank-padded field becomes its
// text.
std::string trim_right(std::string_view text)
{
    std::size_t n = text.size();
    while (n > 0 && text[n - 1] == ' ') --n;
    return std::string(text.substr(0, n));
}

// The program found along PATH, refusing anything that is not a bare name.
std::optional<std::string> find_program(std::string_view program)
{
    // Only bare names reach the PATH search; an empty name or one holding '/' gives none, which
    // the callers report as -2.
    if (program.empty() || program.find('/') != std::string_view::npos) return std::nullopt;
    return ImFileNames::pathvecsearch(ImFileNames::PATHvec(), program, 1, S_IFREG);
}

// Argument vector of execv: pointers into the caller's strings.
std::vector<char*> exec_vector(std::vector<std::string>& words)
{
    // The pointers borrow the strings' storage, so WORDS must stay alive and unchanged until
    // execv; M0sync and M0async copy argv into a local vector for this reason. execv needs the
    // closing null pointer.
    std::vector<char*> v;
    for (std::string& w : words) v.push_back(w.data());
    v.push_back(nullptr);
    return v;
}

// The RUN form of a text, or none.
std::optional<std::string> run_form(const std::string& text)
{
    std::int32_t consumed = 0;
    const std::int32_t handle = ImCmdParse::Imargparse(text.c_str(), nullptr, &consumed);
    if (handle < 0) return std::nullopt;
    std::string form;
    std::string name;
    // A null syntax takes the default one. The text must be consumed whole, so a line holding a
    // second command after ';' has no RUN form.
    if (consumed == static_cast<std::int32_t>(text.size()) && ImCmdModel::M0argget(handle, nullptr, 0, &name) >= 0) {
        // Without a command name, the name RUN is set; otherwise the name is put under the keyword
        // FILE.
        const std::int32_t put = name.empty() ? ImCmdModel::M0argput(handle, nullptr, 0, "RUN")
                                              : ImCmdModel::M0argput(handle, "FILE", 1, name);
        if (put >= 0) form = ImCmdParse::Imargcmd(handle).value_or(std::string());
    }
    // The list is freed on every path once it is parsed, and an empty rebuilt text counts as no
    // form.
    ImCmdModel::Imargfree(handle);
    if (form.empty()) return std::nullopt;
    return form;
}

// 1 when the line parses whole with a command name whose script (name + ".IMB") is
// not readable; 0 otherwise.
bool script_missing(const std::string& line)
{
    std::int32_t consumed = 0;
    const std::int32_t handle = ImCmdParse::Imargparse(line.c_str(), nullptr, &consumed);
    if (handle < 0) return false;
    std::string name;
    // A line that does not parse, leaves text over or has no command name counts as not missing,
    // so run_line goes on to try its RUN form.
    bool missing = false;
    if (consumed == static_cast<std::int32_t>(line.size()) && ImCmdModel::M0argget(handle, nullptr, 0, &name) >= 0 &&
        !name.empty()) {
        const std::optional<std::string> path = ImFileNames::Impathname(name + ".IMB");
        missing = !path || ImFileNames::imeaccess(*path, 4, S_IFREG) != 0;
    }
    ImCmdModel::Imargfree(handle);
    return missing;
}

using Runner = std::function<std::int32_t(const std::string& program, const std::string& line)>;

std::int32_t run_line(std::string_view text, const Runner& runner)
{
    std::string line(text);
    // A first word "/" is replaced in place by KILL at its offset, so " / 5" becomes " KILL 5"
    // before the program is chosen.
    const std::int32_t slash = M0iskeyin(line, "/");
    if (slash >= 0) line.replace(static_cast<std::size_t>(slash), 1, "KILL");
    // The quote must be in the first column. When the rest of the line has no RUN form, the whole
    // line is run as it stands.
    if (!line.empty() && line[0] == '\'') {
        if (const std::optional<std::string> form = run_form(line.substr(1))) return runner(program_file("RUN"), *form);
    }
    const std::int32_t result = runner(program_file(line), line);
    // -2 means the program was not found; any other result, failures included, is final.
    if (result != -2) return result;
    // A command name whose .IMB script is not readable gives -2 without trying the runner.
    if (script_missing(line)) return -2;
    const std::optional<std::string> form = run_form(line);
    if (!form) return -2;
    return runner(program_file("RUN"), *form);
}

std::vector<std::string> command_vector(const std::string& line) { return {" ", line}; }

}  // namespace

std::string program_file(std::string_view line)
{
    // Leading white space is skipped, and the first word ends at the first non-visible character.
    // For example, "  EG I 1 1" gives "eg.k", and a blank line gives ".k".
    std::size_t p = 0;
    while (p < line.size() && white(line[p])) ++p;
    std::string file;
    for (; p < line.size() && visible(line[p]); ++p)
        file += static_cast<char>(std::tolower(static_cast<unsigned char>(line[p])));
    return file + ".k";
}

std::int32_t M0iskeyin(std::string_view line, std::string_view word)
{
    std::size_t p = 0;
    while (p < line.size() && white(line[p])) ++p;
    // p is at most the size here, so the unsigned difference cannot wrap; a rest shorter than the
    // word fails.
    if (line.size() - p < word.size()) return -1;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(line[p + i])) != std::toupper(static_cast<unsigned char>(word[i])))
            return -1;
    }
    const std::size_t after = p + word.size();
    // The word must end the line or be followed by a non-visible character, so "/5" does not match
    // "/" while "/ 5" gives 0.
    if (after < line.size() && visible(line[after])) return -1;
    return static_cast<std::int32_t>(p);
}

std::int32_t M0sync(std::string_view program, const std::vector<std::string>& argv)
{
    const std::optional<std::string> path = find_program(program);
    if (!path) return -2;
    std::array<std::int32_t, kSavedWords.size()> saved{};
    // The words are read before the fork and written back after the wait, even when the wait
    // fails. Changes the child makes to them through the shared negative common therefore do not
    // reach the caller.
    for (std::size_t i = 0; i < kSavedWords.size(); ++i) saved[i] = ImUserCommon::Imluc(-kSavedWords[i]);
    const auto restore = [&] {
        for (std::size_t i = 0; i < kSavedWords.size(); ++i) ImUserCommon::Impuc(saved[i], -kSavedWords[i]);
    };
    std::vector<std::string> words = argv;
    std::vector<char*> vec = exec_vector(words);
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    // In the child, execv returns only on failure, and _exit then leaves at once with 127.
    if (pid == 0) {
        ::execv(path->c_str(), vec.data());
        ::_exit(kCannotStart);
    }
    int status = 0;
    long r = 0;
    // A wait cut short by a signal is retried.
    do {
        r = ImStartup::M0waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    restore();
    if (r < 0) return -1;
    // A child ended by a signal, or one that exits with 127, gives -1.
    if (WIFEXITED(status) && WEXITSTATUS(status) != kCannotStart) return WEXITSTATUS(status);
    return -1;
}

std::int32_t M0async(std::string_view program, const std::vector<std::string>& argv, long* pid)
{
    const std::optional<std::string> path = find_program(program);
    if (!path) return -2;
    std::vector<std::string> words = argv;
    std::vector<char*> vec = exec_vector(words);
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        ::execv(path->c_str(), vec.data());
        ::_exit(kCannotStart);
    }
    if (pid != nullptr) *pid = child;
    // The child is listed before the poll, so the poll also reaps earlier children that have
    // ended. A child whose exec fails is reaped later like any other, and this call still returns
    // 0.
    M0zombie_add(child);
    M0zombie_poll();
    return 0;
}

void M0zombie_add(long pid) { ImProcess::process_state().children.children.push_back(pid); }

void M0zombie_poll()
{
    std::vector<long>& list = ImProcess::process_state().children.children;
    std::vector<long> alive;
    // A running child (0) or an interrupted wait keeps the id; a reaped child or any other waitpid
    // failure drops it. A different process reported for a specific id ends the program.
    for (const long pid : list) {
        int status = 0;
        const pid_t r = ::waitpid(static_cast<pid_t>(pid), &status, WNOHANG);
        if (r == 0 || (r < 0 && errno == EINTR)) {
            alive.push_back(pid);
        } else if (r > 0 && r != pid) {
            std::fprintf(stderr, "m0zombie: waitpid(%ld) reported process %ld\n", pid, static_cast<long>(r));
            std::fflush(stderr);
            ImStartup::m0exit(1);
        }
    }
    list = std::move(alive);
}

void m0zombiepoll() { M0zombie_poll(); }

std::int32_t Imskeyin(std::string_view line)
{
    return run_line(line, [](const std::string& program, const std::string& text) {
        return M0sync(program, command_vector(text));
    });
}

std::int32_t Imkeyin(std::string_view line)
{
    // The command makes a negative half of its own; this process keeps its own.
    const char* old = std::getenv("IMENV_NEGUC");
    const std::optional<std::string> previous = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("IMENV_NEGUC", "", 1);
    const std::int32_t result = run_line(line, [](const std::string& program, const std::string& text) {
        return M0async(program, command_vector(text));
    });
    // The value is put back in order of preference: this process's own negative descriptor, then
    // the value found before, else the variable is removed.
    const int own = ImProcess::process_state().uc.negative_fd;
    if (own >= 0)
        ::setenv("IMENV_NEGUC", std::to_string(own).c_str(), 1);
    else if (previous)
        ::setenv("IMENV_NEGUC", previous->c_str(), 1);
    else
        ::unsetenv("IMENV_NEGUC");
    return result;
}

// Trailing blanks of the padded field are trimmed before parsing, so they never become part of the
// command text.
std::int32_t imskeyin_(std::string_view line) { return Imskeyin(trim_right(line)); }

std::int32_t imkeyin_(std::string_view line) { return Imkeyin(trim_right(line)); }

}  // namespace ImCommands
