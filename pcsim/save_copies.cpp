// The copy of a file's old bytes that keeps a write in place safe: made before the write,
// removed after it, put back when it fails, and found again after a crash. Its folder may be
// shared with other users (/tmp), so a copy is only ever one this user made, recognised by its
// owner, its single name and its header, which names the file it belongs to.
#include "pcsim/save_copies.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

#include "base/unique_fd.h"
#include "pcsim/content_checksum.h"
#include "pcsim/host_paths.h"
#include "pcsim/side_files.h"

namespace pcsim {

namespace {

using host_paths::folder_of;
using host_paths::real_path;
using host_paths::sync_folder;

// A copy in the making: the copy's name, a dash and mkostemp's random part.
constexpr const char* part_infix = "-";
// What a kill while a copy was made left under earlier versions: a part of the old bytes.
constexpr const char* legacy_part_suffix = ".part";
// The part of the file's own name that a copy's name in the state folder keeps.
constexpr std::size_t kept_name_length = 200;

// The header, in text so that a reader who finds a copy sees what it is:
//   PROGRAM save copy 1
//   old LLLLLLLLLL CCCCCCCCCCCCCCCC     (the file's length and checksum before the save)
//   new LLLLLLLLLL CCCCCCCCCCCCCCCC     (what the save was writing)
//   file N PATH                         (the file's full name, N bytes, then a line end)
// and the old bytes after it. The fixed widths let the old checksum be written last, once the
// bytes have been read.
constexpr std::string_view header_magic_after_name = " save copy 1\n";
constexpr int length_digits = 10;
constexpr int checksum_digits = 16;
constexpr std::size_t contents_line_size = 4 + length_digits + 1 + checksum_digits + 1;
// The longest header read back: a path as long as the system allows, and room for its line.
constexpr std::size_t header_limit = 8'192;

// Flags of every open of a name that anybody may have put there: never waiting on a named
// pipe, never taking a terminal.
constexpr int open_unwaiting = O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

std::string base_name(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// Makes the folder and those above it that are missing, for this user alone. Each new folder's
// entry is made durable in its parent before anything is put in it, or a crash could lose the
// folder, and the copy in it, after the copy was reported on the disk.
bool make_folders(const std::string& folder) {
    if (folder.empty() || folder == "/") return true;
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
    if (!make_folders(folder_of(folder))) return false;
    if (::mkdir(folder.c_str(), 0700) != 0) return errno == EEXIST;
    sync_folder(folder_of(folder));
    return true;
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

// Reads the open file from where it stands to its end in blocks, handing each to `take`, which
// returns false to stop; false when a read fails or `take` stopped.
template <typename Take>
bool read_to_end(int fd, Take take) {
    std::array<std::uint8_t, 65'536> block{};
    for (;;) {
        const ssize_t got = ::read(fd, block.data(), block.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        if (!take(std::span<const std::uint8_t>(block.data(), static_cast<std::size_t>(got))))
            return false;
    }
}

// Makes `to` hold what `from` holds after `from_offset`, from the start and no more, on the
// disk; `to` is left at `to_offset` bytes before it. The bytes copied are counted into `seen`.
bool copy_contents(int from, off_t from_offset, int to, off_t to_offset, ContentChecksum& seen) {
    if (::lseek(from, from_offset, SEEK_SET) != from_offset ||
        ::lseek(to, to_offset, SEEK_SET) != to_offset) {
        return false;
    }
    off_t total = to_offset;
    const bool copied = read_to_end(from, [&](std::span<const std::uint8_t> bytes) {
        if (!write_all(to, bytes.data(), bytes.size())) return false;
        seen.add(bytes);
        total += static_cast<off_t>(bytes.size());
        return true;
    });
    return copied && ::ftruncate(to, total) == 0 && ::fsync(to) == 0;
}

// What the open file holds after `offset`, or nothing when it cannot be read or is too long for
// a DOS file.
std::optional<SavedContents> contents_of(int fd, off_t offset = 0) {
    if (::lseek(fd, offset, SEEK_SET) != offset) return std::nullopt;
    ContentChecksum checksum;
    std::uint64_t total = 0;
    const bool read = read_to_end(fd, [&](std::span<const std::uint8_t> bytes) {
        checksum.add(bytes);
        total += bytes.size();
        return true;
    });
    if (!read || total > 0xFFFF'FFFF) return std::nullopt;
    return SavedContents{static_cast<std::uint32_t>(total), checksum.value()};
}

std::string contents_line(std::string_view label, const SavedContents& contents) {
    char line[contents_line_size + 1];
    std::snprintf(line, sizeof line, "%.3s %0*" PRIu32 " %0*" PRIx64 "\n", label.data(),
                  length_digits, contents.length, checksum_digits, contents.checksum);
    return line;
}

// Reads one number in `base` from the front of `text` and the character after it.
template <typename Number>
bool take_number(std::string_view& text, Number& value, int base, char after) {
    const auto [end, failure] =
        std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (failure != std::errc{} || end == text.data() + text.size() || *end != after) return false;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()) + 1);
    return true;
}

bool take_contents_line(std::string_view& text, std::string_view label, SavedContents& contents) {
    if (!text.starts_with(label) || text.size() < contents_line_size) return false;
    text.remove_prefix(label.size());
    return take_number(text, contents.length, 10, ' ') &&
           take_number(text, contents.checksum, 16, '\n');
}

// What the user's file holds now, when it is an ordinary file that can be read.
std::optional<SavedContents> file_contents(const std::string& path) {
    const base::UniqueFd fd(::open(path.c_str(), O_RDONLY | open_unwaiting));
    if (!fd) return std::nullopt;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return contents_of(fd.get());
}

bool is_regular_file(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

SaveCopies::SaveCopies(std::string_view program_name)
    : program_name_(program_name),
      copy_suffix_("." + program_name_ + "-copy"),
      header_magic_(program_name_ + std::string(header_magic_after_name)) {}

std::string SaveCopies::beside_copy_path(const std::string& target) const {
    const std::string folder = folder_of(target);
    return (folder == "/" ? "" : folder) + "/." + base_name(target) + copy_suffix_;
}

std::string SaveCopies::state_folder() const {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') return std::string(state) + "/" + program_name_;
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return std::string(home) + "/.local/state/" + program_name_;
    return {};
}

// In the state folder a copy is named by its file's whole path (a hash of it, and the start of
// the file's own name for the reader), since files of many folders meet there.
std::string SaveCopies::state_copy_path(const std::string& target) const {
    const std::string folder = state_folder();
    if (folder.empty()) return {};
    ContentChecksum path_hash;
    path_hash.add(target);
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016" PRIx64, path_hash.value());
    return folder + "/" + hash + "-" + base_name(target).substr(0, kept_name_length) + copy_suffix_;
}

std::string SaveCopies::header_text(const std::string& target, const SavedContents& old_contents,
                                    const SavedContents& new_contents) const {
    return header_magic_ + contents_line("old", old_contents) + contents_line("new", new_contents) +
           "file " + std::to_string(target.size()) + " " + target + "\n";
}

// Fills in `copy` from the header at the start of the open file; false when there is no header
// of this program's form or it names another file than `target`.
bool SaveCopies::read_header(int fd, const std::string& target, SaveCopy& copy) const {
    std::string start(header_limit, '\0');
    const ssize_t got = ::pread(fd, start.data(), start.size(), 0);
    if (got <= 0) return false;
    start.resize(static_cast<std::size_t>(got));
    std::string_view text = start;
    if (!text.starts_with(header_magic_)) return false;
    text.remove_prefix(header_magic_.size());
    std::size_t name_length = 0;
    if (!take_contents_line(text, "old ", copy.old_contents) ||
        !take_contents_line(text, "new ", copy.new_contents) || !text.starts_with("file ")) {
        return false;
    }
    text.remove_prefix(5);
    if (!take_number(text, name_length, 10, ' ') || name_length != target.size() ||
        text.size() <= name_length || text.substr(0, name_length) != target ||
        text[name_length] != '\n') {
        return false;
    }
    copy.body_offset = static_cast<std::uint32_t>(got - static_cast<ssize_t>(text.size()) +
                                                  static_cast<ssize_t>(name_length) + 1);
    return true;
}

// Writes the copy of the open file `source` (the file `target`) at `path`; nothing left on a
// failure. The copy is made under a fresh name of its own and gets the copy's name only once
// whole and on the disk, so that a kill while it is made never leaves a part of the old bytes
// to be offered back as all of them, and no file that another user put there is written.
std::optional<SaveCopy> SaveCopies::write_copy(int source, const std::string& target,
                                               const std::string& path,
                                               const SavedContents& writing) const {
    const std::string folder = folder_of(path);
    auto part = side_files::create_locked(folder, base_name(path) + part_infix);
    if (!part) return std::nullopt;
    const int fd = part->fd.get();
    SaveCopy copy;
    copy.path = path;
    copy.new_contents = writing;
    std::string header = header_text(target, {}, writing);
    copy.body_offset = static_cast<std::uint32_t>(header.size());
    ContentChecksum old_bytes;
    bool written = copy_contents(source, 0, fd, static_cast<off_t>(header.size()), old_bytes);
    struct stat info {};
    if (written && ::fstat(fd, &info) == 0) {
        copy.old_contents = {static_cast<std::uint32_t>(info.st_size - copy.body_offset),
                             old_bytes.value()};
        copy.device = info.st_dev;
        copy.inode = info.st_ino;
        header = header_text(target, copy.old_contents, writing);
        written =
            ::pwrite(fd, header.data(), header.size(), 0) == static_cast<ssize_t>(header.size()) &&
            ::fsync(fd) == 0;
    } else {
        written = false;
    }
    const bool closed = part->fd.close() == 0;
    if (written && closed && ::rename(part->path.c_str(), path.c_str()) == 0) {
        sync_folder(folder);
        return copy;
    }
    ::unlink(part->path.c_str());
    return std::nullopt;
}

// The copy at `path`, when it is one of this user's for `target`; `ignored` is set when
// something else stands under that name.
std::optional<SaveCopy> SaveCopies::own_copy(const std::string& path, const std::string& target,
                                             bool& ignored) const {
    ignored = false;
    struct stat seen {};
    if (::lstat(path.c_str(), &seen) != 0) return std::nullopt;
    ignored = true;
    if (!side_files::is_own_file(seen)) return std::nullopt;
    const base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | open_unwaiting));
    if (!fd) return std::nullopt;
    SaveCopy copy;
    copy.path = path;
    struct stat info {};
    // A copy shorter than the old bytes it records was cut short, and is no copy of them.
    const bool ours = ::fstat(fd.get(), &info) == 0 && side_files::is_own_file(info) &&
                      read_header(fd.get(), target, copy) &&
                      info.st_size - copy.body_offset == copy.old_contents.length;
    if (!ours) return std::nullopt;
    ignored = false;
    copy.device = info.st_dev;
    copy.inode = info.st_ino;
    return copy;
}

// Removes the parts of copies of `target` that a save killed while making them left.
void SaveCopies::remove_abandoned_parts(const std::string& target) const {
    for (const std::string& copy : {beside_copy_path(target), state_copy_path(target)}) {
        if (copy.empty()) continue;
        side_files::remove_abandoned(folder_of(copy), base_name(copy) + part_infix, ::geteuid());
        side_files::remove_if_own(copy + legacy_part_suffix);
    }
}

SaveCopyOutcome SaveCopies::keep(const std::string& path, const SavedContents& writing) const {
    const std::optional<std::string> target = real_path(path);
    if (!target || !is_regular_file(*target)) return {};
    const base::UniqueFd source(::open(target->c_str(), O_RDONLY | open_unwaiting));
    if (!source) return {.copy = std::nullopt, .failed = true};
    std::optional<SaveCopy> copy =
        write_copy(source.get(), *target, beside_copy_path(*target), writing);
    if (!copy) {
        if (const std::string in_state = state_copy_path(*target);
            !in_state.empty() && make_folders(folder_of(in_state))) {
            copy = write_copy(source.get(), *target, in_state, writing);
        }
    }
    return {.copy = copy, .failed = !copy};
}

SaveCopyReview SaveCopies::review(const std::string& path) const {
    const std::string target = host_paths::true_name(path);
    remove_abandoned_parts(target);
    SaveCopyReview review;
    for (const std::string& place : {beside_copy_path(target), state_copy_path(target)}) {
        if (place.empty()) continue;
        bool ignored = false;
        std::optional<SaveCopy> copy = own_copy(place, target, ignored);
        if (ignored) review.ignored.push_back(place);
        if (!copy || review.offered) continue;
        // A file that holds the new bytes was saved whole before the copy could go; one that
        // holds the old bytes was not yet touched. Only a file between the two needs the copy.
        const std::optional<SavedContents> now = file_contents(path);
        if (now && (*now == copy->new_contents || *now == copy->old_contents)) {
            ::unlink(place.c_str());
            sync_folder(folder_of(place));
            continue;
        }
        review.offered = std::move(copy);
    }
    return review;
}

bool SaveCopies::restore(const SaveCopy& copy, const std::string& path) const {
    const base::UniqueFd from(::open(copy.path.c_str(), O_RDONLY | O_NOFOLLOW | open_unwaiting));
    if (!from) return false;
    // The copy found, still whole: a copy that changed since is not written over the file.
    struct stat info {};
    const bool same = ::fstat(from.get(), &info) == 0 && side_files::is_own_file(info) &&
                      info.st_dev == copy.device && info.st_ino == copy.inode &&
                      contents_of(from.get(), copy.body_offset) == copy.old_contents;
    if (!same) return false;
    base::UniqueFd to(::open(path.c_str(), O_WRONLY | O_CREAT | open_unwaiting, 0666));
    if (!to) return false;
    struct stat target {};
    ContentChecksum copied;
    const bool restored = ::fstat(to.get(), &target) == 0 && S_ISREG(target.st_mode) &&
                          copy_contents(from.get(), copy.body_offset, to.get(), 0, copied) &&
                          copied.value() == copy.old_contents.checksum;
    // A close can be the first to report that the restored bytes did not reach the disk.
    if (to.close() != 0 || !restored) return false;
    ::unlink(copy.path.c_str());
    sync_folder(folder_of(copy.path));
    return true;
}

}  // namespace pcsim
