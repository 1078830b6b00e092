// The DOS services for replacing a file whole: the new file beside the old one and when it is
// refused, commit, rename over the old name, and delete.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

#include <filesystem>
#include <fstream>
#include <vector>

#include "pcsim/machine.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Named as the editor names its machine, whose new files users' folders may already hold.
const pcsim::MachineConfig editor_machine{.program_name = "kestrune"};

// Swaps a whole file for a new one through the model's DOS calls and checks the result on the
// host's file system. create_replacement makes a new file beside the target, the bytes go to its
// handle, commit and close finish it, and rename puts it over the old name; until then the old
// file keeps its bytes. The tests also cover a save killed halfway, two saves at once, and targets
// for which a new file is refused.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string write_text(const testsupport::TempDir& dir, const std::string& name,
                       const std::string& text) {
    // The bytes are passed as a view of `text`, without a terminating null.
    return dir.write_file(
        name, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

TEST(DosReplace, ANewFileBesideTheRealOneTakesItsPlaceOnlyWhenRenamed) {
    testsupport::TempDir dir;
    const std::string old = write_text(dir, "old.raw", "old bytes");
    ::chmod(old.c_str(), 0604);
    // The save goes through this link, which has to survive it.
    fs::create_symlink("old.raw", dir.path("link.raw"));
    pcsim::Machine machine;
    pcsim::Dos& dos = machine.dos();

    const std::optional<pcsim::Replacement> replacement =
        dos.create_replacement(dir.path("link.raw")).replacement;
    ASSERT_TRUE(replacement);
    // The target is the real file, not the link: a rename onto the link would replace the link and
    // leave old.raw as it was.
    EXPECT_EQ(fs::path(replacement->target_path), fs::canonical(old));
    // The same folder means the same file system, and a rename does not work across two.
    EXPECT_EQ(fs::path(replacement->new_path).parent_path(), fs::canonical(dir.root()));
    // The old file's mode, 0604, is an unusual one, so a new file made with common default
    // permissions would not match it.
    EXPECT_EQ(fs::status(replacement->new_path).permissions(), fs::status(old).permissions());
    const std::string text = "new bytes, more of them";
    EXPECT_EQ(
        dos.write_bytes(replacement->handle,
                        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()))
            .value,
        text.size());
    // Commit takes the open handle, so it has to come before close.
    EXPECT_TRUE(dos.commit(replacement->handle).ok());
    EXPECT_TRUE(dos.close(replacement->handle).ok());
    EXPECT_EQ(contents(old), "old bytes");  // untouched until the rename

    EXPECT_TRUE(dos.rename(replacement->new_path, replacement->target_path).ok());
    EXPECT_EQ(contents(old), text);
    EXPECT_TRUE(fs::is_symlink(dir.path("link.raw")));
    EXPECT_FALSE(fs::exists(replacement->new_path));
}

// The names in the folder that start with `prefix`.
std::vector<std::string> names_starting(const testsupport::TempDir& dir,
                                        const std::string& prefix) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.root())) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(prefix)) names.push_back(name);
    }
    // A directory is listed in no particular order.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(DosReplace, ANewFileLeftByAKilledSaveIsRemovedByTheNextSaveUnlessSomeoneHoldsIt) {
    testsupport::TempDir dir;
    const std::string old = write_text(dir, "old.raw", "old bytes");
    // A dot, the target's name, the machine's program name and a fixed word; the ending after it
    // differs from save to save.
    const std::string prefix = ".old.raw.kestrune-save-";
    // A save killed between making its new file and the rename.
    auto saver = testsupport::ChildProcess::fork_running([&] {
        // The machine is made in the child, so the new file's handle belongs to that process.
        // SIGKILL runs no destructors, so nothing tidies up and the new file stays in the folder.
        pcsim::Machine machine(editor_machine);
        const auto replacement = machine.dos().create_replacement(old).replacement;
        // Without a replacement the child still kills itself, and the count of files left over
        // then fails the test.
        if (replacement)
            machine.dos().write_bytes(replacement->handle, std::vector<std::uint8_t>(9, 1));
        ::kill(::getpid(), SIGKILL);
    });
    ASSERT_TRUE(saver) << saver.error();
    const auto status = saver->wait_for(std::chrono::seconds(60));
    // Ended by a signal, so the child got as far as the kill and did not return early.
    ASSERT_TRUE(status && status->signaled());
    const std::vector<std::string> left = names_starting(dir, prefix);
    ASSERT_EQ(left.size(), 1u);
    // One that a running editor is still writing (it holds the lock), and files that are not
    // new files of this target: all three stay.
    const std::string held = write_text(dir, prefix + "Running", "in progress");
    const int held_fd = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
    // A flock belongs to one opening of the file, so this process can play the other editor: a
    // second opening of the same file meets the lock even from here. The kernel dropped the killed
    // child's lock when it ended.
    ASSERT_EQ(::flock(held_fd, LOCK_EX | LOCK_NB), 0);
    // This name differs from the prefix in the target, the next one in lacking the program's part.
    write_text(dir, ".other.raw.kestrune-save-abcdef", "another target's");
    write_text(dir, ".old.raw.ABCDEF", "not the editor's");

    pcsim::Machine machine(editor_machine);
    // One call does both: it clears away the killed save's file and makes a new one.
    const auto replacement = machine.dos().create_replacement(old).replacement;
    ASSERT_TRUE(replacement);
    EXPECT_FALSE(fs::exists(dir.path(left.front())));
    EXPECT_TRUE(fs::exists(held));
    EXPECT_TRUE(fs::exists(dir.path(".other.raw.kestrune-save-abcdef")));
    EXPECT_TRUE(fs::exists(dir.path(".old.raw.ABCDEF")));
    // rfind from position 0 finds the prefix at the very start of the name or not at all.
    EXPECT_EQ(fs::path(replacement->new_path).filename().string().rfind(prefix, 0), 0u);
    // Its own new file is held while it is open, so that another save leaves it alone.
    pcsim::Machine other(editor_machine);
    // This second save clears leftovers too, and would delete the first one's file if that were
    // not locked.
    const auto second = other.dos().create_replacement(old).replacement;
    ASSERT_TRUE(second);
    EXPECT_TRUE(fs::exists(replacement->new_path));
    EXPECT_TRUE(machine.dos().close(replacement->handle).ok());
    EXPECT_TRUE(other.dos().close(second->handle).ok());
    EXPECT_TRUE(machine.dos().rename(replacement->new_path, replacement->target_path).ok());
    other.dos().remove(second->new_path);
    ::close(held_fd);
    // Nothing was written to the first new file, so an empty target shows that the rename took
    // effect.
    EXPECT_EQ(contents(old), "");
}

