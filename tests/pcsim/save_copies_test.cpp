// The copy that keeps a write in place safe: made with a header that names its file and what
// the save was writing, offered back only while the file is neither its old nor its new bytes,
// and never taken from what another user, a link or an earlier version left under its name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pcsim/content_checksum.h"
#include "pcsim/machine.h"
#include "tests/support/as_nobody.h"
#include "tests/support/folder_entries.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Reads through stream-buffer iterators, so no byte is skipped or translated. A file that cannot
// be opened gives an empty string, not an error.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Rewrites the file under its own name instead of replacing it, so its mode and other names stay.
// The temporary stream closes at the end of the statement, so the bytes are handed over before the
// return.
void put(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Length and checksum of a text: what `keep` is told about the bytes a save is going to write,
// without being given the bytes.
pcsim::SavedContents saved(const std::string& text) {
    pcsim::ContentChecksum checksum;
    checksum.add(text);
    return {static_cast<std::uint32_t>(text.size()), checksum.value()};
}

const std::string old_text = "the old bytes of the take";
const std::string new_text = "new bytes, a few more than the old ones";
// The first 15 bytes of the new text followed by the old text from byte 15 on, 25 bytes in all.
// That is also the old text's length, so size alone cannot tell this state from a save that never
// began.
const std::string mixed_text = "new bytes, a fef the take";

using testsupport::folder_entries;

class DosSaveCopy : public ::testing::Test {
  public:
    // The members are built before this body runs, so the variable is set only once the machine
    // exists. The tests that expect a copy in the state folder rely on it being looked up after
    // that.
    DosSaveCopy() { ::setenv("XDG_STATE_HOME", dir.path("state").c_str(), 1); }
    ~DosSaveCopy() override { ::unsetenv("XDG_STATE_HOME"); }

    // What a save in place killed part-way leaves: the copy, and the file between old and new.
    pcsim::SaveCopy interrupted_save(const std::string& file) {
        // The old bytes must be in the file before `keep` runs, since they are what it copies. The
        // mixed bytes may follow only once the copy is made.
        put(file, old_text);
        const pcsim::SaveCopyOutcome kept = copies.keep(file, saved(new_text));
        EXPECT_TRUE(kept.copy && !kept.failed);
        put(file, mixed_text);
        // A failed EXPECT does not stop the helper, so an empty copy is returned here rather than
        // reading an empty optional.
        return kept.copy.value_or(pcsim::SaveCopy{});
    }
    std::string copy_name(const std::string& name) {
        return dir.path("." + name + ".kestrune-copy");
    }

    // Declared first because `take` is built from it; members are destroyed in reverse, so it also
    // outlives the machine.
    testsupport::TempDir dir;
    // Named as the editor names its machine: the names below are those of the copies that
    // users' folders already hold.
    pcsim::Machine machine{{.program_name = "kestrune"}};
    // A reference into the machine, so it must be declared after it and is valid only as long as
    // the machine is.
    const pcsim::SaveCopies& copies = machine.dos().save_copies();
    std::string take = dir.path("take.raw");
};

TEST_F(DosSaveCopy, ACopyNamesItsFileAndPutsItsOldBytesBack) {
    const pcsim::SaveCopy copy = interrupted_save(take);
    EXPECT_EQ(copy.path, copy_name("take.raw"));
    // The file's old bytes may be private, so the copy is readable and writable by its owner
    // alone.
    EXPECT_EQ(fs::status(copy.path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    // The header holds the resolved path, which differs from `take` if the temporary folder is
    // reached through a link.
    const std::string real_take = fs::canonical(take).string();
    const std::string copied = contents(copy.path);
    EXPECT_TRUE(copied.starts_with("kestrune save copy 1\n")) << copied;
    // The path's length stands before the path, as in "file 18 /tmp/abcd/take.raw", so where the
    // path ends does not depend on which characters it holds.
    EXPECT_NE(copied.find("\nfile " + std::to_string(real_take.size()) + " " + real_take + "\n"),
              std::string::npos)
        << copied;
    EXPECT_TRUE(copied.ends_with("\n" + old_text));
    // Nothing but the copy was left beside the file.
    EXPECT_EQ(folder_entries(dir.root()),
              (std::vector<std::string>{".take.raw.kestrune-copy", "take.raw"}));

    // The file holds the mixed bytes here, so the review must offer the copy. Restoring it puts
    // the old bytes back and also removes the copy.
    const pcsim::SaveCopyReview review = copies.review(take);
    ASSERT_TRUE(review.offered);
    EXPECT_EQ(review.offered->path, copy.path);
    EXPECT_TRUE(review.ignored.empty());
    EXPECT_TRUE(copies.restore(*review.offered, take));
    EXPECT_EQ(contents(take), old_text);
    EXPECT_FALSE(fs::exists(copy.path));
    // A new file or a device needs no copy.
    EXPECT_EQ(copies.keep(dir.path("new.raw"), saved(new_text)).copy, std::nullopt);
    EXPECT_FALSE(copies.keep("/dev/null", saved(new_text)).failed);
}

TEST_F(DosSaveCopy, ACopyWhoseBytesChangedSinceIsNotPutBack) {
    interrupted_save(take);
    const pcsim::SaveCopyReview review = copies.review(take);
    ASSERT_TRUE(review.offered);
    std::string copied = contents(review.offered->path);
    // Flips the lowest bit of the last byte, turning the final "e" into "d". The length stays the
    // same, so only a check of the contents can notice. The change comes after the review, so
    // `restore` has to check for itself and not lean on what the review found.
    copied.back() ^= 1;
    put(review.offered->path, copied);
    EXPECT_FALSE(copies.restore(*review.offered, take));
    // A refused restore changes nothing: the file keeps its mixed bytes and the copy stays on the
    // disk.
    EXPECT_EQ(contents(take), mixed_text);
    EXPECT_TRUE(fs::exists(review.offered->path));
}

TEST_F(DosSaveCopy, OnlyAFileBetweenItsOldAndNewBytesIsOfferedItsCopy) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> file_now;
        // Also says whether the copy should still exist after the review, because a copy that is
        // no longer needed is removed by it.
        bool offered;
    };
    // Each change is made to a file already left part-way. The longer case is 40 bytes against the
    // 39 announced, so a file that merely starts with the new bytes does not count as finished. A
    // missing file is neither old nor new, so its copy is offered too.
    const std::vector<Case> cases{
        {"the save finished", [](const std::string& f) { put(f, new_text); }, false},
        {"the save never began", [](const std::string& f) { put(f, old_text); }, false},
        {"the save stopped part-way", [](const std::string& f) { put(f, mixed_text); }, true},
        {"the new bytes but longer", [](const std::string& f) { put(f, new_text + "x"); }, true},
        {"the file is gone", [](const std::string& f) { fs::remove(f); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const pcsim::SaveCopy copy = interrupted_save(take);
        c.file_now(take);
        const pcsim::SaveCopyReview review = copies.review(take);
        EXPECT_EQ(review.offered.has_value(), c.offered);
        EXPECT_EQ(fs::exists(copy.path), c.offered);
        EXPECT_TRUE(review.ignored.empty());
        // Offered copies are still there, so they are removed to let the next case start with only
        // its own. Removing one that is already gone is no error.
        fs::remove(copy.path);
    }
}

TEST_F(DosSaveCopy, ACopyInTheStateFolderIsFoundAndItsFolderMade) {
    // A name as long as a folder entry may be leaves no room for the copy's name beside it.
    const std::string long_name(255, 'v');
    // The copy's name would need a leading dot, these 255 characters and the 14 of
    // ".kestrune-copy", 270 in all, where Linux file systems commonly allow 255. The copy
    // therefore has to go to the state folder.
    const std::string file = dir.path(long_name);
    const pcsim::SaveCopy copy = interrupted_save(file);
    EXPECT_EQ(fs::path(copy.path).parent_path(), dir.root() / "state" / "kestrune");
    // The state folder did not exist before, so this mode is the one it was made with: access for
    // its owner only.
    EXPECT_EQ(fs::status(dir.path("state")).permissions(), fs::perms::owner_all);
    const pcsim::SaveCopyReview review = copies.review(file);
    ASSERT_TRUE(review.offered);
    EXPECT_EQ(review.offered->path, copy.path);
    EXPECT_TRUE(copies.restore(*review.offered, file));
    EXPECT_EQ(contents(file), old_text);
}

TEST_F(DosSaveCopy, EachProgramNamesItsOwnSideFilesAndNeverTakesAnothersCopy) {
    // The editor's copy stays in place throughout, so the player works beside a valid copy that
    // belongs to another program.
    const pcsim::SaveCopy editors = interrupted_save(take);
    pcsim::Machine player({.program_name = "player"});
    const pcsim::SaveCopies& players = player.dos().save_copies();
    const pcsim::SaveCopyReview review = players.review(take);
    EXPECT_FALSE(review.offered);
    // The other program's copy is not even reported as ignored, since it does not stand under a
    // name the player uses.
    EXPECT_TRUE(review.ignored.empty());
    EXPECT_TRUE(fs::exists(editors.path));

    const pcsim::SaveCopyOutcome kept = players.keep(take, saved(new_text));
    ASSERT_TRUE(kept.copy);
    EXPECT_EQ(kept.copy->path, dir.path(".take.raw.player-copy"));
    EXPECT_TRUE(contents(kept.copy->path).starts_with("player save copy 1\n"));
    // The editor does not take it for one of its own either.
    EXPECT_EQ(copies.review(take).offered->path, editors.path);
    const std::string long_name = dir.path(std::string(255, 'v'));
    put(long_name, old_text);
    const pcsim::SaveCopyOutcome in_state = players.keep(long_name, saved(new_text));
    ASSERT_TRUE(in_state.copy);
    EXPECT_EQ(fs::path(in_state.copy->path).parent_path(), dir.root() / "state" / "player");

    // The temporary file of a save by replacement carries the program's name as well, so two
    // programs saving the same file do not share side files.
    const auto replacement = player.dos().create_replacement(take).replacement;
    ASSERT_TRUE(replacement);
    EXPECT_TRUE(
        fs::path(replacement->new_path).filename().string().starts_with(".take.raw.player-save-"));
    EXPECT_TRUE(player.dos().close(replacement->handle).ok());
    EXPECT_TRUE(player.dos().remove(replacement->new_path).ok());
}

TEST_F(DosSaveCopy, PartsThatAKilledSaveLeftGoAtTheNextReviewButOnesInUseStay) {
    put(take, old_text);
    // Four leftovers with different fates: the fixed ".part" name and an unlocked suffixed name
    // are to go, while a locked file and a named pipe are to stay.
    const std::string earlier_part = copy_name("take.raw") + ".part";
    const std::string left_part = copy_name("take.raw") + "-Ab3dE9";
    const std::string held_part = copy_name("take.raw") + "-Zz0000";
    const std::string fifo_part = copy_name("take.raw") + "-fifo00";
    for (const std::string& part : {earlier_part, left_part, held_part}) put(part, "the old");
    ASSERT_EQ(::mkfifo(fifo_part.c_str(), 0600), 0);
    const int held = ::open(held_part.c_str(), O_RDONLY | O_CLOEXEC);
    // A flock belongs to the open file description, not to the process. The review's own open of
    // this file therefore meets the lock even though both happen in this one process.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    const pcsim::SaveCopyReview review = copies.review(take);
    // Unfinished parts are not copies: they are neither offered nor listed as ignored, even the
    // two that stay.
    EXPECT_FALSE(review.offered);
    EXPECT_TRUE(review.ignored.empty());
    EXPECT_FALSE(fs::exists(earlier_part));
    EXPECT_FALSE(fs::exists(left_part));
    EXPECT_TRUE(fs::exists(held_part));
    EXPECT_TRUE(fs::is_fifo(fifo_part));
    ::close(held);
}

TEST_F(DosSaveCopy, WhatElseStandsUnderACopysNameIsIgnoredAndLeftAlone) {
    const std::string copy_path = copy_name("take.raw");
    struct Case {
        const char* what;
        // Runs after `interrupted_save`, so a valid copy already stands under the name and each
        // case spoils or replaces it.
        std::function<void()> plant;
    };
    const std::vector<Case> cases{
        {"an earlier version's copy without a header", [&] { put(copy_path, old_text); }},
        {"a copy of another file",
         [&] {
             // This copy is whole and valid, but its header names other.raw. The rename puts it
             // over the copy of take.raw, so only the header tells them apart.
             const pcsim::SaveCopy other = interrupted_save(dir.path("other.raw"));
             fs::rename(other.path, copy_path);
         }},
        {"a copy cut short", [&] { fs::resize_file(copy_path, fs::file_size(copy_path) - 1); }},
        {"a copy with a second name",
         [&] { fs::create_hard_link(copy_path, dir.path("second-name")); }},
        {"a link to a copy",
         [&] {
             // The link leads to a copy that is valid in itself, so it is the link that must cause
             // the refusal, not the contents.
             fs::rename(copy_path, dir.path("private"));
             fs::create_symlink(dir.path("private"), copy_path);
         }},
        {"a named pipe",
         [&] {
             // Opening a pipe for reading normally blocks until a writer comes, and none ever does
             // here.
             fs::remove(copy_path);
             ::mkfifo(copy_path.c_str(), 0666);
         }},
        {"a folder",
         [&] {
             fs::remove(copy_path);
             fs::create_directory(copy_path);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        interrupted_save(take);
        c.plant();
        // `symlink_status` does not follow links, so a link is recorded as a link. The same look
        // after the review shows that the name was not replaced.
        const auto planted = fs::symlink_status(copy_path).type();
        const auto started = std::chrono::steady_clock::now();
        const pcsim::SaveCopyReview review = copies.review(take);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
        EXPECT_FALSE(review.offered);
        EXPECT_EQ(review.ignored, std::vector<std::string>{copy_path});
        EXPECT_EQ(fs::symlink_status(copy_path).type(), planted);
        EXPECT_EQ(contents(take), mixed_text);
        // The cases leave different helpers behind, and names that do not exist are passed over.
        // The copy's own name needs `remove_all` because it may be a folder.
        for (const char* name : {"private", "second-name", "other.raw"}) fs::remove(dir.path(name));
        fs::remove_all(copy_path);
    }
}

// As root, with another user (nobody) planting names in a folder that both may write to.
TEST_F(DosSaveCopy, WhatAnotherUserPutsInASharedFolderIsNeverReadNorWritten) {
    if (const auto why = testsupport::cannot_run_as_nobody()) GTEST_SKIP() << *why;
    const std::string shared = testsupport::make_shared_folder(dir.root(), "shared");
    const std::string file = shared + "/notes.raw";
    const std::string copy_path = shared + "/.notes.raw.kestrune-copy";
    const std::string part_path = copy_path + ".part";
    // Lies outside the shared folder with mode 0600; the link case points at it, and its text is
    // compared later to show that nothing was written through the link.
    const std::string secret = dir.path("secret.raw");
    put(secret, "a private file's bytes");
    ::chmod(secret.c_str(), 0600);
    // A copy of the kit's form, made by nobody for this very file.
    const std::string real_file = fs::canonical(shared).string() + "/notes.raw";
    // The old length of 6 matches the body "forged", and the path is the real one, so the header
    // fits this file. The folder is resolved rather than the file, because the file does not exist
    // yet and `canonical` needs an existing path.
    const std::string forged =
        "kestrune save copy 1\nold 0000000006 0000000000000000\n"
        "new 0000000005 0000000000000000\nfile " +
        std::to_string(real_file.size()) + " " + real_file + "\nforged";
    struct Case {
        const char* what;
        std::string plant;  // run as nobody in the shared folder
    };
    // The forged text travels in the environment because it spans several lines. `printf "%s"`
    // writes it unchanged and adds no newline, which would make the body longer than the header
    // says.
    const std::vector<Case> cases{
        {"a forged copy and an open part", "printf \"%s\" \"$FORGED\" >" + copy_path + " && : >" +
                                               part_path + " && chmod 666 " + part_path},
        {"a link to a private file", "ln -s " + secret + " " + copy_path},
        {"named pipes", "mkfifo -m 666 " + copy_path + " " + part_path},
    };
    ::setenv("FORGED", forged.c_str(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put(file, old_text);
        ASSERT_TRUE(testsupport::run_as_nobody(c.plant));
        const pcsim::SaveCopyReview review = copies.review(file);
        EXPECT_FALSE(review.offered);
        EXPECT_EQ(review.ignored, std::vector<std::string>{copy_path});
        // A save in place still gets a copy of its own, and nothing planted receives a byte.
        const pcsim::SaveCopyOutcome kept = copies.keep(file, saved(new_text));
        ASSERT_TRUE(kept.copy);
        put(file, mixed_text);
        // The link case plants no part, so there is nothing to check then. Where one exists, it
        // must still belong to nobody and be empty, which shows that the save did not write its
        // bytes into it.
        if (fs::is_fifo(part_path) || fs::is_regular_file(part_path)) {
            struct stat info {};
            ASSERT_EQ(::stat(part_path.c_str(), &info), 0);
            EXPECT_EQ(info.st_uid, testsupport::nobody_uid);
            EXPECT_EQ(info.st_size, 0);
        }
        EXPECT_EQ(contents(secret), "a private file's bytes");
        const pcsim::SaveCopyReview after = copies.review(file);
        ASSERT_TRUE(after.offered);
        // The planted name is still taken, so the new copy has to stand elsewhere, and the review
        // must find it there.
        EXPECT_EQ(after.offered->path, kept.copy->path);
        EXPECT_TRUE(copies.restore(*after.offered, file));
        EXPECT_EQ(contents(file), old_text);
        // Empties the folder for the next case. Removing a link removes only the link, so the
        // private file survives.
        for (const auto& entry : fs::directory_iterator(shared)) fs::remove(entry.path());
    }
    ::unsetenv("FORGED");
}

// The first quoted text after `marker` in a line of strace's log, or nothing.
std::optional<std::string> quoted_after(const std::string& line, const std::string& marker,
                                        std::size_t from = 0) {
    // For the line `mkdir("/a/b", 0700) = 0` and the marker `mkdir("`, the result is /a/b. The
    // marker may stand anywhere, since strace -f can put a process number in front of the call.
    const std::size_t at = line.find(marker, from);
    if (at == std::string::npos) return std::nullopt;
    const std::size_t start = at + marker.size();
    const std::size_t end = line.find('"', start);
    if (end == std::string::npos) return std::nullopt;
    return line.substr(start, end - start);
}

// What the save's system calls did, in order, from strace's log: "mkdir PATH", "fsync PATH" (of
// a folder opened by name) and "rename FROM TO", each that succeeded.
std::vector<std::string> folder_events(const std::string& log_path) {
    std::ifstream log(log_path);
    std::map<std::string, std::string> open_folders;  // descriptor -> path
    std::vector<std::string> events;
    for (std::string line; std::getline(log, line);) {
        // The last " = " is the one before the result, even if a path contains the same
        // characters. Lines without a result, such as notes of signals, are skipped.
        const std::size_t result_at = line.rfind(" = ");
        if (result_at == std::string::npos) continue;
        const std::string result = line.substr(result_at + 3);
        if (const auto made = quoted_after(line, "mkdir(\""); made && result == "0") {
            events.push_back("mkdir " + *made);
        } else if (const auto folder = quoted_after(line, "openat(AT_FDCWD, \"");
                   folder && line.find("O_DIRECTORY") != std::string::npos) {
            // The result of an open is its descriptor, kept as text. After an open of /a that
            // returned 5, `fsync(5) = 0` finds "5" here and becomes "fsync /a". A failed open is
            // stored under its error text, which no fsync names.
            open_folders[result] = *folder;
        } else if (const std::size_t call = line.find("fsync("); call != std::string::npos) {
            // Skips the 6 characters of "fsync(" so that only the descriptor up to the closing
            // bracket is looked up.
            const std::size_t start = call + 6;
            const auto synced =
                open_folders.find(line.substr(start, line.find(')', start) - start));
            if (synced != open_folders.end() && result == "0")
                events.push_back("fsync " + synced->second);
        } else if (const auto from = quoted_after(line, "rename(\""); from && result == "0") {
            // The search for the second path starts at the call itself, so it finds the first
            // quoted argument after a comma, which is the new name.
            events.push_back("rename " + *from + " " +
                             quoted_after(line, ", \"", line.find("rename(")).value_or(""));
        }
    }
    return events;
}

// Set for the run of the test below under strace.
constexpr const char* traced_variable = "KIT_TEST_TRACED_SAVE";

TEST_F(DosSaveCopy, EachFolderMadeForACopyIsOnTheDiskBeforeTheCopyIsNamed) {
    // The test runs its own program again under strace. The variable tells that inner run to do
    // only the save, on the file the outer run chose, while the outer run reads the log.
    if (const char* file = std::getenv(traced_variable)) {
        // Under strace: a save whose copy can only go to a state folder not made yet.
        ::setenv("XDG_STATE_HOME", (fs::path(file).parent_path() / "state/deeper").c_str(), 1);
        put(file, old_text);
        EXPECT_TRUE(copies.keep(file, saved(new_text)).copy);
        return;
    }
    if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs strace";
    // Resolved first, so that the paths expected below are spelled the way the inner run passes
    // them to the system.
    const std::string root = fs::canonical(dir.root()).string();
    const std::string file = root + "/" + std::string(255, 'v');
    const std::string log = root + "/trace.log";
    // LeakSanitizer, where it is built in, cannot run under ptrace.
    const std::string command =
        "ASAN_OPTIONS=detect_leaks=0 " + std::string(traced_variable) + "='" + file +
        "' strace -f -qq -e trace=mkdir,openat," + "fsync,rename -o '" + log + "' '" +
        fs::read_symlink("/proc/self/exe").string() +
        "' --gtest_filter=DosSaveCopy.EachFolderMadeForACopyIsOnTheDiskBeforeTheCopyIsNamed" +
        " >/dev/null 2>&1";
    // A failed expectation in the inner run gives a non-zero exit status, so it is noticed here
    // although its output is thrown away.
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::vector<std::string> events = folder_events(log);
    const std::string state = root + "/state";
    const std::vector<std::string> made{state, state + "/deeper", state + "/deeper/kestrune"};
    // An event that is missing gives the number of events, which is past every real position and
    // so fails the order checks below.
    const auto at = [&](const std::string& event) {
        return std::find(events.begin(), events.end(), event) - events.begin();
    };
    // The rename that gives the copy its final name is the moment from which a later review can
    // find it; the folders leading to it must be on the disk by then.
    const auto named = std::find_if(events.begin(), events.end(), [&](const std::string& e) {
        return e.starts_with("rename ") && e.ends_with(".kestrune-copy");
    });
    ASSERT_NE(named, events.end()) << ::testing::PrintToString(events);
    const auto rename_at = named - events.begin();
    for (const std::string& folder : made) {
        SCOPED_TRACE(folder);
        const auto mkdir_at = at("mkdir " + folder);
        ASSERT_LT(mkdir_at, rename_at);
        // A new folder's entry is kept in its parent, so it is the parent that must be synced. The
        // search starts at the mkdir because an earlier sync would not cover the new entry. For
        // state/deeper the order is: mkdir state/deeper, fsync state, then the rename.
        const auto parent_synced = std::find(events.begin() + mkdir_at, events.end(),
                                             "fsync " + fs::path(folder).parent_path().string()) -
                                   events.begin();
        EXPECT_LT(parent_synced, rename_at) << ::testing::PrintToString(events);
    }
    // The rename itself changes the innermost folder, so that folder must be synced once more
    // afterwards for the copy's name to last.
    EXPECT_NE(std::find(named, events.end(), "fsync " + made.back()), events.end())
        << ::testing::PrintToString(events);
}

}  // namespace
