// Opening the input and replacing the output.
#include "tools/clipconv/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <utility>

#include "tools/clipconv/signal_cleanup.h"

namespace clipconv {

namespace fs = std::filesystem;

namespace {

std::string quoted(const std::string& path) {
    return "\"" + path + "\"";
}

// The mask can be read only by setting another, so it is set to 0 and put back at once; it belongs
// to the whole process. A mask of 022 gives 0644.
mode_t mode_for_a_new_file() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// As many links as the system follows in one path before it calls it a loop.
constexpr int max_link_hops = 40;

// The file a write to `destination` would change: the end of its chain of symbolic links, so
// that a link stays a link, even one whose target does not exist yet (it is created, as a
// write through the link creates it). Nothing, with `error`, for a loop of links.
std::optional<std::string> target_of(const std::string& destination, std::string& error) {
    fs::path path = destination;
    for (int hop = 0; hop < max_link_hops; ++hop) {
        struct stat status {};
        // A path that cannot be examined, such as one where nothing exists yet, ends the chain
        // like an ordinary file does and is returned as the target.
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path.string();
        std::error_code failure;
        const fs::path next = fs::read_symlink(path, failure);
        if (failure) {
            error = "cannot write " + quoted(destination) + ": " + failure.message();
            return std::nullopt;
        }
        // A relative link counts from the folder that holds it, not from the working directory:
        // "/a/b" linking to "c" leads to "/a/c".
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    error = "cannot write " + quoted(destination) + ": it is a loop of symbolic links";
    return std::nullopt;
}

}  // namespace

int open_input(const std::string& path, std::string& error) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        error = "cannot read " + quoted(path) + ": " + std::strerror(errno);
        return -1;
    }
    struct stat status {};
    // Asking the descriptor rather than the path checks the very file that will be read. If the
    // call fails, the zeroed status is no folder, so the second message is used.
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        error = "cannot read " + quoted(path) + ": " +
                (S_ISDIR(status.st_mode) ? "it is a folder" : "it is not a regular file");
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

std::unique_ptr<ReplacingFile> ReplacingFile::create(const std::string& destination, int input,
                                                     std::string& error) {
    const std::optional<std::string> followed = target_of(destination, error);
    if (!followed) return nullptr;
    const std::string& target = *followed;
    struct stat existing {};
    // Stands when nothing exists at the target; an existing file's own permissions replace it
    // below.
    mode_t mode = mode_for_a_new_file();
    if (::stat(target.c_str(), &existing) == 0) {
        struct stat source {};
        if (::fstat(input, &source) == 0 && source.st_dev == existing.st_dev &&
            source.st_ino == existing.st_ino) {
            error = "will not write " + quoted(destination) + ": it is the input file itself";
            return nullptr;
        }
        if (!S_ISREG(existing.st_mode)) {
            error = "cannot write " + quoted(destination) + ": " +
                    (S_ISDIR(existing.st_mode) ? "it is a folder" : "it is not a regular file");
            return nullptr;
        }
        mode = existing.st_mode & 07777;
    }
    const fs::path target_path(target);
    // A bare name has no parent path, so "out.wav" becomes "./.out.wav.clipconv-XXXXXX".
    const fs::path folder = target_path.has_parent_path() ? target_path.parent_path() : ".";
    // Hidden beside the destination, on its file system, so that the rename is atomic.
    std::string name = ".";
    name += target_path.filename().string();
    name += ".clipconv-XXXXXX";
    std::string name_of_new = (folder / name).string();
    // Lives until the return, so that creating the file and registering it for removal both fall
    // within it; an ending signal between the two would leave the file behind.
    const EndingSignalsHeld held;
    // Fills in the six X in place, so the string afterwards holds the real name.
    const int descriptor = ::mkostemp(name_of_new.data(), O_CLOEXEC);
    if (descriptor < 0) {
        error = "cannot write " + quoted(destination) + ": " + std::strerror(errno);
        return nullptr;
    }
    std::unique_ptr<ReplacingFile> file(
        new ReplacingFile(destination, target, std::move(name_of_new), descriptor));
    // Takes the member's characters, since the local string has been moved from; they stay valid
    // until the destructor withdraws them. From here an early return also removes the file through
    // the destructor.
    remove_on_signal(file->temporary_.c_str());
    // mkostemp gives access to the owner alone, and fchmod ignores the umask, which is why the
    // mode had to be masked beforehand.
    if (::fchmod(descriptor, mode) != 0) {
        error = "cannot write " + quoted(destination) + ": " + std::strerror(errno);
        return nullptr;
    }
    return file;
}

ReplacingFile::~ReplacingFile() {
    if (!committed_) {
        if (descriptor_ >= 0) ::close(descriptor_);
        ::unlink(temporary_.c_str());
    }
    remove_on_signal(nullptr);
}

// Reads errno, so it must directly follow the call that failed.
bool ReplacingFile::fail(const std::string& what, std::string& error) const {
    error = what + " " + quoted(destination_) + ": " + std::strerror(errno);
    return false;
}

bool ReplacingFile::write(std::span<const std::uint8_t> bytes, std::string& error) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return fail("cannot write", error);
        }
        // A write may take only part: 40,000 of 65,536 bytes leave 25,536 for the next round.
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

// The data is synced before the rename, so that the destination's name is not given to contents
// still unwritten. Whoever writes through descriptor() must flush first, as export_audio does by
// closing its sound file.
bool ReplacingFile::commit(std::string& error) {
    if (::fsync(descriptor_) != 0) return fail("cannot write", error);
    // Given up before closing, so that the destructor does not close it again even when close
    // fails.
    const int descriptor = std::exchange(descriptor_, -1);
    if (::close(descriptor) != 0) return fail("cannot write", error);
    if (::rename(temporary_.c_str(), target_.c_str()) != 0)
        return fail("cannot put the new file in place of", error);
    committed_ = true;
    return true;
}

}  // namespace clipconv
