#!/usr/bin/env bash
# The check of the opens by name (check_file_opens.py): the tree as it stands passes
# with its allow-list; on a small fixture the scanner finds exactly the calls it holds
# (none in comments, strings, character literals, raw strings, a macro's definition or
# "#if 0", each under its enclosing function: in a constructor's initialiser list, an
# operator, a lambda, a namespace-scope initialiser), and the opens that show no call by
# name where they run (through a macro, of this file or another, or a macro using one; a
# type alias, a typedef or a macro standing for a stream type; a member stream made in a
# constructor's initialiser list or by a default member initialiser; fopen64), in every
# area and kind of source it reads (srt/, app/, an .inl file), and the calls of each of the
# project's routines that open, make, remove or rename by the name they are given (a
# finished file's rename as a member call); and the check fails on a
# call not listed, on a call listed fewer times than its function holds it, on a stale
# entry and on an entry without a reason, naming each.
#
#   check_file_opens_test.sh <source dir> [python interpreter]
set -euo pipefail

src=$1
python=${2:-python3}
check="$src/tools/check_file_opens.py"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
passed=0

ok() {
    echo "ok: $1"
    passed=$((passed + 1))
}
failed() {
    echo "FAILED: $1"
    failures=$((failures + 1))
}

# ---- the tree as it stands ----------------------------------------------------------
if out=$("$python" "$check" check "$src" "$src/tools/file_opens_allowlist.txt" 2>&1); then
    ok "the tree as it stands: $out"
else
    failed "the tree as it stands"
    echo "$out" | sed 's/^/    /'
fi

# ---- the fixture ----------------------------------------------------------------------
mkdir -p "$work/tree/common"
cat >"$work/tree/common/fixture.cpp" <<'EOF'
// Each call the check must find says "found" at its line's end; nothing else may be found.
#include <fcntl.h>
#define OPEN_IT(p) ::open(p, O_RDONLY) /* a macro's body: { not code } */
#if 0
void hidden() { ::unlink("never compiled"); }
#else
void shown() { ::unlink("compiled"); }  // found
#endif

namespace outer::inner {

namespace {

/* a block comment: fopen("x", "r"); { */
int first(const char* path)
{
    // fopen("commented", "r"); {
    const char* text = "std::fopen(\"quoted\") { ::unlink(";
    const char brace = '{';
    const char quote = '"';
    const char tick = '\'';
    const char* raw = R"x(") { ::unlink("raw"); )x";
    const long big = 1'000 + ::unlink("after a digit separator");  // found
    const std::string link(text);  // a variable named as a call, made with a value
    (void)brace; (void)quote; (void)tick; (void)raw; (void)big;
    return ::open(path, O_RDONLY);  // found
}

}  // namespace

class Holder {
public:
    explicit Holder(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY)), name_{path}  // found
    {
        in_.open(path);  // found
    }
    Holder& operator=(const Holder& other)
    {
        std::remove(other.name_.c_str());  // found
        return *this;
    }
    bool open(const std::string& path);
    int fd_ = -1;
    std::string name_{"none"};
    std::ifstream in_;
    enum class Mode { Read = 1, Write = 2 };
};

bool Holder::open(const std::string& path)
{
    std::vector<int> v{3, 1, 2};
    v.erase(std::remove(v.begin(), v.end(), 1), v.end());
    auto own = std::make_unique<std::ifstream>(path, std::ios::binary);  // found
    std::ifstream later;
    later.open(path);  // found
    const auto gone = [&](const std::string& p) { return ::unlink(p.c_str()) == 0; };  // found
    return gone(path) && ::unlink(path.c_str()) == 0;  // found: the second ::unlink
}

template <typename T = int>
T with_default(const std::string& path, std::vector<int> unused = {})
{
    (void)unused;
    return static_cast<T>(std::fopen(path.c_str(), "r") != nullptr);  // found
}

}  // namespace outer::inner

using hesk::freefmt::Reader;

const auto remover = [](const char* p) { return ::remove(p); };  // found: remover's
const bool made{::mkdir("d", 0700) == 0};  // found: made's

extern "C" void on_signal(int)
{
    ::rename("a", "b");  // found
}

int open(const char* path, int flags);

void locks(std::mutex& m)
{
    std::lock_guard<std::mutex> held(m);
    lock(m);
    ImFileCache::lock("TABLE");  // found
    Reader descriptor("job.txt");  // found
    Reader unnamed;
    register_callback(&::unlink);  // found
    nc_create("out.nc", NC_NOCLOBBER, &id);  // found
    std::copy(from.begin(), from.end(), to.begin());
    std::filesystem::copy("a", "b");  // found
}

#include "fixture.inl"
#define OPEN_LOG(p) std::fopen(p, "a")
#define OPEN_TWICE(p) OPEN_LOG(p)
#define LOG_STREAM std::ofstream

