// Side files under fresh names, and the sweep of those a killed program left.
#include "pcsim/side_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace pcsim::side_files {

bool is_sole_file_of(const struct stat& info, uid_t owner) {
    return S_ISREG(info.st_mode) && info.st_uid == owner && info.st_nlink == 1;
}

bool is_own_file(const struct stat& info) {
    return is_sole_file_of(info, ::geteuid());
}

base::Expected<LockedFile, int> create_locked(const std::string& folder,
                                              const std::string& prefix) {
    LockedFile made;
    made.path = (folder == "/" ? "" : folder) + "/" + prefix + "XXXXXX";
    // mkostemp creates with O_CREAT | O_EXCL and mode 0600: a name that already stands, a link
    // or a named pipe among them, is never opened but passed over for another.
    made.fd.reset(::mkostemp(made.path.data(), O_CLOEXEC));
    if (!made.fd) return base::Unexpected(errno);
    // Held until the descriptor closes: the mark of a file still in use.
    if (::flock(made.fd.get(), LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        made.fd.reset();
        ::unlink(made.path.c_str());
        return base::Unexpected(error);
    }
    return made;
}

void remove_abandoned(const std::string& folder, const std::string& prefix, uid_t owner) {
    struct ListingCloser {
        void operator()(DIR* listing) const { ::closedir(listing); }
    };
    const std::unique_ptr<DIR, ListingCloser> listing(::opendir(folder.c_str()));
    if (!listing) return;
    while (const dirent* entry = ::readdir(listing.get())) {
        const std::string_view name = entry->d_name;
        if (!name.starts_with(prefix) || name.size() != prefix.size() + unique_part_length)
            continue;
        // Opened without following a link and without waiting, as anybody may have put
        // something of that name there.
        const base::UniqueFd fd(
            ::openat(::dirfd(listing.get()), entry->d_name,
                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        if (!fd) continue;
        struct stat info {};
        if (::fstat(fd.get(), &info) == 0 && is_sole_file_of(info, owner) &&
            ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(::dirfd(listing.get()), entry->d_name, 0);
    }
}

void remove_if_own(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && is_own_file(info)) ::unlink(path.c_str());
}

}  // namespace pcsim::side_files
