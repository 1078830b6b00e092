// Saving over files that exist: the new bytes replace an ordinary file only once all of them
// are on the disk, keeping its permissions and following symbolic links; a save that fails
// part-way leaves the old file whole. Names that cannot be replaced that way are written in
// place. And a load that failed part-way cannot be saved over a file without a question.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "editor/file_transfer.h"
#include "pcsim/content_checksum.h"
#include "tests/editor/command_rig.h"
#include "tests/support/as_nobody.h"
#include "tests/support/child_process.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/folder_entries.h"

namespace editor_test {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view write_error = "Disk error writing file.";
constexpr std::string_view read_error = "Disk error reading file.";
constexpr std::string_view mixture_question =
    "A load failed part-way: the buffer mixes two files. Save anyway? (y/n)";
constexpr std::string_view restore_question =
    "A copy from an interrupted save of first.raw exists. Restore it? (y/n)";
const pcsim::KeyWord yes = *keys::for_char('y');
const pcsim::KeyWord no = *keys::for_char('n');

using testsupport::FileSizeLimit;

using testsupport::folder_entries;

ino_t inode_of(const std::string& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_ino;
}

// The state folder of the copies kept for saves in place, inside the test's folder.
class StateFolder {
  public:
    explicit StateFolder(const fs::path& folder) : folder_(folder) {
        if (const char* previous = std::getenv("XDG_STATE_HOME")) previous_ = previous;
        ::setenv("XDG_STATE_HOME", folder.c_str(), 1);
    }
    ~StateFolder() {
        if (previous_) {
            ::setenv("XDG_STATE_HOME", previous_->c_str(), 1);
        } else {
            ::unsetenv("XDG_STATE_HOME");
        }
    }
    StateFolder(const StateFolder&) = delete;
    StateFolder& operator=(const StateFolder&) = delete;
    fs::path copies() const { return folder_ / "kestrune"; }

