// DOS services of the PC model, over the host's files.
#include "pcsim/dos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "pcsim/host_paths.h"
#include "pcsim/machine.h"
#include "pcsim/program_exit.h"
#include "pcsim/side_files.h"

namespace pcsim {

using host_paths::folder_of;
using host_paths::real_path;
using host_paths::sync_folder;

namespace {
constexpr int no_file = -1;

DosError error_from_errno(int error, DosError fallback) {
    switch (error) {
        case ENOENT:
            return DosError::file_not_found;
        case ENOTDIR:
            return DosError::path_not_found;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS:
            return DosError::access_denied;
        case EMFILE:
        case ENFILE:
            return DosError::too_many_open_files;
        default:
            return fallback;
    }
}

DosResult failure(DosError error) {
    return {0, error};
}

// The longest file a DOS handle can reach: its lengths and positions are 32-bit.
constexpr std::uint64_t max_dos_file_bytes = 0xFFFF'FFFF;

constexpr const char* too_long_reason = "Is 4 GiB or longer";

// Opens without waiting: a named pipe with no writer (or, for writing, no reader) or a serial
// line waiting for its carrier would otherwise hold the open, and the program with it, for
// ever. The descriptor is made blocking again for its reads and writes. The errno on a failure.
base::Expected<base::UniqueFd, int> open_without_waiting(const std::string& path, int flags) {
    base::UniqueFd fd(::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666));
    if (!fd) return base::Unexpected(errno);
    const int status = ::fcntl(fd.get(), F_GETFL);
    if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) < 0)
        return base::Unexpected(errno);
    return fd;
}

// A DOS file has a length and a position below 4 GiB: a directory, a pipe or a socket has
// neither, and a longer file would be read with a wrapped length, in part. Why a file does not
// serve, when it does not.
base::Expected<void> check_dos_file(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return base::failure(std::strerror(errno));
    if (S_ISDIR(info.st_mode)) return base::failure(std::strerror(EISDIR));
    if (S_ISFIFO(info.st_mode)) return base::failure("Is a named pipe");
    if (S_ISSOCK(info.st_mode)) return base::failure("Is a socket");
    if (static_cast<std::uint64_t>(info.st_size) > max_dos_file_bytes)
        return base::failure(too_long_reason);
    return {};
}

// ".PROGRAM-save-", built by appending: gcc 12 at -O3 sees a false overlap in
// "." + std::string&&.
std::string replacement_infix_for(std::string_view program_name) {
    std::string infix(".");
    infix.append(program_name).append("-save-");
    return infix;
}

}  // namespace

Dos::Dos(Machine& machine, unsigned free_kb, std::string_view program_name)
    : machine_(machine),
      replacement_infix_(replacement_infix_for(program_name)),
      save_copies_(program_name) {
    const unsigned kb = std::min(free_kb, max_free_kb);
    free_start_segment_ = static_cast<std::uint16_t>(memory_top_segment - kb * 64);
    default_break_handler_ = machine_.vectors().add_native(
        "DOS Ctrl-Break exit", [](InterruptFrame& frame) { frame.carry = true; });
    machine_.vectors().set(break_vector, default_break_handler_);
}

FarPtr Dos::get_vector(std::uint8_t number) {
    Cpu::OperationGuard guard(machine_.cpu());
    return machine_.vectors().get(number);
}

void Dos::set_vector(std::uint8_t number, FarPtr handler) {
    Cpu::OperationGuard guard(machine_.cpu());
    machine_.vectors().set(number, handler);
}

DosResult Dos::host_failure(DosError error) {
    return refusal(error, std::strerror(errno));
}

DosResult Dos::refusal(DosError error, std::string_view reason) {
    failure_reason_ = reason;
    return failure(error);
}

int Dos::host_fd(std::uint16_t handle) const {
    // The standard handles are the host's descriptors of the same numbers.
    if (handle < first_file_handle) return handle;
    return handle < max_handles ? files_[handle - first_file_handle].get() : no_file;
}

std::optional<std::uint16_t> Dos::free_handle() const {
    const auto slot = std::find_if(files_.begin(), files_.end(),
                                   [](const base::UniqueFd& fd) { return !fd.valid(); });
    if (slot == files_.end()) return std::nullopt;
    return static_cast<std::uint16_t>(first_file_handle + (slot - files_.begin()));
}

