// Paths of the host's files as the DOS services need them: a file's folder, the folder's entry
// made durable, and a name with its symbolic links followed.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "base/unique_fd.h"

namespace pcsim::host_paths {

inline std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The folder's entry for a renamed file reaches the disk only with the folder itself.
inline void sync_folder(const std::string& folder) {
    const base::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) ::fsync(fd.get());
}

// The path with every symbolic link followed, or nothing when it names no file.
inline std::optional<std::string> real_path(const std::string& path) {
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr),
                                                           &std::free);
    if (!real) return std::nullopt;
    return std::string(real.get());
}

// The full name of the file `path` names, from the root with every symbolic link followed, so
// that two names of one file compare equal; for a file not yet there its folder's full name and
// its own; the name as given when not even the folder is there.
inline std::string true_name(const std::string& path) {
    if (const std::optional<std::string> real = real_path(path)) return *real;
    const std::optional<std::string> folder = real_path(folder_of(path));
    if (!folder) return path;
    return (*folder == "/" ? "" : *folder) + "/" + path.substr(path.rfind('/') + 1);
}

}  // namespace pcsim::host_paths
