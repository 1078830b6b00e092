// Running a shell command as another user (nobody), for tests of folders that other users
// share with the one running the program: only root can do it.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/child_process.h"

namespace testsupport {

inline constexpr uid_t nobody_uid = 65534;
inline constexpr gid_t nobody_gid = 65534;

// Runs `command` with sh as nobody, standard input from /dev/null: nothing when it succeeded,
// else why not.
inline std::optional<std::string> failure_as_nobody(const std::string& command) {
    ChildOptions options;
    options.argv = {"sh", "-c", command};
    options.input = Stream::null();
    options.user = ChildOptions::User{nobody_uid, nobody_gid};
    auto child = ChildProcess::start(options);
    if (!child) return child.error();
    const auto status = child->wait_for(std::chrono::seconds(60));
    if (!status) return "sh as nobody did not end";
    if (status->exit_code() != 0)
        return "sh as nobody ended with status " + std::to_string(status->shell_code());
    return std::nullopt;
}

// The same, true when it succeeded.
inline bool run_as_nobody(const std::string& command) {
    return !failure_as_nobody(command);
}

// Why this process cannot act as another user (nobody), for a test's skip; nothing when it can.
inline std::optional<std::string> cannot_run_as_nobody() {
    if (::geteuid() != 0) return "needs root: only root may run a command as another user";
    if (auto why = failure_as_nobody("true")) return "cannot run a command as nobody: " + *why;
    return std::nullopt;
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
