// The copy of a file's old bytes that keeps a write in place safe: made before the write,
// removed after it, put back when it fails, and found again after a crash.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "pcsim/dos.h"
#include "pcsim/host_paths.h"

namespace pcsim {

namespace {

using host_paths::folder_of;
using host_paths::real_path;
using host_paths::sync_folder;

constexpr const char* copy_suffix = ".kestrune-copy";
// The part of the file's own name that a copy's name in the state folder keeps.
constexpr std::size_t kept_name_length = 200;

std::string base_name(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

std::string beside_copy_path(const std::string& target) {
    const std::string folder = folder_of(target);
    return (folder == "/" ? "" : folder) + "/." + base_name(target) + copy_suffix;
}

std::string state_folder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') return std::string(state) + "/kestrune";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/state/kestrune";
    return {};
}

// FNV-1a: the same number for the same path in every build, so that a copy is found again.
std::uint64_t path_hash(const std::string& path) {
    std::uint64_t hash = 0xCBF2'9CE4'8422'2325;
    for (const char c : path) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x0000'0100'0000'01B3;
    }
    return hash;
}

// In the state folder a copy is named by its file's whole path (a hash of it, and the start of
// the file's own name for the reader), since files of many folders meet there.
std::string state_copy_path(const std::string& target) {
    const std::string folder = state_folder();
    if (folder.empty()) return {};
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(path_hash(target)));
    return folder + "/" + hash + "-" + base_name(target).substr(0, kept_name_length) + copy_suffix;
}

// Makes the folder and those above it that are missing, for this user alone.
bool make_folders(const std::string& folder) {
    if (folder.empty() || folder == "/") return true;
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
    if (!make_folders(folder_of(folder))) return false;
    return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

bool write_all(int fd, const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t put = ::write(fd, bytes, count);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        bytes += put;
        count -= static_cast<std::size_t>(put);
    }
    return true;
}

// Makes `to` hold what `from` holds, from the start and no more, on the disk.
bool copy_contents(int from, int to) {
    if (::lseek(from, 0, SEEK_SET) != 0 || ::lseek(to, 0, SEEK_SET) != 0) return false;
    std::array<std::uint8_t, 65'536> block{};
    off_t total = 0;
    for (;;) {
        const ssize_t got = ::read(from, block.data(), block.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        if (!write_all(to, block.data(), static_cast<std::size_t>(got))) return false;
        total += got;
    }
    return ::ftruncate(to, total) == 0 && ::fsync(to) == 0;
}

bool is_regular_file(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Copies the open file `source` into a copy file at `path`; false (nothing left) on failure.
// The copy gets its name only once it is whole and on the disk, so that a kill while it is
// being made never leaves a part of the old bytes to be offered back as all of them.
bool write_copy(int source, const std::string& path) {
    const std::string part = path + ".part";
    const int fd =
        ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool copied = copy_contents(source, fd);
    const bool closed = ::close(fd) == 0;
    if (copied && closed && ::rename(part.c_str(), path.c_str()) == 0) {
        sync_folder(folder_of(path));
        return true;
    }
    ::unlink(part.c_str());
    return false;
}

}  // namespace

SaveCopyOutcome Dos::keep_save_copy(const std::string& path) {
    const std::optional<std::string> target = real_path(path);
    if (!target || !is_regular_file(*target)) return {};
    const int source = ::open(target->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (source < 0) return {.copy = std::nullopt, .failed = true};
    SaveCopyOutcome outcome{.copy = std::nullopt, .failed = true};
    if (write_copy(source, beside_copy_path(*target))) {
        outcome = {.copy = beside_copy_path(*target), .failed = false};
    } else if (const std::string in_state = state_copy_path(*target);
               !in_state.empty() && make_folders(folder_of(in_state)) &&
               write_copy(source, in_state)) {
        outcome = {.copy = in_state, .failed = false};
    }
    ::close(source);
    return outcome;
}

std::optional<std::string> Dos::find_save_copy(const std::string& path) {
    const std::string target = true_name(path);
    for (const std::string& copy : {beside_copy_path(target), state_copy_path(target)}) {
        if (!copy.empty() && is_regular_file(copy)) return copy;
    }
    return std::nullopt;
}

bool Dos::restore_save_copy(const std::string& copy, const std::string& path) {
    const int from = ::open(copy.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (from < 0) return false;
    const int to = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    bool restored = to >= 0 && copy_contents(from, to);
    if (to >= 0) restored = ::close(to) == 0 && restored;
    ::close(from);
    if (!restored) return false;
    ::unlink(copy.c_str());
    return true;
}

DosResult Dos::truncate(std::uint16_t handle) {
    const int fd = host_fd(handle);
    if (fd == -1) return {0, DosError::invalid_handle};
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at < 0 || ::ftruncate(fd, at) != 0) return {0, DosError::write_fault};
    return {};
}

}  // namespace pcsim