DosResult Dos::open(const std::string& path, OpenAccess access) {
    static constexpr std::array<int, 3> flags{O_RDONLY, O_WRONLY, O_RDWR};
    const DosResult opened =
        open_host(path, flags[static_cast<std::size_t>(access)], DosError::file_not_found);
    // A program that opens for reading and writing mostly only reads (a load): a file it may
    // read but not write (an installed sample, another user's, a read-only one) is opened for
    // reading, and a write through that handle fails as on a write-protected disk.
    if (access != OpenAccess::read_write || opened.error != DosError::access_denied) return opened;
    const DosResult reading = open_host(path, O_RDONLY, DosError::file_not_found);
    return reading.ok() ? reading : opened;
}

DosResult Dos::create(const std::string& path) {
    return open_host(path, O_RDWR | O_CREAT | O_TRUNC, DosError::access_denied);
}

DosResult Dos::open_host(const std::string& path, int flags, DosError fallback) {
    const std::optional<std::uint16_t> handle = free_handle();
    if (!handle) return refusal(DosError::too_many_open_files, std::strerror(EMFILE));
    auto fd = open_without_waiting(path, flags);
    if (!fd) return refusal(error_from_errno(fd.error(), fallback), std::strerror(fd.error()));
    if (const base::Expected<void> usable = check_dos_file(fd->get()); !usable)
        return refusal(DosError::access_denied, usable.error());
    files_[*handle - first_file_handle] = std::move(*fd);
    return {*handle};
}