  private:
    fs::path folder_;
    std::optional<std::string> previous_;
};

class SafeSave : public ::testing::Test, public CommandRig {
  public:
    // The buffer holds `size` bytes of a pattern, modified, to be saved under `name`.
    void start_with_data(std::int32_t size, const std::string& name) {
        data = pattern(static_cast<std::size_t>(size), 11);
        start([this, size, name](editor::EditorState& s) {
            put_in_buffer(0, data);
            s.end_of_data = size;
            s.modified = 1;
            std::copy(name.begin(), name.end(), s.file_name.begin());
        });
    }
    std::vector<std::uint8_t> data;
    FileSizeLimit limit;
    StateFolder state_folder{dir.root() / "state"};
};

TEST_F(SafeSave, AWriteThatFailsPartWayLeavesTheOldFileWholeAndNoNewOne) {
    const std::vector<std::uint8_t> old = pattern(1'000, 1);
    const std::string path = dir.write_file("voice.raw", old);
    start_with_data(100'000, path);
    console().then([this] { limit.impose(40'000); });
    console().key(keys::function(4)).then([&] {
        EXPECT_TRUE(box_shows(write_error));
        limit.lift();
        EXPECT_EQ(file_bytes(path), old);
        EXPECT_EQ(folder_entries(dir.root()), std::vector<std::string>{"voice.raw"});
    });
    console().pause_ms(1500).then([this] {
        EXPECT_TRUE(no_window());
        EXPECT_EQ(state().modified, 1);
    });
    // Once there is room again the same key saves it.
    console().key(keys::function(4)).then([&] {
        EXPECT_EQ(file_bytes(path), data);
        EXPECT_EQ(state().modified, 0);
    });
    finish();
}

TEST_F(SafeSave, ANewFileThatFillsTheDiskKeepsWhatWasWritten) {
    const std::string path = dir.path("new.raw");
    start_with_data(100'000, path);
    console().then([this] { limit.impose(40'000); });
    console().key(keys::function(4)).then([&] {
        EXPECT_TRUE(box_shows(write_error));
        limit.lift();
        EXPECT_EQ(file_bytes(path), std::vector<std::uint8_t>(data.begin(), data.begin() + 40'000));
        EXPECT_EQ(state().modified, 1);
    });
    finish();
}

TEST_F(SafeSave, TheReplacedFileKeepsItsPermissions) {
    const std::string path = dir.write_file("voice.raw", pattern(10));
    ::chmod(path.c_str(), 0640);
    const ino_t before = inode_of(path);
    start_with_data(50'000, path);
    console().key(keys::function(4)).then([&] {
        EXPECT_EQ(file_bytes(path), data);
        EXPECT_EQ(fs::status(path).permissions(),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        EXPECT_NE(inode_of(path), before);  // a new file took the old one's place
        EXPECT_EQ(folder_entries(dir.root()), std::vector<std::string>{"voice.raw"});
    });
    finish();
}

TEST_F(SafeSave, ASymbolicLinkStaysALinkAndTheFileItNamesGetsTheBytes) {
    fs::create_directory(dir.path("takes"));
    const std::string real = dir.write_file("takes/real.raw", pattern(10));
    const std::string link = dir.path("link.raw");
    fs::create_symlink("takes/real.raw", link);
    start_with_data(40'000, link);
    console().key(keys::function(4)).then([&] {
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link), "takes/real.raw");
        EXPECT_EQ(file_bytes(real), data);
        EXPECT_EQ(folder_entries(dir.path("takes")), std::vector<std::string>{"real.raw"});
    });
    finish();
}

TEST_F(SafeSave, AFileWithAnotherHardLinkIsWrittenInPlaceForBoth) {
    const std::string first = dir.write_file("first.raw", pattern(10));
    const std::string second = dir.path("second.raw");
    fs::create_hard_link(first, second);
    const ino_t before = inode_of(first);
    start_with_data(40'000, first);
    console().key(keys::function(4)).then([&] {
        EXPECT_EQ(file_bytes(first), data);
        EXPECT_EQ(file_bytes(second), data);
        EXPECT_EQ(inode_of(first), before);
        EXPECT_EQ(fs::hard_link_count(first), 2u);
    });
    finish();
}

TEST_F(SafeSave, AnInPlaceWriteThatFailsPartWayPutsTheOldBytesBack) {
    // Beside the file for one with another hard link; in the state folder for one whose
    // folder takes no new name beside it (a name as long as a folder entry may be).
    const std::vector<std::uint8_t> old = pattern(1'000, 1);
    const std::string first = dir.write_file("first.raw", old);
    fs::create_hard_link(first, dir.path("second.raw"));
    dir.write_file(std::string(255, 'v'), old);
    const std::string long_name = dir.path("long.raw");
    fs::create_symlink(std::string(255, 'v'), long_name);
    fs::create_directory(state_folder.copies().parent_path());
    start_with_data(100'000, first);
    for (const std::string& name : {first, long_name}) {
        console().then([this, name] {
            state().file_name.fill('\0');
            std::copy(name.begin(), name.end(), state().file_name.begin());
            limit.impose(40'000);
        });
        console().key(keys::function(4)).then([&, name] {
            SCOPED_TRACE(name);
            EXPECT_TRUE(box_shows(write_error));
            limit.lift();
            EXPECT_EQ(file_bytes(name), old);
            EXPECT_EQ(state().modified, 1);
            // The copy is gone again.
            EXPECT_EQ(folder_entries(dir.root()),
                      (std::vector<std::string>{"first.raw", "long.raw", "second.raw", "state",
                                                std::string(255, 'v')}));
            EXPECT_TRUE(!fs::exists(state_folder.copies()) || fs::is_empty(state_folder.copies()));
        });
        console().pause_ms(1500);
    }
    finish();
    EXPECT_EQ(file_bytes(dir.path("second.raw")), old);
    EXPECT_EQ(fs::hard_link_count(first), 2u);
}

// A save in place killed after `written` of its new bytes: its copy kept.
void killed_save(const std::string& file, const std::vector<std::uint8_t>& new_bytes,
                 std::size_t written) {
    auto saver = testsupport::ChildProcess::fork_running([&] {
        pcsim::Machine machine({.program_name = "kestrune"});
        pcsim::Dos& dos = machine.dos();
        pcsim::ContentChecksum checksum;
        checksum.add(new_bytes);
        const pcsim::SavedContents writing{static_cast<std::uint32_t>(new_bytes.size()),
                                           checksum.value()};
        if (dos.save_copies().keep(file, writing).copy) {
            const pcsim::DosResult opened = dos.open(file, pcsim::OpenAccess::write);
            dos.write_bytes(opened.value, std::span(new_bytes.data(), written));
            if (written == new_bytes.size()) {
                dos.truncate(opened.value);
                dos.commit(opened.value);
            }
        }
        ::kill(::getpid(), SIGKILL);
    });
    ASSERT_TRUE(saver) << saver.error();
    const auto status = saver->wait_for(std::chrono::seconds(60));
    ASSERT_TRUE(status && status->signaled());
}

TEST_F(SafeSave, ACopyLeftByASaveKilledInPlaceIsOfferedAtTheNextLoad) {
    const std::vector<std::uint8_t> old = pattern(30'000, 1);
    const std::vector<std::uint8_t> new_bytes(30'000, 0xEE);
    const std::string first = dir.write_file("first.raw", old);
    fs::create_hard_link(first, dir.path("second.raw"));
    // A third of the new bytes written over the old ones.
    ASSERT_NO_FATAL_FAILURE(killed_save(first, new_bytes, 10'000));
    const std::string copy = dir.path(".first.raw.kestrune-copy");
    ASSERT_TRUE(fs::exists(copy));
    const std::vector<std::uint8_t> mixed = file_bytes(first);
    ASSERT_NE(mixed, old);

    start();
    // Declined: the file loads as it is, and the copy stays to be offered again.
    command_with_name(keys::function(3), first);
    console().then([this] { EXPECT_TRUE(box_shows(restore_question)); });
    console().key(no).then([&] {
        EXPECT_EQ(state().end_of_data, 30'000);
        EXPECT_EQ(buffer(0, 30'000), mixed);
        EXPECT_TRUE(fs::exists(copy));
    });
    // Accepted: the old bytes are the file's again, on both names, and then loaded.
    command_with_name(keys::function(3), first);
    console().then([this] { EXPECT_TRUE(box_shows(restore_question)); });
    console().key(yes).then([&] {
        EXPECT_EQ(file_bytes(first), old);
        EXPECT_EQ(file_bytes(dir.path("second.raw")), old);
        EXPECT_FALSE(fs::exists(copy));
        EXPECT_EQ(buffer(0, 30'000), old);
        EXPECT_TRUE(no_window());
    });
    finish();
}

TEST_F(SafeSave, ACopyLeftByASaveThatFinishedOrNeverBeganGoesWithoutAQuestion) {
    const std::vector<std::uint8_t> old = pattern(30'000, 1);
    const std::vector<std::uint8_t> new_bytes = pattern(20'000, 5);
    const std::string first = dir.write_file("first.raw", old);
    fs::create_hard_link(first, dir.path("second.raw"));
    start();
    for (const std::size_t written : {new_bytes.size(), std::size_t{0}}) {
        console().then([&, written] {
            dir.write_file("first.raw", old);
            ASSERT_NO_FATAL_FAILURE(killed_save(first, new_bytes, written));
            EXPECT_TRUE(fs::exists(dir.path(".first.raw.kestrune-copy")));
        });
        command_with_name(keys::function(3), first);
        console().then([&, written] {
            SCOPED_TRACE(written);
            EXPECT_TRUE(no_window());
            EXPECT_EQ(file_bytes(first), written == 0 ? old : new_bytes);
            EXPECT_EQ(buffer(0, state().end_of_data), file_bytes(first));
            EXPECT_EQ(folder_entries(dir.root()),
                      (std::vector<std::string>{"first.raw", "second.raw"}));
        });
    }
    finish();
}

// As root, with another user (nobody) planting names in a folder that both may write to.
TEST_F(SafeSave, ACopyAnotherUserPlantedIsSaidOnceAndNeverOfferedAndNoPartBlocksF4) {
    if (const auto why = testsupport::cannot_run_as_nobody()) GTEST_SKIP() << *why;
    const std::string shared = testsupport::make_shared_folder(dir.root(), "shared");
    const std::string secret = dir.write_file("secret.raw", pattern(5'000, 9));
    ::chmod(secret.c_str(), 0600);
    const std::vector<std::uint8_t> old = pattern(10'000, 1);
    const std::string notes = dir.write_file("shared/notes.raw", old);
    fs::create_hard_link(notes, shared + "/notes-too.raw");  // so that F4 writes in place
    const std::string copy = shared + "/.notes.raw.kestrune-copy";
    ASSERT_TRUE(testsupport::run_as_nobody("ln -s " + secret + " " + copy + " && mkfifo -m 666 " +
                                           copy + ".part"));
    const std::string notice = "Not a save copy of this file, left alone: .notes.raw.kestrune-copy";
    data = pattern(20'000, 11);
    start();
    command_with_name(keys::function(3), notes);
    console().then([&] { EXPECT_TRUE(box_shows(notice)); });
    console().pause_ms(1500).then([&] {
        EXPECT_TRUE(no_window());
        EXPECT_EQ(buffer(0, state().end_of_data), old);
        EXPECT_EQ(file_bytes(notes), old);
    });
    // Said once: the next load of the file goes without it.
    command_with_name(keys::function(3), notes);
    console().then([&] { EXPECT_TRUE(no_window()); });
    console().then([&] {
        put_in_buffer(0, data);
        state().end_of_data = 20'000;
        state().modified = 1;
    });
    console().key(keys::function(4)).then([&] {
        EXPECT_TRUE(no_window());
        EXPECT_EQ(state().modified, 0);
        EXPECT_EQ(file_bytes(notes), data);
        EXPECT_EQ(file_bytes(secret), pattern(5'000, 9));
        // The link is gone (root may rename its own copy over it) or still a link.
        EXPECT_TRUE(!fs::exists(fs::symlink_status(copy)) || fs::is_symlink(copy));
        EXPECT_TRUE(fs::is_fifo(copy + ".part"));
    });
    finish();
}

TEST(RestoreQuestion, NamesTheFileWithinTheBox) {
    EXPECT_EQ(editor::file_text::restore_question("clip.raw"),
              "A copy from an interrupted save of clip.raw exists. Restore it? (y/n)");
    EXPECT_EQ(editor::file_text::restore_question("/home/me/takes/clip.raw"),
              "A copy from an interrupted save of clip.raw exists. Restore it? (y/n)");
    const std::string long_name = editor::file_text::restore_question("/a/very-long-name.raw");
    EXPECT_EQ(long_name,
              "A copy from an interrupted save of very-long-na... exists. Restore it? (y/n)");
    EXPECT_EQ(long_name.size(), editor::file_text::box_text_limit);
}

TEST_F(SafeSave, AFileInAFolderWhereNoNewFileCanBeMadeIsWrittenInPlace) {
    // A name as long as a folder entry may be leaves no room for a second name beside it; and
    // a folder without write permission (which root may write all the same) allows no new file.
    const std::string long_name(255, 'v');
    const std::string real = dir.write_file(long_name, pattern(10));
    const std::string link = dir.path("long.raw");
    fs::create_symlink(long_name, link);
    std::vector<std::string> names{link};
    fs::create_directory(dir.path("locked"));
    const std::string locked = dir.write_file("locked/voice.raw", pattern(10));
    ::chmod(locked.c_str(), 0666);
    ::chmod(dir.path("locked").c_str(), 0555);
    if (::geteuid() != 0) names.push_back(locked);
    start_with_data(40'000, link);
    for (const std::string& name : names) {
        console().then([this, name] {
            state().file_name.fill('\0');
            std::copy(name.begin(), name.end(), state().file_name.begin());
        });
        console().key(keys::function(4)).then([&, name] {
            SCOPED_TRACE(name);
            EXPECT_EQ(file_bytes(name), data);
            EXPECT_EQ(state().modified, 0);
        });
    }
    finish();
    ::chmod(dir.path("locked").c_str(), 0755);
    EXPECT_EQ(file_bytes(real), data);
}

TEST_F(SafeSave, AReadOnlyFileIsNotReplacedBehindItsBack) {
    const std::vector<std::uint8_t> old = pattern(10);
    const std::string path = dir.write_file("read-only.raw", old);
    ::chmod(path.c_str(), 0444);
    start_with_data(1'000, path);
    console().key(keys::function(4)).then([&] {
        if (::geteuid() == 0) {
            // Root may write it in place, so it may replace it too, keeping it read-only.
            EXPECT_EQ(file_bytes(path), data);
            EXPECT_EQ(fs::status(path).permissions(),
                      fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        } else {
            EXPECT_TRUE(box_shows("Error opening file."));
            EXPECT_EQ(file_bytes(path), old);
            EXPECT_EQ(state().modified, 1);
        }
    });
    finish();
}

// A load that fails part-way: the file shrinks while the too-large question waits, so its read
// falls short.
class FailedLoad : public SafeSave {
  public:
    void load_shrinking_file(pcsim::KeyWord command) {
        command_with_name(command, shrinking);
        console().then([this] { fs::resize_file(shrinking, 100'000); });
        console().key(yes).then([this] { EXPECT_TRUE(box_shows(read_error)); });
        console().pause_ms(1500);
    }
    std::string shrinking = dir.write_file("shrinking.raw", pattern(600'000, 2));
    std::vector<std::uint8_t> previous = pattern(20'000, 3);
    std::string previous_file = dir.write_file("previous.raw", previous);
};

TEST_F(FailedLoad, F3ShowsWhatTheBufferHoldsAndAsksBeforeSavingIt) {
    start();
    command_with_name(keys::function(3), previous_file);
    console().then([this] { state().position = 700; });
    load_shrinking_file(keys::function(3));
    console().then([&] {
        const std::vector<std::uint8_t> arrived = pattern(600'000, 2);
        EXPECT_EQ(buffer(0, 100'000),
                  std::vector<std::uint8_t>(arrived.begin(), arrived.begin() + 100'000));
        EXPECT_EQ(std::string(state().file_name.data()), previous_file);
        EXPECT_EQ(state().end_of_data, 524'288);
        EXPECT_EQ(run.end_of_data_counter(), counter(524'288));
        EXPECT_EQ(state().modified, 1);
        EXPECT_EQ(state().position, 700);
        EXPECT_TRUE(no_window());
    });
    // F4 asks first; any answer but yes saves nothing.
    console().key(keys::function(4)).then([this] { EXPECT_TRUE(box_shows(mixture_question)); });
    console().key(no).then([&] {
        EXPECT_EQ(file_bytes(previous_file), previous);
        EXPECT_EQ(state().modified, 1);
        EXPECT_TRUE(no_window());
    });
    // Leaving asks too, since the buffer is no file's any more.
    console().key(keys::esc).then(
        [this] { EXPECT_TRUE(box_shows("Buffer modified. Exit anyway? (y/n)")); });
    console().key(no);
    console().key(keys::function(4)).key(yes).then([&] {
        EXPECT_EQ(file_bytes(previous_file), buffer(0, 524'288));
        EXPECT_EQ(state().modified, 0);
    });
    // Saved once, the next F4 asks nothing.
    console().key(keys::function(4)).then([this] { EXPECT_TRUE(no_window()); });
    finish();
}

TEST_F(FailedLoad, F8LeavesTheMarkersAndTheFlagButAsksBeforeSaving) {
    start([](editor::EditorState& s) {
        s.markers[0].offset = 1'000;
        s.markers[1].offset = 3'000;
    });
    command_with_name(keys::function(3), previous_file);
    load_shrinking_file(keys::function(8));
    console().then([&] {
        EXPECT_EQ(state().markers[1].offset, 3'000);
        EXPECT_EQ(state().modified, 0);
        EXPECT_EQ(state().end_of_data, 20'000);
    });
    console().key(keys::function(4)).then([this] { EXPECT_TRUE(box_shows(mixture_question)); });
    console().key(keys::esc).then([&] { EXPECT_EQ(file_bytes(previous_file), previous); });
    // A load that succeeds puts an end to the question.
    command_with_name(keys::function(3), previous_file);
    console().key(keys::function(4)).then([&] {
        EXPECT_TRUE(no_window());
        EXPECT_EQ(file_bytes(previous_file), previous);
    });
    finish();
}

}  // namespace
}  // namespace editor_test
