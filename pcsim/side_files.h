// The files a save makes beside the user's file (or in the state folder) while it works: made
// under a fresh name that nobody else can have prepared, held locked while in use, and swept up
// once a program that made one was killed before it was done with it. A folder such as /tmp is
// shared with other users, so no name there is trusted unless this user made it.
#pragma once

#include <sys/stat.h>

#include <string>

#include "base/expected.h"
#include "base/unique_fd.h"

namespace pcsim::side_files {

// The random part that mkostemp puts at the end of a fresh name.
constexpr std::size_t unique_part_length = 6;

// Whether the file is one that `owner` alone made: a regular file of that user with no other name
// (a hard link planted by another user would be a second name for it).
bool is_sole_file_of(const struct stat& info, uid_t owner);
// The same for the user this program runs as.
bool is_own_file(const struct stat& info);

// A file that create_locked made: its name, and the descriptor that holds its lock.
struct LockedFile {
    base::UniqueFd fd;
    std::string path;
};

// Makes a new, empty file "PREFIX" plus a random part in `folder`, with mode 0600, open for
// reading and writing and locked until its descriptor closes; the errno when it cannot be made.
base::Expected<LockedFile, int> create_locked(const std::string& folder, const std::string& prefix);

// Removes the files of `owner` in `folder` named PREFIX plus a random part that no descriptor
// locks: what a program killed while it used them left behind. Other users' files stay.
void remove_abandoned(const std::string& folder, const std::string& prefix, uid_t owner);

// Removes `path` when it is this user's own regular file; never opens it, so a named pipe or a
// device under that name is left alone.
void remove_if_own(const std::string& path);

}  // namespace pcsim::side_files
