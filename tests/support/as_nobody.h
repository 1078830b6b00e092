// Running a shell command as another user (nobody), for tests of folders that other users
// share with the one running the program: only root can do it.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/support/child_process.h"

namespace testsupport {

inline constexpr uid_t nobody_uid = 65534;
inline constexpr gid_t nobody_gid = 65534;

// Runs `command` with sh as nobody, standard input from /dev/null; true when it succeeded.
inline bool run_as_nobody(const std::string& command) {
    ChildOptions options;
    options.argv = {"sh", "-c", command};
    options.input = Stream::null();
    options.user = ChildOptions::User{nobody_uid, nobody_gid};
    auto child = ChildProcess::start(options);
    if (!child) return false;
    const auto status = child->wait_for(std::chrono::seconds(60));
    return status && status->exit_code() == 0;
}

// Whether this process may act as another user at all.
inline bool can_run_as_nobody() {
    return ::geteuid() == 0 && run_as_nobody("true");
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
