// Opening the input and replacing the output.
#include "tools/clipconv/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "host/settings/quoted_value.h"
#include "tools/clipconv/signal_cleanup.h"

namespace clipconv {

namespace fs = std::filesystem;

namespace {

using host::quote_value;

mode_t mode_for_a_new_file() {
    // The mask can be read only by setting it, so it is put back at once. With a mask of 022 the
    // result is 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// As many links as the system follows in one path before it calls it a loop.
constexpr int max_link_hops = 40;

// The file a write to `destination` would change: the end of its chain of symbolic links, so
// that a link stays a link, even one whose target does not exist yet (it is created, as a
// write through the link creates it). An error for a loop of links.
base::Expected<std::string> target_of(const std::string& destination) {
    fs::path path = destination;
    for (int hop = 0; hop < max_link_hops; ++hop) {
        struct stat status {};
        // lstat looks at the link itself, where stat would follow it. A path that does not exist
        // ends the chain as well, and becomes the file to create.
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path.string();
        std::error_code failure;
        const fs::path next = fs::read_symlink(path, failure);
        if (failure)
            return base::failure("cannot write " + quote_value(destination) + ": " +
                                 failure.message());
        // A relative link counts from its own folder: /a/out.wav pointing to b/x.wav leads to
        // /a/b/x.wav.
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    return base::failure("cannot write " + quote_value(destination) +
                         ": it is a loop of symbolic links");
}

}  // namespace

base::Expected<base::UniqueFd> open_input(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a named pipe, which the
    // check below then refuses.
    base::UniqueFd descriptor(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!descriptor)
        return base::failure("cannot read " + quote_value(path) + ": " + std::strerror(errno));
    struct stat status {};
    // Asks about the open descriptor, not the path, so the file checked is the very one that will
    // be read.
    if (::fstat(descriptor.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return base::failure(
            "cannot read " + quote_value(path) + ": " +
            (S_ISDIR(status.st_mode) ? "it is a folder" : "it is not a regular file"));
    }
    return descriptor;
}

// `input` is the open descriptor of the source, used only to compare identities. Nothing at the
// destination changes here; the new file takes its place in commit().
base::Expected<std::unique_ptr<ReplacingFile>> ReplacingFile::create(const std::string& destination,
                                                                     int input) {
    const base::Expected<std::string> followed = target_of(destination);
    if (!followed) return base::failure(followed.error());
    const std::string& target = *followed;
    struct stat existing {};
    mode_t mode = mode_for_a_new_file();
    if (::stat(target.c_str(), &existing) == 0) {
        struct stat source {};
        // Device and inode together identify a file, so another spelling of the path or a hard
        // link to the input is caught too.
        if (::fstat(input, &source) == 0 && source.st_dev == existing.st_dev &&
            source.st_ino == existing.st_ino) {
            return base::failure("will not write " + quote_value(destination) +
                                 ": it is the input file itself");
        }
        if (!S_ISREG(existing.st_mode)) {
            return base::failure(
                "cannot write " + quote_value(destination) + ": " +
                (S_ISDIR(existing.st_mode) ? "it is a folder" : "it is not a regular file"));
        }
        // A replaced file keeps its permission bits; the mask applies only to a new one.
        mode = existing.st_mode & 07777;
    }
    const fs::path target_path(target);
    // A bare name such as out.wav has no parent path, so the current folder is named outright.
    const fs::path folder = target_path.has_parent_path() ? target_path.parent_path() : ".";
    // Hidden beside the destination, on its file system, so that the rename is atomic.
    std::string name = ".";
    name += target_path.filename().string();
    name += ".clipconv-XXXXXX";
    std::string name_of_new = (folder / name).string();
    // Held until this function returns, so that no ending signal falls between the creation of the
    // file and the registering of its name for removal.
    const EndingSignalsHeld held;
    // mkostemp overwrites the six X's in place, so name_of_new holds the real name afterwards.
    base::UniqueFd descriptor(::mkostemp(name_of_new.data(), O_CLOEXEC));
    if (!descriptor)
        return base::failure("cannot write " + quote_value(destination) + ": " +
                             std::strerror(errno));
    std::unique_ptr<ReplacingFile> file(
        new ReplacingFile(destination, target, std::move(name_of_new), std::move(descriptor)));
    // The pointer reaches into the object's own string, so temporary_ must stay unchanged until
    // the destructor withdraws it. Moving the unique_ptr is harmless, as the object stays where it
    // is on the heap.
    remove_on_signal(file->temporary_.c_str());
    // mkostemp creates the file with mode 0600, and fchmod sets the wanted bits without the mask.
    // On failure the returning unique_ptr's destructor removes the file.
    if (::fchmod(file->descriptor(), mode) != 0) return file->fail("cannot write", errno);
    return file;
}

// Without a commit the temporary file is closed and deleted; after one its name no longer exists.
// The signal registration goes last, so it covers the deletion and ends before the string is
// freed.
ReplacingFile::~ReplacingFile() {
    if (!committed_) {
        descriptor_.reset();
        ::unlink(temporary_.c_str());
    }
    remove_on_signal(nullptr);
}

// Names the path the user gave, not the link's target. The error number is a parameter so that it
// is taken before building the message can disturb errno.
base::Unexpected<std::string> ReplacingFile::fail(const std::string& what, int error_number) const {
    return base::failure(what + " " + quote_value(destination_) + ": " +
                         std::strerror(error_number));
}

base::Expected<void> ReplacingFile::write(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor_.get(), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return fail("cannot write", errno);
        }
        // A write may take fewer bytes than offered: 10,000 of 16,384 leaves 6,384 for the next
        // round.
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

base::Expected<void> ReplacingFile::commit() {
    // The order matters: the data reaches the disk and the close succeeds before the rename, so
    // the destination's name never refers to a file still being written.
    if (::fsync(descriptor_.get()) != 0) return fail("cannot write", errno);
    if (const int failure = descriptor_.close(); failure != 0) return fail("cannot write", failure);
    if (::rename(temporary_.c_str(), target_.c_str()) != 0)
        return fail("cannot put the new file in place of", errno);
    // Set only after the rename; on an earlier return the destructor still deletes the temporary
    // file and the old destination stands.
    committed_ = true;
    return {};
}

}  // namespace clipconv
