#include "imago/special.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/HeskPartialFiles.hpp"
#include "imago/ImProcess.hpp"
#include "imago/ImStartup.hpp"
#include "imago/ImUserCommon.hpp"

namespace special {

namespace {

constexpr unsigned char kMissingByte = 0x80;
// The lock file's name while it is made and locked, before it is renamed kLockFile.
constexpr std::string_view kNewLockFile = "imclean.lock.new";
constexpr std::string_view kStartRecordWord = "starting";

// A session id names files and directories: only digits, so it names nothing else.
bool is_session_id(const char* id)
{
    return id != nullptr && id[0] != '\0' && std::strspn(id, "0123456789") == std::strlen(id);
}

[[noreturn]] void stop(const std::string& condition)
{
    std::fprintf(stderr, "special: %s\n", condition.c_str());
    std::fflush(stderr);
    ImStartup::m0exit(1);
}

// Removes everything below the open directory dirfd (closed on return).
int remove_entries(int dirfd)
{
    std::vector<std::string> names;
    const int listfd = ::dup(dirfd);
    DIR* dir = listfd >= 0 ? ::fdopendir(listfd) : nullptr;
    if (dir == nullptr) {
        if (listfd >= 0) ::close(listfd);
        ::close(dirfd);
        return -1;
    }
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    }
    ::closedir(dir);
    int result = 0;
    for (const std::string& name : names) {
        struct stat st {};
        if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            const int sub = ::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0 || remove_entries(sub) != 0) result = -1;
            if (::unlinkat(dirfd, name.c_str(), AT_REMOVEDIR) != 0) result = -1;
        } else if (::unlinkat(dirfd, name.c_str(), 0) != 0) {
            result = -1;
        }
    }
    ::close(dirfd);
    return result;
}

enum class LockState { Held, Free, Missing };

