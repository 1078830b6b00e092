// The copies that keep a write in place safe: a file written over where it stands (one with
// other hard links, or in a folder where no new file may be made) has its old bytes copied first
// where they survive a crash, and the copy is removed once the new bytes are on the disk, put
// back when the write fails, and offered back when a crash left the file half written.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pcsim {

// A file's bytes as a save copy records them: their count and checksum (ContentChecksum).
struct SavedContents {
    std::uint32_t length = 0;
    std::uint64_t checksum = 0;
    friend bool operator==(const SavedContents&, const SavedContents&) = default;
};

// A copy that a save in place keeps of a file's old bytes, as made or found: where it is, which
// file it is (so that what is restored is the file found, not one put there since), where its
// bytes start after its header, and what the file held before and was to hold after the save.
struct SaveCopy {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    std::uint32_t body_offset = 0;
    SavedContents old_contents;
    SavedContents new_contents;
};

// What SaveCopies::keep made: the copy, or nothing; `failed` when the file needs a copy and
// none could be made.
struct SaveCopyOutcome {
    std::optional<SaveCopy> copy;
    bool failed = false;
};

// What SaveCopies::review found beside a file and in the state folder: the copy to offer back,
// and the files under a copy's name that are no copy of this file made by this user (left where
// they are, unread).
struct SaveCopyReview {
    std::optional<SaveCopy> offered;
    std::vector<std::string> ignored;
};

// The save copies of one program, named after it, since copies of different programs must
// never be taken for each other's: a copy stands beside its file when the file's folder takes a
// new file (".NAME.PROGRAM-copy"), else in the program's state folder ($XDG_STATE_HOME/PROGRAM/,
// ~/.local/state/PROGRAM/ without it), and its header starts with "PROGRAM save copy 1".
class SaveCopies {
  public:
    explicit SaveCopies(std::string_view program_name);

    // Makes the copy of the ordinary file `path` names, on the disk when it returns, recording
    // `writing`, what the save is about to write; no copy and no failure for a name that is no
    // ordinary file (a new file, a device). The copy starts with a header that names the file
    // and both its old and its new contents, and is made under a fresh name of its own, given
    // the copy's name only once whole.
    SaveCopyOutcome keep(const std::string& path, const SavedContents& writing) const;
    // Looks at what an interrupted save may have left of the file `path` names. A copy that is
    // this user's own, not a link, with no other name and a header naming the file is offered
    // back when the file holds neither its old nor its new bytes; when it holds either, the
    // save ended or never began, and the copy is removed. Parts of copies that a killed save
    // left are removed too. Anything else under a copy's name is never opened but to look.
    SaveCopyReview review(const std::string& path) const;
    // Makes the copy's old bytes the whole file again, on the disk, then removes the copy; false
    // (the copy kept) when that cannot be done or the copy is no longer the one found.
    bool restore(const SaveCopy& copy, const std::string& path) const;

  private:
    // Where the copy of the file `target` (its full name) stands beside it, and where in the
    // state folder; the latter empty when there is no state folder.
    std::string beside_copy_path(const std::string& target) const;
    std::string state_copy_path(const std::string& target) const;
    std::string state_folder() const;
    std::optional<SaveCopy> write_copy(int source, const std::string& target,
                                       const std::string& path, const SavedContents& writing) const;
    std::optional<SaveCopy> own_copy(const std::string& path, const std::string& target,
                                     bool& ignored) const;
    bool read_header(int fd, const std::string& target, SaveCopy& copy) const;
    std::string header_text(const std::string& target, const SavedContents& old_contents,
                            const SavedContents& new_contents) const;
    void remove_abandoned_parts(const std::string& target) const;

    std::string program_name_;
    std::string copy_suffix_;   // ".PROGRAM-copy"
    std::string header_magic_;  // "PROGRAM save copy 1\n"
};

}  // namespace pcsim