void through_names(const std::string& path)
{
    std::FILE* f = OPEN_LOG(path.c_str());  // found: through a macro
    std::FILE* g = OPEN_TWICE(path.c_str());  // found: through a macro that uses one
    const int fd = OPEN_STATE(path.c_str());  // found: through a macro of another file
    LOG_STREAM log(path);  // found: a macro standing for a stream type
    Input in(path);  // found: a type alias of another file
    Stream both{path};  // found: a typedef
    Input none;
    Reference same(in);
    std::FILE* big = fopen64(path.c_str(), "r");  // found
    (void)f; (void)g; (void)fd; (void)big;
}

Journal::Journal(const std::string& path)
    : in_(path),  // found: a member stream made in the initialiser list
      plain_{path},  // found: the same, with braces
      quiet_(),
      name_(path)
{
}
EOF
cat >"$work/tree/common/fixture.inl" <<'EOF'
// Templates and inline functions a header includes.
using Input = std::ifstream;
typedef std::basic_fstream<char> Stream;
using Reference = std::ifstream&;
#define OPEN_STATE(p) ::open(p, O_RDONLY)

class Journal {
public:
    explicit Journal(const std::string& path);
    static std::FILE* big(const char* p) { return ::fopen64(p, "r"); }  // found

private:
    Input in_;
    std::ifstream plain_;
    std::ifstream quiet_;
    std::string name_;
    Stream state_{"state.txt"};  // found: a default member initialiser
    std::ifstream meminfo_{"/proc/meminfo"};  // found
    std::ifstream unopened_{};
};
EOF
mkdir -p "$work/tree/srt" "$work/tree/app"
cat >"$work/tree/srt/table.cpp" <<'EOF'
bool read_table(const char* name)
{
    return std::fopen(name, "rb") != nullptr;  // found
}
EOF
cat >"$work/tree/srt/routines.cpp" <<'EOF'
// The project's routines that open, make, remove or rename by the name they are given:
// each call counts, qualified or not; a finished file's rename counts as a member call.
void by_routines(const std::string& path, hesk::bin::FinishedFile& done)
{
    std::string why;
    int open_unit = 0;  // a variable of the name, never called: not counted
    (void)open_unit;
    done.rename(why);  // found
    hesk::bin::open_folder_walked(path, fd, why);  // found: written qualified
    open_folder_of(path);  // found
    open_sized(path);  // found
    rename_written(path);  // found
    remove_written(path);  // found
    open_folder(path);  // found
    make_named_temporary(path);  // found
    flush_folder(path);  // found
    remove_dead_temporaries(path);  // found
    detailed_ways_out(path);  // found
    make_new(path);  // found
    reopen_made(path);  // found
    product_folder(path);  // found
    remove_earlier_file(path);  // found
    open_unit(path);  // found
    open_record_unit(path);  // found
    open_binary_file(path);  // found
    check_binary_file(path);  // found
    count_lines_in_file(path);  // found
    read_map(path);  // found
    open_path(path);  // found
    open_in_session(path);  // found
    open_own_folder(path);  // found
    open_lock_folder(path);  // found
    open_own_file(path);  // found
    remove_lock_file(path);  // found
    remove_tree(path);  // found
    make_lock_file(path);  // found
    remove_stale_sessions(path);  // found
    load_file(path);  // found
    search_file(path);  // found
}
EOF
cat >"$work/tree/app/main.cpp" <<'EOF'
int main()
{
    std::ifstream job("job.txt");  // found
    return job ? 0 : 1;
}
EOF
cat >"$work/expected" <<'EOF'
app/main.cpp | main | std::ifstream |
common/fixture.cpp | Holder::Holder | ::open |
common/fixture.cpp | Holder::Holder | in_.open |
common/fixture.cpp | Holder::open | ::unlink x2 |
common/fixture.cpp | Holder::open | later.open |
common/fixture.cpp | Holder::open | std::ifstream |
common/fixture.cpp | Holder::operator= | std::remove |
common/fixture.cpp | Journal::Journal | Input |
common/fixture.cpp | Journal::Journal | std::ifstream |
common/fixture.cpp | first | ::open |
common/fixture.cpp | first | ::unlink |
common/fixture.cpp | locks | ::unlink |
common/fixture.cpp | locks | ImFileCache::lock |
common/fixture.cpp | locks | Reader |
common/fixture.cpp | locks | nc_create |
common/fixture.cpp | locks | std::filesystem::copy |
common/fixture.cpp | made | ::mkdir |
common/fixture.cpp | on_signal | ::rename |
common/fixture.cpp | remover | ::remove |
common/fixture.cpp | shown | ::unlink |
common/fixture.cpp | through_names | Input |
common/fixture.cpp | through_names | LOG_STREAM |
common/fixture.cpp | through_names | OPEN_LOG |
common/fixture.cpp | through_names | OPEN_STATE |
common/fixture.cpp | through_names | OPEN_TWICE |
common/fixture.cpp | through_names | Stream |
common/fixture.cpp | through_names | fopen64 |
common/fixture.cpp | with_default | std::fopen |
common/fixture.inl | Journal::big | ::fopen64 |
common/fixture.inl | Journal::meminfo_ | std::ifstream |
common/fixture.inl | Journal::state_ | Stream |
srt/routines.cpp | by_routines | check_binary_file |
srt/routines.cpp | by_routines | count_lines_in_file |
srt/routines.cpp | by_routines | detailed_ways_out |
srt/routines.cpp | by_routines | done.rename |
srt/routines.cpp | by_routines | flush_folder |
srt/routines.cpp | by_routines | hesk::bin::open_folder_walked |
srt/routines.cpp | by_routines | load_file |
srt/routines.cpp | by_routines | make_lock_file |
srt/routines.cpp | by_routines | make_named_temporary |
srt/routines.cpp | by_routines | make_new |
srt/routines.cpp | by_routines | open_binary_file |
srt/routines.cpp | by_routines | open_folder |
srt/routines.cpp | by_routines | open_folder_of |
srt/routines.cpp | by_routines | open_in_session |
srt/routines.cpp | by_routines | open_lock_folder |
srt/routines.cpp | by_routines | open_own_file |
srt/routines.cpp | by_routines | open_own_folder |
srt/routines.cpp | by_routines | open_path |
srt/routines.cpp | by_routines | open_record_unit |
srt/routines.cpp | by_routines | open_sized |
srt/routines.cpp | by_routines | open_unit |
srt/routines.cpp | by_routines | product_folder |
srt/routines.cpp | by_routines | read_map |
srt/routines.cpp | by_routines | remove_dead_temporaries |
srt/routines.cpp | by_routines | remove_earlier_file |
srt/routines.cpp | by_routines | remove_lock_file |
srt/routines.cpp | by_routines | remove_stale_sessions |
srt/routines.cpp | by_routines | remove_tree |
srt/routines.cpp | by_routines | remove_written |
srt/routines.cpp | by_routines | rename_written |
srt/routines.cpp | by_routines | reopen_made |
srt/routines.cpp | by_routines | search_file |
srt/table.cpp | read_table | std::fopen |
EOF
# Every "found" of the fixture is a call the expected list counts.
if [ "$(cat "$work"/tree/*/* | grep -c '// found')" != 65 ]; then
    failed "the fixture marks 65 calls"