// The session's lock file in dirfd: held (its supervisor lives, or the file cannot be
// read), free (no process holds it: a process's locks go with it) or missing.
LockState lock_state(int dirfd)
{
    const int fd = ::openat(dirfd, std::string(kLockFile).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? LockState::Missing : LockState::Held;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    const bool free = ::fcntl(fd, F_GETLK, &fl) == 0 && fl.l_type == F_UNLCK;
    ::close(fd);
    return free ? LockState::Free : LockState::Held;
}

// Whether segment id has no process attached and was made by a process of this PID
// namespace that has ended. A creator this process cannot see (its id reads 0) or one
// whose id a running process has (itself, still in its set-up, or a later process with
// the same id) leaves the segment to a later start-up.
bool creator_gone(int id)
{
    struct shmid_ds ds {};
    if (::shmctl(id, IPC_STAT, &ds) != 0 || ds.shm_nattch != 0 || ds.shm_cpid <= 0) return false;
    return !hesk::partial::process_running(static_cast<long>(ds.shm_cpid));
}

// What a segment id names: a segment (its state read into ds), none (no segment has that
// id), or one this process may not read (another user's): nothing can be told of it.
enum class Segment { Present, None, Unknown };

Segment segment_of(int id, struct shmid_ds& ds)
{
    if (::shmctl(id, IPC_STAT, &ds) == 0) return Segment::Present;
    return (errno == EINVAL || errno == EIDRM) ? Segment::None : Segment::Unknown;
}

// Whether segment ds, just read, may be removed now for the start record of process pid:
// nobody attaches it, that process made it, and its maker is gone at this moment. For
// another process's id: no process has that id now (a process given the id since the
// record was judged keeps what it makes). For this process's own id (the record of an
// earlier process that had it, judged before this process makes its own half): this
// process has made no half of its session yet, so an unattached segment of its id is the
// earlier process's, whenever it was made (one made in the second this process started
// too: nothing else would ever remove it).
bool maker_still_gone(const struct shmid_ds& ds, long pid)
{
    if (ds.shm_nattch != 0 || static_cast<long>(ds.shm_cpid) != pid) return false;
    return pid == static_cast<long>(::getpid()) || !hesk::partial::process_running(pid);
}

// The session id of a directory name "<id>.<host>.<ipc namespace>" of this host and IPC
// namespace; empty for any other name (another host's or namespace's, the older form
// "<id>", an id beyond the range of segment ids, anything else). Segment ids take all
// ten digits of the 32-bit range once the kernel has made enough segments.
std::string own_session_id(std::string_view name, std::string_view own_suffix)
{
    const std::size_t dot = name.find('.');
    if (dot == 0 || dot == std::string_view::npos || name.substr(dot) != own_suffix) return {};
    const std::string id(name.substr(0, dot));
    if (!is_session_id(id.c_str()) || id.size() > 10 || std::stoll(id) > INT_MAX) return {};
    return id;
}

// The lock folders a sweep clears of this user's stale lock files: the shared one (as the
// user named it at the start-up, or now outside a start-up; else the default) and the
// user's own.
std::vector<std::string> sweep_lock_folders()
{
    const ImProcess::StartupState& s = ImProcess::process_state().startup;
    std::vector<std::string> folders = {s.root_chosen && s.named_lock_folder.empty() ? ImUserCommon::shared_lock_folder()
                                        : s.root_chosen                             ? s.named_lock_folder
                                                                                    : ImUserCommon::lock_folder()};
    if (ImUserCommon::own_lock_folder() != folders[0]) folders.push_back(ImUserCommon::own_lock_folder());
    return folders;
}

// Removes this user's lock file of session id from both lock folders.
void remove_stale_lock_file(const std::string& id)
{
    for (const std::string& folder : sweep_lock_folders()) ImUserCommon::remove_lock_file(folder, id);
}

// "starting.<host>.<IPC namespace>.<PID namespace>.": the start records of this host and
// these namespaces begin so.
std::string start_record_prefix()
{
    return std::string(kStartRecordWord) + "." + hesk::partial::host_label() + "." +
           std::to_string(hesk::partial::namespace_inode("ipc")) + "." +
           std::to_string(hesk::partial::namespace_inode("pid")) + ".";
}

// The process id of a start record of this host and these namespaces; 0 for any other
// name.
long start_record_pid(std::string_view name, std::string_view prefix)
{
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return 0;
    const std::string digits(name.substr(prefix.size()));
    if (!is_session_id(digits.c_str()) || digits.size() > 10) return 0;
    const long pid = std::stol(digits);
    return pid <= INT_MAX ? pid : 0;
}

// The root asked for, checked and made ready: "$HOME/.imtmp" (made 0700), its parent
// HOME (a link followed) a folder that no other user may write into unless it is
// sticky, or the shared root (made sticky where this user owns it); with the reason in
// why, -1 when it may not be used.
int open_wanted_root(std::string& why)
{
    bool shared = false;
    const std::string root = session_root(&shared);
    if (!shared) {
        const char* home = std::getenv("HOME");
        const int parent = ImStartup::open_folder(home, why, true);
        const bool parent_trusted = parent >= 0 && ImStartup::trusted_folder(parent, why);
        if (parent >= 0) ::close(parent);
        if (!parent_trusted) {
            why = "its parent folder " + std::string(home) + " is not used: " + why;
            return -1;
        }
        ::mkdir(root.c_str(), 0700);
        return ImStartup::open_trusted_folder(root, why);
    }
    ::mkdir(root.c_str(), 0700);
    const int fd = ImStartup::open_folder(root, why);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 07777) != 01777) ::fchmod(fd, 01777);
    if (ImStartup::trusted_folder(fd, why)) return fd;
    ::close(fd);
    return -1;
}

// The start-up's choice of its session root: the root asked for where it may be used,
// else the user's own; empty when neither may be (the run then has no session folder).
// What was not used is kept for the log. The lock folder the user named is noted at the
// same moment, before the start-up hands its own choice on in IMLOCKDIR.
void choose_root()
{
    ImProcess::StartupState& s = ImProcess::process_state().startup;
    s.root_chosen = true;
    s.lock_folder_chosen = false;
    s.folder_notes.clear();
    const char* named = std::getenv("IMLOCKDIR");
    s.named_lock_folder = named != nullptr ? named : "";
    std::string why;
    const int fd = open_wanted_root(why);
    s.session_root = session_root();
    if (fd >= 0) {
        ::close(fd);
        return;
    }
    const std::string wanted = s.session_root;
    const std::string own = own_session_root();
    std::string own_why;
    const int own_fd = ImStartup::open_own_folder(own, own_why);
    if (own_fd >= 0) {
        ::close(own_fd);
        s.session_root = own;
        s.folder_notes.push_back("The session folder " + wanted + " is not used (" + why + "): the sessions are kept in " +
                                 own);
    } else {
        s.session_root.clear();
        s.folder_notes.push_back("The session folder " + wanted + " is not used (" + why + "), nor is " + own + " (" +
                                 own_why + "): the run has no session folder");
    }
}

