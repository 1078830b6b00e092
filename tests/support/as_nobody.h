// Running a shell command as another user (nobody, through setpriv), for tests of folders that
// other users share with the one running the program: only root can do it.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace testsupport {

inline constexpr uid_t nobody_uid = 65534;

// Whether this process may act as another user at all.
inline bool can_run_as_nobody() {
    return ::geteuid() == 0 &&
           std::system("setpriv --reuid=65534 --regid=65534 --clear-groups true") == 0;
}

// Runs `command` with sh as nobody; true when it succeeded.
inline bool run_as_nobody(const std::string& command) {
    const std::string line =
        "setpriv --reuid=65534 --regid=65534 --clear-groups sh -c '" + command + "' </dev/null";
    return std::system(line.c_str()) == 0;
}

// Makes `folder` a folder that every user may add names to, as /tmp is (sticky, world-writable),
// and lets every user reach it through `parent`.
inline std::string make_shared_folder(const std::filesystem::path& parent,
                                      const std::string& name) {
    ::chmod(parent.c_str(), 0755);
    const std::filesystem::path folder = parent / name;
    std::filesystem::create_directory(folder);
    ::chmod(folder.c_str(), 01777);
    return folder.string();
}

}  // namespace testsupport