fi
if got=$("$python" "$check" list "$work/tree" | sed 's/ *#.*$//') && diff <(echo "$got") "$work/expected" >"$work/diff"; then
    ok "the fixture's calls, and nothing else"
else
    failed "the fixture's calls, and nothing else (< found, > expected)"
    sed 's/^/    /' "$work/diff"
fi

# expect <name> <text the check must print; empty: the check must pass>: the check of the
# fixture against $work/list.
expect() {
    local name=$1 text=$2 out status=0
    out=$("$python" "$check" check "$work/tree" "$work/list" 2>&1) || status=$?
    if { [ -z "$text" ] && [ "$status" = 0 ]; } ||
       { [ -n "$text" ] && [ "$status" = 1 ] && grep -qF -- "$text" <<<"$out"; }; then
        ok "$name"
    else
        failed "$name (status $status, expected ${text:+a line with: }${text:-a pass})"
        echo "$out" | sed 's/^/    /'
    fi
}
listed() { sed 's/$/ a reason/' "$work/expected" >"$work/list"; }

listed
expect "every call listed" ''
listed
sed -i '/| first | ::open |/d' "$work/list"
expect "a call not listed" 'not in the allow-list: common/fixture.cpp | first | ::open | (line 26)'
listed
echo 'common/fixture.cpp | gone_away | ::unlink | a reason' >>"$work/list"
expect "a stale entry" 'stale entry, no such call: common/fixture.cpp | gone_away | ::unlink'
listed
sed -i 's/| first | ::open |/| first | ::open x2 |/' "$work/list"
expect "a call listed more times than its function holds it" \
    'the function holds the call 1 time(s), the entry says 2: common/fixture.cpp | first | ::open |'
listed
sed -i 's/| shown | ::unlink | a reason/| shown | ::unlink |/' "$work/list"
expect "an entry without a reason" 'not "file | function | call | reason" with a reason'
listed
sed -i 's|return ::open(path, O_RDONLY);  // found|return ::open(path, O_RDONLY) + ::open(path, 0);|' "$work/tree/common/fixture.cpp"
expect "a second call in a listed function" \
    'the function holds the call 2 time(s), the entry says 1: common/fixture.cpp | first | ::open x2 |'

echo "$passed passed, $failures failed"
[ "$failures" = 0 ]