// The session root this start-up chose (chosen now when it has not been); empty when
// none may be used.
const std::string& ready_root()
{
    ImProcess::StartupState& s = ImProcess::process_state().startup;
    if (!s.root_chosen) choose_root();
    return s.session_root;
}

// The chosen root opened again without following a link; -1 when there is none.
int open_root()
{
    const std::string& root = ready_root();
    if (root.empty()) return -1;
    return ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Removes the positive halves that the start-up of process pid (ended) made after its
// start record (made_since, seconds since 1970) and never named by a directory: every
// System V segment of this IPC namespace that this user had that process make, that no
// process attaches, with a private key and permissions 0600, at least a user common's
// size and holding a user common or nothing. Segments named by a directory that stays
// (named) are left with it. Each is read again right before it goes, and goes only while
// its maker is still gone (maker_still_gone).
void reclaim_unnamed(long pid, std::int64_t made_since, const std::vector<std::string>& named)
{
    struct shm_info info {};
    const int highest = ::shmctl(0, SHM_INFO, reinterpret_cast<struct shmid_ds*>(&info));
    for (int index = 0; index <= highest; ++index) {
        struct shmid_ds ds {};
        const int id = ::shmctl(index, SHM_STAT, &ds);
        if (id < 0 || static_cast<long>(ds.shm_cpid) != pid || ds.shm_nattch != 0 || ds.shm_perm.cuid != ::geteuid() ||
            ds.shm_perm.__key != IPC_PRIVATE || (ds.shm_perm.mode & 0777) != 0600 ||
            static_cast<std::int64_t>(ds.shm_ctime) < made_since ||
            ds.shm_segsz < static_cast<std::size_t>(ImUserCommon::kFrameStoresStart))
            continue;
        const std::string name = std::to_string(id);
        if (std::find(named.begin(), named.end(), name) != named.end()) continue;
        if (ImUserCommon::positive_contents(id) == ImUserCommon::PositiveContents::Other) continue;
        if (segment_of(id, ds) != Segment::Present || !maker_still_gone(ds, pid)) continue;
        if (ImUserCommon::M0shmctl(id) == 0) remove_stale_lock_file(name);
    }
}

// Removes the session directory at path (only a directory of this user; a link or file
// in its place is removed itself) and the user common's lock file of session id.
void remove_session_at(const std::string& path, const char* id)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && (!S_ISDIR(st.st_mode) || st.st_uid == ::geteuid())) remove_tree(path);
    if (is_session_id(id)) ImUserCommon::remove_lock_file(ImUserCommon::lock_folder(), id);
}

// Removes this session's directory (its lock closed first), when it has one, and the
// user common's lock file of the session id: the session's files at its end, a
// session without a directory included.
void remove_session_files()
{
    ImProcess::StartupState& s = ImProcess::process_state().startup;
    if (s.session_lock_fd >= 0) {
        ::close(s.session_lock_fd);
        s.session_lock_fd = -1;
    }
    if (s.session_folder_fd >= 0) {
        ::close(s.session_folder_fd);
        s.session_folder_fd = -1;
    }
    const char* id = std::getenv("IMENV_POSUC");
    if (!s.session_path.empty()) {
        remove_session_at(s.session_path, id);
    } else if (is_session_id(id)) {
        ImUserCommon::remove_lock_file(ImUserCommon::lock_folder(), id);
    }
}

// What stands at name in the open folder dirfd, where a folder was to be made: "it is a
// symbolic link", "it is owned by user 4321", ...; the error's text when nothing can be
// told.
std::string what_stands_at(int dirfd, const std::string& name, int err)
{
    struct stat st {};
    if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::strerror(err);
    if (S_ISLNK(st.st_mode)) return "it is a symbolic link";
    if (!S_ISDIR(st.st_mode)) return "it is not a folder";
    if (st.st_uid != ::geteuid()) return "it is owned by user " + std::to_string(st.st_uid);
    return std::strerror(err);
}