DosResult Dos::read_host(std::uint16_t handle, std::span<std::uint8_t> into) {
    const int fd = host_fd(handle);
    if (fd == no_file) return refusal(DosError::invalid_handle, std::strerror(EBADF));
    std::size_t done = 0;
    while (done < into.size()) {
        const ssize_t got = ::read(fd, into.data() + done, into.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return host_failure(DosError::read_fault);
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return {static_cast<std::uint16_t>(done)};
}

DosResult Dos::read(std::uint16_t handle, FarPtr to, std::uint16_t count) {
    std::vector<std::uint8_t> bytes(count);
    const DosResult result = read_host(handle, bytes);
    if (result.ok()) {
        machine_.memory().copy_in(to.linear(), std::span(bytes).first(result.value));
    }
    return result;
}

DosResult Dos::write(std::uint16_t handle, FarPtr from, std::uint16_t count) {
    std::vector<std::uint8_t> bytes(count);
    machine_.memory().copy_out(from.linear(), bytes);
    return write_bytes(handle, bytes);
}

DosResult Dos::write_bytes(std::uint16_t handle, std::span<const std::uint8_t> bytes) {
    if ((handle == stdout_handle || handle == stderr_handle) && console_output_) {
        console_output_(
            handle, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        return {static_cast<std::uint16_t>(bytes.size())};
    }
    const int fd = host_fd(handle);
    if (fd == no_file) return refusal(DosError::invalid_handle, std::strerror(EBADF));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        // A full disk is a short count, as DOS reports it, not an error.
        if (put < 0 && (errno == ENOSPC || errno == EFBIG)) {
            failure_reason_ = std::strerror(errno);
            break;
        }
        if (put < 0) return host_failure(DosError::write_fault);
        done += static_cast<std::size_t>(put);
    }
    return {static_cast<std::uint16_t>(done)};
}

void Dos::write_text(std::uint16_t handle, std::string_view text) {
    machine_.check_break();
    write_bytes(handle, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

DosResult Dos::close(std::uint16_t handle) {
    if (handle < first_file_handle || host_fd(handle) == no_file)
        return refusal(DosError::invalid_handle, std::strerror(EBADF));
    const int error = files_[handle - first_file_handle].close();
    return error == 0 ? DosResult{} : refusal(DosError::write_fault, std::strerror(error));
}

base::Expected<std::uint32_t> Dos::length(std::uint16_t handle) {
    const int fd = host_fd(handle);
    if (fd == no_file) return base::failure(std::strerror(EBADF));
    struct stat info {};
    if (::fstat(fd, &info) != 0) return base::failure(std::strerror(errno));
    // A file that grew past what a 32-bit length holds has no DOS length.
    if (static_cast<std::uint64_t>(info.st_size) > max_dos_file_bytes)
        return base::failure(too_long_reason);
    return static_cast<std::uint32_t>(info.st_size);
}

base::Expected<std::uint32_t> Dos::seek(std::uint16_t handle, std::uint32_t position) {
    const int fd = host_fd(handle);
    if (fd == no_file) return base::failure(std::strerror(EBADF));
    const off_t at = ::lseek(fd, static_cast<off_t>(position), SEEK_SET);
    if (at < 0) return base::failure(std::strerror(errno));
    return static_cast<std::uint32_t>(at);
}

DosResult Dos::commit(std::uint16_t handle) {
    const int fd = host_fd(handle);
    if (fd == no_file) return refusal(DosError::invalid_handle, std::strerror(EBADF));
    return ::fsync(fd) == 0 ? DosResult{} : host_failure(DosError::write_fault);
}

namespace {
// Whether this program could open the file for writing as it stands.
bool may_write(const std::string& path) {
    return base::UniqueFd(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)).valid();
}

// Gives the new file the owner first, since a change of owner clears the set-user-ID bits.
bool take_owner_and_mode(int fd, const struct stat& like) {
    struct stat own {};
    if (::fstat(fd, &own) != 0) return false;
    if ((own.st_uid != like.st_uid || own.st_gid != like.st_gid) &&
        ::fchown(fd, like.st_uid, like.st_gid) != 0) {
        return false;
    }
    return ::fchmod(fd, like.st_mode & 07777) == 0;
}
}  // namespace

DosResult Dos::rename(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0)
        return host_failure(error_from_errno(errno, DosError::access_denied));
    sync_folder(folder_of(to));
    return {};
}

DosResult Dos::remove(const std::string& path) {
    if (::unlink(path.c_str()) != 0)
        return host_failure(error_from_errno(errno, DosError::access_denied));
    return {};
}

DosResult Dos::attributes(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return failure(error_from_errno(errno, DosError::file_not_found));
    std::uint16_t bits =
        S_ISDIR(info.st_mode) ? file_attribute::directory : file_attribute::archive;
    if (::access(path.c_str(), W_OK) != 0) bits |= file_attribute::read_only;
    return {bits};
}

std::string Dos::true_name(const std::string& path) {
    return host_paths::true_name(path);
}

ReplacementOutcome Dos::create_replacement(const std::string& path) {
    const std::optional<std::uint16_t> handle = free_handle();
    if (!handle) return {};
    const std::optional<std::string> target = real_path(path);
    if (!target) return {};
    struct stat info {};
    if (::stat(target->c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1 ||
        !may_write(*target)) {
        return {};
    }
    const std::string folder = folder_of(*target);
    // Built by appending: gcc 12 at -O3 sees a false overlap in "." + std::string&&.
    std::string prefix = ".";
    prefix.append(*target, target->rfind('/') + 1).append(replacement_infix_);
    side_files::remove_abandoned(folder, prefix, info.st_uid);
    auto made = side_files::create_locked(folder, prefix);
    if (!made) {
        return {.replacement = std::nullopt,
                .disk_full = made.error() == ENOSPC || made.error() == EDQUOT};
    }
    if (!take_owner_and_mode(made->fd.get(), info)) {
        made->fd.reset();
        ::unlink(made->path.c_str());
        return {};
    }
    files_[*handle - first_file_handle] = std::move(made->fd);
    return {.replacement = Replacement{*handle, std::move(made->path), *target}};
}

DosResult Dos::truncate(std::uint16_t handle) {
    const int fd = host_fd(handle);
    if (fd == no_file) return {0, DosError::invalid_handle};
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at < 0 || ::ftruncate(fd, at) != 0) return {0, DosError::write_fault};
    return {};
}

std::optional<std::uint16_t> Dos::allocate(std::uint32_t paragraphs) {
    std::uint32_t candidate = free_start_segment_;
    for (const auto& [segment, block] : blocks_) {
        if (segment - candidate >= paragraphs) break;
        candidate = segment + block.paragraphs;
    }
    if (paragraphs == 0 || memory_top_segment - candidate < paragraphs) return std::nullopt;
    const auto segment = static_cast<std::uint16_t>(candidate);
    blocks_[segment] = {paragraphs};
    return segment;
}

bool Dos::free(std::uint16_t segment) {
    return blocks_.erase(segment) == 1;
}

std::uint32_t Dos::largest_free_paragraphs() const {
    std::uint32_t largest = 0;
    std::uint32_t candidate = free_start_segment_;
    for (const auto& [segment, block] : blocks_) {
        largest = std::max(largest, segment - candidate);
        candidate = segment + block.paragraphs;
    }
    return std::max(largest, memory_top_segment - candidate);
}

void Dos::handle_break() {
    InterruptFrame frame;
    machine_.software_interrupt(break_vector, frame);
    if (frame.carry) terminate(break_exit_status);
}

void Dos::terminate(int status) {
    throw ProgramExit{status};
}

}  // namespace pcsim