TEST(DosReplace, RefusedWhereTheFileCannotBeReplacedWhole) {
    testsupport::TempDir dir;
    const std::string linked = write_text(dir, "linked.raw", "x");
    // With two names for one file, a rename would replace one of them and leave the old bytes
    // under the other.
    fs::create_hard_link(linked, dir.path("other-name.raw"));
    fs::create_directory(dir.path("folder"));
    pcsim::Machine machine;
    for (const std::string& path : {dir.path("missing.raw"), linked, dir.path("folder"),
                                    std::string("/dev/null"), std::string("")}) {
        const pcsim::ReplacementOutcome outcome = machine.dos().create_replacement(path);
        EXPECT_FALSE(outcome.replacement) << path;
        // A refusal has to be told apart from a lack of space.
        EXPECT_FALSE(outcome.disk_full) << path;
    }
    // Nothing was left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.root()), fs::directory_iterator()), 3);
}

TEST(DosReplace, RemoveDeletesAndReportsAMissingFile) {
    testsupport::TempDir dir;
    const std::string path = write_text(dir, "gone.raw", "x");
    pcsim::Machine machine;
    EXPECT_TRUE(machine.dos().remove(path).ok());
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(machine.dos().remove(path).error, pcsim::DosError::file_not_found);
    // This machine has opened no file, so 17 is no handle of its own.
    EXPECT_EQ(machine.dos().commit(17).error, pcsim::DosError::invalid_handle);
    EXPECT_FALSE(machine.dos().rename(path, dir.path("other")).ok());
}

}  // namespace