// Makes the session's lock file in the new directory dirfd: created and locked as
// kNewLockFile, then renamed, so that under its name it is never seen unlocked while the
// session lives. Returns the locked descriptor; a failure stops the process.
int make_lock_file(int dirfd, const std::string& path)
{
    const std::string name(kNewLockFile);
    const int fd = ::openat(dirfd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) stop("cannot create the special file " + path + "/" + std::string(kLockFile));
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    ::fcntl(fd, F_SETLK, &fl);
    if (::write(fd, &kMissingByte, 1) != 1 ||
        ::renameat(dirfd, name.c_str(), dirfd, std::string(kLockFile).c_str()) != 0) {
        ::close(fd);
        stop("cannot write the special file " + path + "/" + std::string(kLockFile));
    }
    return fd;
}

}  // namespace

const std::array<std::string_view, 8>& M0specfiles() { return kSpecialFiles; }

void reached(std::string_view step)
{
    const std::function<void(std::string_view)>& hook = ImProcess::process_state().startup.setup_step;
    if (hook) hook(step);
}

std::string start_record_name(long pid) { return start_record_prefix() + std::to_string(pid); }

std::int32_t begin_session()
{
    choose_root();
    const std::string& root = ready_root();
    if (root.empty()) return -1;
    remove_stale_sessions(root, "");
    const int rootfd = open_root();
    if (rootfd < 0) return -1;
    const std::string record = start_record_name(static_cast<long>(::getpid()));
    // The record's time is the second of the clock that stamps segments, read before the
    // record is made. A file's time may already be in the next second while that clock
    // is not (a file time can be finer than the clock tick); a half made a moment later
    // would then seem older than the record, and its sweep would never remove it.
    struct timespec made {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &made);
    const struct timespec times[2] = {made, made};
    const int fd = ::openat(rootfd, record.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        // Should the time not be set, the record still stands for most halves.
        (void)::futimens(fd, times);
        ::close(fd);
    } else {
        // The record an earlier process with this process id left, which the sweep above
        // could not remove: this process's record from now on.
        struct stat st {};
        if (errno != EEXIST || ::fstatat(rootfd, record.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
            ::utimensat(rootfd, record.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
            ::close(rootfd);
            return -1;
        }
    }
    ::close(rootfd);
    reached("start record");
    return 0;
}

void end_start_record()
{
    const int rootfd = open_root();
    if (rootfd < 0) return;
    const std::string record = start_record_name(static_cast<long>(::getpid()));
    struct stat st {};
    if (::fstatat(rootfd, record.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        st.st_uid == ::geteuid())
        ::unlinkat(rootfd, record.c_str(), 0);
    ::close(rootfd);
}

void choose_lock_folder(std::string_view id)
{
    ImProcess::StartupState& s = ImProcess::process_state().startup;
    if (!s.root_chosen) choose_root();
    if (!s.lock_folder_chosen) {
        s.lock_folder_chosen = true;
        // A folder the user named is never replaced: every process checks it as it uses it.
        std::string folder = s.named_lock_folder;
        if (folder.empty()) {
            folder = ImUserCommon::shared_lock_folder();
            std::string why;
            const ImUserCommon::LockSlot slot = ImUserCommon::lock_slot(folder, id, why);
            if (slot != ImUserCommon::LockSlot::Free && slot != ImUserCommon::LockSlot::Own) {
                const std::string own = ImUserCommon::own_lock_folder();
                std::string own_why;
                const int fd = ImStartup::open_own_folder(own, own_why);
                if (fd >= 0) ::close(fd);
                s.folder_notes.push_back(
                    "The lock folder " + folder + " is not used (" + why + ")" +
                    (fd >= 0 ? ": the session's lock file is kept in " + own
                             : ", nor is " + own + " (" + own_why + "): the session takes no locks"));
                folder = own;
            }
        }
        ::setenv("IMLOCKDIR", folder.c_str(), 1);
    }
    for (const std::string& note : s.folder_notes) ImUserCommon::runtime_note(note);
    s.folder_notes.clear();
}

std::string session_name(std::string_view id)
{
    return std::string(id) + "." + hesk::partial::host_label() + "." +
           std::to_string(hesk::partial::namespace_inode("ipc"));
}

std::string own_session_root()
{
    return ImStartup::M0prefixRootPath("/tmp/") + std::to_string(::geteuid()) + ".imtmp";
}

std::string session_root(bool* shared)
{
    const char* home = std::getenv("HOME");
    const bool from_home = home != nullptr && home[0] != '\0';
    if (shared != nullptr) *shared = !from_home;
    return from_home ? std::string(home) + "/.imtmp" : ImStartup::M0prefixRootPath("/tmp/imtmp");
}

int remove_tree(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return 0;
    if (!S_ISDIR(st.st_mode)) return ::unlink(path.c_str()) == 0 ? 0 : -1;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    const int entries = remove_entries(fd);
    return (::rmdir(path.c_str()) == 0 && entries == 0) ? 0 : -1;
}

std::int32_t M0makefiles()
{
    ImProcess::ProcessState& ps = ImProcess::process_state();
    // The creating process's session directory is the one made here or none: it never
    // takes one from IMPATH as a joining process does.
    ps.startup.session_folder_looked = true;
    const char* env_impath = std::getenv("IMPATH");
    const std::string impath = (env_impath != nullptr && env_impath[0] != '\0') ? env_impath : ".";

    // No root: the log has said so (choose_root).
    const std::string root = ready_root();
    if (root.empty()) return -1;
    const char* id = std::getenv("IMENV_POSUC");
    if (!is_session_id(id)) return -1;
    remove_stale_sessions(root, id);
    const std::string session = session_name(id);
    const std::string path = root + "/" + session;
    // A stale directory of the same name (this id, host and namespace), and its lock file.
    remove_session_at(path, id);
    const auto refused = [&](const std::string& why) {
        ImUserCommon::runtime_note("The session folder " + path + " cannot be made (" + why +
                                   "): the run has no session folder");
        return -1;
    };
    const int rootfd = open_root();
    if (rootfd < 0) return refused(std::strerror(errno));
    if (::mkdirat(rootfd, session.c_str(), 0700) != 0) {
        const std::string why = what_stands_at(rootfd, session, errno);
        ::close(rootfd);
        return refused(why);
    }
    const int dirfd = ::openat(rootfd, session.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const std::string why = dirfd < 0 ? what_stands_at(rootfd, session, errno) : "";
    ::close(rootfd);
    if (dirfd < 0) return refused(why);
    struct stat st {};
    if (::fstat(dirfd, &st) != 0 || st.st_uid != ::geteuid()) {
        ::close(dirfd);
        return refused("it is owned by user " + std::to_string(st.st_uid));
    }
    if (ps.startup.session_folder_fd >= 0) ::close(ps.startup.session_folder_fd);
    ps.startup.session_folder_fd = dirfd;
    ps.startup.session_path = path;
    reached("directory");

    // The lock first: from here on the directory tells whether its session lives, and
    // the start record is no longer needed.
    const int lock_fd = make_lock_file(dirfd, path);
    if (ps.startup.session_lock_fd >= 0) ::close(ps.startup.session_lock_fd);
    ps.startup.session_lock_fd = lock_fd;
    reached("lock file");
    end_start_record();
    reached("start record removed");

    for (const std::string_view name : kSpecialFiles) {
        if (name.empty()) break;
        if (name == kLockFile) continue;
        const std::string file(name);
        const int fd = ::openat(dirfd, file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) stop("cannot create the special file " + path + "/" + file);
        if (::write(fd, &kMissingByte, 1) != 1) {
            ::close(fd);
            stop("cannot write the special file " + path + "/" + file);
        }
        ::close(fd);
    }
    reached("special files");

    const std::string value = impath + ":" + path;
    ::setenv("IMPATH", value.c_str(), 1);
    // Name resolution builds its IMPATH vector and default directory once: start them
    // again from the new value.
    ps.names.impath_vec.reset();
    ps.names.default_dir_known = false;
    ps.names.default_dir.reset();
    return 0;
}

std::vector<std::string> remove_stale_sessions(const std::string& root, std::string_view own_id)
{
    std::vector<std::string> removed;
    std::vector<std::string> ids;
    std::vector<std::pair<std::string, long>> records;
    const long self = static_cast<long>(::getpid());
    // Only sessions of this host and IPC namespace: the lock and the shared memory of a
    // session elsewhere cannot be seen from here, and its id may name a segment here. A
    // start record also needs this PID namespace: its process id means nothing elsewhere.
    const std::string suffix = session_name("");
    const std::string record_prefix = start_record_prefix();
    if (DIR* dir = ::opendir(root.c_str())) {
        while (const dirent* e = ::readdir(dir)) {
            const std::string id = own_session_id(e->d_name, suffix);
            if (!id.empty() && id != own_id) ids.push_back(id);
            // A record of this process's own id is this process's, unless own_id is empty:
            // the process is then about to begin its session and has made no record yet,
            // so such a record was left by an earlier process that had the same id.
            const long pid = start_record_pid(e->d_name, record_prefix);
            if (pid > 0 && (pid != self || own_id.empty())) records.emplace_back(e->d_name, pid);
        }
        ::closedir(dir);
    }
    // Whether a start-up that still runs (not this one) may have made a directory last
    // changed in second changed: its record is no newer. Its half may be one that no
    // segment id names (a mapped file), and its lock file comes a moment after the
    // directory.
    const auto startup_may_have_made = [&](std::int64_t changed) {
        for (const auto& [name, pid] : records) {
            struct stat st {};
            if (pid != self && ::lstat((root + "/" + name).c_str(), &st) == 0 &&
                static_cast<std::int64_t>(st.st_mtime) <= changed + 1 && hesk::partial::process_running(pid))
                return true;
        }
        return false;
    };
    std::vector<std::string> kept;
    for (const std::string& id : ids) {
        const std::string path = root + "/" + id + suffix;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
        const int dirfd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (dirfd < 0) continue;
        const LockState lock = lock_state(dirfd);
        ::close(dirfd);
        // The half was made before the directory's last change; a second more allows for
        // the coarser clock of file times.
        const std::int64_t made_by = static_cast<std::int64_t>(st.st_mtime) + 1;
        const int segment_id = std::stoi(id);
        bool gone = false;
        if (lock == LockState::Free) {
            gone = ImUserCommon::M0reclaim_positive(segment_id, made_by) >= 0;
        } else if (lock == LockState::Missing) {
            // Killed before its lock file was in place. Its half, made before the directory,
            // is gone when the id names no segment (removed by hand, or the host started
            // again: the namespace keeps its number) or one made after the directory
            // (segment ids start again with the host): the directory goes, and a segment
            // of that id stays. Else the directory goes with its half, once the process
            // that made both has ended and nobody is attached.
            struct shmid_ds ds {};
            const Segment segment = segment_of(segment_id, ds);
            if (segment == Segment::None || (segment == Segment::Present && ds.shm_ctime > made_by))
                gone = !startup_may_have_made(static_cast<std::int64_t>(st.st_mtime));
            else if (segment == Segment::Present)
                gone = creator_gone(segment_id) && ImUserCommon::M0reclaim_positive(segment_id, made_by) == 1;
        }
        if (!gone) {
            kept.push_back(id);
            continue;
        }
        remove_tree(path);
        // The user common's lock file of that id only while no segment has the id: a
        // session elsewhere (another home directory) may be using it.
        struct shmid_ds ds {};
        if (segment_of(segment_id, ds) == Segment::None) remove_stale_lock_file(id);
        removed.push_back(id);
    }
    for (const auto& [name, pid] : records) {
        const std::string path = root + "/" + name;
        struct stat st {};
        const bool earlier_self = pid == self;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
            (!earlier_self && hesk::partial::process_running(pid)))
            continue;
        const std::function<void(long)>& judged = ImProcess::process_state().startup.record_judged;
        if (judged) judged(pid);
        reclaim_unnamed(pid, static_cast<std::int64_t>(st.st_mtime), kept);
        // The record goes only while its process is still gone and it is the file judged:
        // a process given the id since then makes a record of the same name.
        struct stat now {};
        if (::lstat(path.c_str(), &now) == 0 && now.st_ino == st.st_ino && now.st_mtim.tv_sec == st.st_mtim.tv_sec &&
            now.st_mtim.tv_nsec == st.st_mtim.tv_nsec && now.st_ctim.tv_sec == st.st_ctim.tv_sec &&
            now.st_ctim.tv_nsec == st.st_ctim.tv_nsec && (earlier_self || !hesk::partial::process_running(pid)))
            ::unlink(path.c_str());
    }
    return removed;
}

void M0delfiles()
{
    end_start_record();
    remove_session_files();
}

}  // namespace special
