// The file commands driven with keys: F3, Alt-F3, F4, F7, F8, F9 and Ctrl-End with their
// windows, questions, messages and effects, save and load round trips, and a running transport
// through each of them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "tests/editor/command_rig.h"
#include "tests/support/as_nobody.h"
#include "tests/support/child_process.h"

namespace editor_test {
namespace {

namespace fs = std::filesystem;
using editor::TransportMode;

// The tests take this as the size of the whole buffer, 512 KiB, so big - 1 is the offset of its
// last byte and big the largest end of data.
constexpr std::int32_t big = 524'288;
// The message texts have to match to the letter, trailing marks included, because box_shows() also
// derives the column from the length: the 19 characters of "Error opening file." start at (80 -
// 19) / 2 = 30.
constexpr std::string_view create_question = "File does not exist. Create new file? (y/n)";
constexpr std::string_view too_large_question =
    "File is too large for buffer. Edit only the first part of the file (y/n)?";
constexpr std::string_view open_error = "Error opening file.";
constexpr std::string_view unreadable_error = "This file exists but cannot be read.";
constexpr std::string_view write_error = "Disk error writing file.";
const pcsim::KeyWord yes = *keys::for_char('y');
const pcsim::KeyWord no = *keys::for_char('n');

// Each test gets a new rig through its base class and calls the rig's helpers unqualified. The
// keys and checks are only queued as the test body runs; finish() runs the editor and plays them
// in order.
class FileCommands : public ::testing::Test, public CommandRig {};

// Gives the text exactly as a field of that width shows it: "b.raw" gets 28 blanks to fill 33
// cells, and a longer name is cut to its first 33 characters.
std::string padded(const std::string& text, std::size_t width = 33) {
    return (text + std::string(width, ' ')).substr(0, width);
}

TEST_F(FileCommands, SavedAndLoadedBytesMatchTheBufferAtEverySize) {
    // The sizes are the empty file, a single byte, one byte either side of 32,768 and that size
    // itself, and the whole buffer, so a transfer done in pieces is tried at its edges.
    for (const std::int32_t size : {0, 1, 32'767, 32'768, 32'769, big}) {
        SCOPED_TRACE(testing::Message() << size << " bytes");
        // A rig plays one script to its end, so every size needs its own editor, machine and
        // folder; the fixture's own rig stays idle in this test.
        CommandRig rig;
        const std::string path = rig.dir.path("clip.raw");
        const std::vector<std::uint8_t> data = pattern(static_cast<std::size_t>(size), 3);
        // This step runs later, inside finish(), and refers to the locals of this pass. They have
        // to be declared before finish() and outlive it.
        rig.start([&](editor::EditorState& s) {
            rig.put_in_buffer(0, data);
            s.end_of_data = size;
            s.modified = 1;
        });
        rig.command_with_name(keys::alt_f3, path);
        // Once to a new file, once over the file it made.
        for (int round = 0; round < 2; ++round) {
            rig.console().key(keys::function(4)).then([&] {
                EXPECT_EQ(file_bytes(path), data);
                EXPECT_EQ(rig.state().modified, 0);
                EXPECT_TRUE(rig.no_window());
            });
        }
        rig.console().then([&] {
            // Everything the load has to set is first given a wrong value, and the whole buffer
            // gets another pattern, so that nothing left over from the save can pass for loaded
            // data.
            rig.put_in_buffer(0, pattern(static_cast<std::size_t>(big), 9));
            rig.state().end_of_data = 77;
            rig.state().position = 500;
            rig.state().modified = 1;
        });
        rig.command_with_name(keys::function(3), path);
        rig.console().key(yes);  // "Buffer modified. Load anyway?"
        rig.console().then([&] {
            EXPECT_EQ(rig.state().end_of_data, size);
            EXPECT_EQ(rig.buffer(0, size), data);
            // The bytes after the new end of data keep what they held.
            const std::vector<std::uint8_t> after = pattern(static_cast<std::size_t>(big), 9);
            // At most 100 bytes past the data are compared. For the full-size file big - size is
            // 0, so two empty vectors are compared and nothing beyond the buffer is read.
            EXPECT_EQ(rig.buffer(size, std::min(big - size, 100)),
                      std::vector<std::uint8_t>(after.begin() + size,
                                                after.begin() + size + std::min(big - size, 100)));
            EXPECT_EQ(rig.state().position, 0);
            EXPECT_EQ(rig.state().modified, 0);
            EXPECT_EQ(rig.run.position_counter(), counter(0));
            EXPECT_EQ(rig.run.end_of_data_counter(), counter(size));
            EXPECT_EQ(rig.file_name_shown(), padded(path));
        });
        rig.finish();
    }
}

// The columns are those of a title centred in 78 cells and rounded down, counted from screen
// column 1: the 19 characters of "Load or Create File" give (78 - 19) / 2 = 29, so the title
// starts at column 30.
TEST_F(FileCommands, TheNameWindowShowsItsTitleCentredAndTheEntryField) {
    struct Case {
        pcsim::KeyWord key;
        std::string title;
        int column;
    };
    const std::vector<Case> cases{
        {keys::function(3), "Load or Create File", 29},
        {keys::alt_f3, "Change Current File Name", 27},
        {keys::function(7), "Copy Marked Section to File", 25},
        {keys::function(8), "Paste File at `Begin' Marker", 25},
    };
    // The end marker has to lie beyond the begin marker, or F7 would show its marker message
    // instead of asking for a name.
    start([](editor::EditorState& s) { s.markers[1].offset = 10; });
    for (const Case& c : cases) {
        console().key(c.key).then([this, c] {
            SCOPED_TRACE(c.title);
            EXPECT_EQ(run.text_at(10, 1 + c.column, static_cast<int>(c.title.size())), c.title);
            EXPECT_EQ(run.text_at(10, 1, 1), "\xC9");  // double frame
            EXPECT_EQ(run.text_at(11, 3, 10), "File name:");
            EXPECT_EQ(run.attr_at(11, 3), 0x70);
            EXPECT_EQ(run.machine.video().cursor_row(), 11);
            EXPECT_EQ(run.machine.video().cursor_column(), 14);
        });
        // Some text is typed before Esc, so the checks that follow also show that a partly entered
        // name is thrown away.
        type("typed", keys::esc);
        console().then([this] {
            // Esc cancels every one of them and leaves the screen as it was.
            EXPECT_TRUE(no_window());
            EXPECT_EQ(file_name_shown(), padded("(unnamed)"));
            EXPECT_EQ(state().modified, 0);
            EXPECT_EQ(run.machine.video().cursor_row(), 24);
        });
    }
    finish();
}

TEST_F(FileCommands, F3OfAMissingFileAnsweredNoChangesNothing) {
    const std::string kept = dir.write_file("kept.raw", pattern(10));
    const std::string missing = dir.path("missing.raw");
    start();
    // A file is loaded first, so that there is a name and a length of 10 that a refused creation
    // could have spoiled.
    command_with_name(keys::function(3), kept);
    console().then([this] { state().markers[4].offset = 99; });
    command_with_name(keys::function(3), missing);
    console().then([this] { EXPECT_TRUE(box_shows(create_question)); });
    console().key(no).then([&] {
        EXPECT_FALSE(fs::exists(missing));
        EXPECT_EQ(std::string(state().file_name.data()), kept);
        EXPECT_EQ(file_name_shown(), padded(kept));
        EXPECT_EQ(state().end_of_data, 10);
        EXPECT_TRUE(no_window());
    });
    finish();
}

// Two questions come in a fixed order: the one about the modified buffer, then the one about
// creating the file. Both are answered with a capital Y here, while other tests use the small
// letter.
TEST_F(FileCommands, F3OfAMissingFileAnsweredYesMakesItAndEmptiesTheData) {
    const std::string missing = dir.path("new.raw");
    start([](editor::EditorState& s) {
        s.end_of_data = 5000;
        s.position = 4000;
        s.modified = 1;
        s.markers[2].offset = 3000;
    });
    command_with_name(keys::function(3), missing);
    console().then([this] { EXPECT_TRUE(box_shows("Buffer modified. Load anyway? (y/n)")); });
    console().key(*keys::for_char('Y'));
    console().then([this] { EXPECT_TRUE(box_shows(create_question)); });
    console().key(*keys::for_char('Y')).then([&] {
        ASSERT_TRUE(fs::exists(missing));
        EXPECT_EQ(fs::file_size(missing), 0u);
        EXPECT_EQ(state().end_of_data, 0);
        EXPECT_EQ(state().position, 0);
        EXPECT_EQ(state().modified, 0);
        // Loading leaves the markers alone, even where one now lies beyond the end of the data, as
        // 3,000 does with 0 bytes loaded.
        EXPECT_EQ(state().markers[2].offset, 3000);
        EXPECT_EQ(run.end_of_data_counter(), counter(0));
        EXPECT_EQ(run.position_counter(), counter(0));
        EXPECT_EQ(file_name_shown(), padded(missing));
    });
    finish();
}

TEST_F(FileCommands, F3OfAFileLargerThanTheBufferAsksAndLoadsItsFirstPart) {
    // The file is 600,000 - 524,288 = 75,712 bytes too long, so the load has to stop at the
    // buffer's end.
    const std::vector<std::uint8_t> data = pattern(600'000, 5);
    const std::string large = dir.write_file("large.raw", data);
    start([](editor::EditorState& s) { s.end_of_data = 123; });
    command_with_name(keys::function(3), large);
    console().then([this] { EXPECT_TRUE(box_shows(too_large_question)); });
    // Answering no comes first, because it must leave the name and the length untouched; the same
    // file is then asked for again from that unchanged state.
    console().key(no).then([this] {
        EXPECT_EQ(state().end_of_data, 123);
        EXPECT_EQ(state().file_name[0], '\0');
        EXPECT_EQ(file_name_shown(), padded("(unnamed)"));
    });
    command_with_name(keys::function(3), large);
    console().key(yes).then([&] {
        EXPECT_EQ(state().end_of_data, big);
        EXPECT_EQ(run.end_of_data_counter(), counter(big));
        EXPECT_EQ(buffer(0, big), std::vector<std::uint8_t>(data.begin(), data.begin() + big));
        EXPECT_EQ(fs::file_size(large), 600'000u);  // the file itself is left alone
    });
    finish();
}

TEST_F(FileCommands, AFileNamedOnTheCommandLineIsLoadedAsF3LoadsItOnceThePageIsLeft) {
    const std::vector<std::uint8_t> data = pattern(3000, 4);
    run.start_file = dir.write_file("take.raw", data);
    // This check is queued before start() queues the Esc, so it sees the editor while the
    // information page is still up.
    console().then([this] {
        // The information page comes first; nothing is loaded under it.
        EXPECT_EQ(run.text_at(24, 49, 29), "Press <Esc> for editor screen");
        EXPECT_EQ(state().end_of_data, 0);
    });
    start();
    console().then([&] {
        EXPECT_EQ(buffer(0, 3000), data);
        EXPECT_EQ(state().end_of_data, 3000);
        EXPECT_EQ(state().modified, 0);
        EXPECT_EQ(run.end_of_data_counter(), counter(3000));
        EXPECT_EQ(file_name_shown(), padded(run.start_file));
        EXPECT_TRUE(no_window());
    });
    finish();
}

TEST_F(FileCommands, AMissingFileNamedOnTheCommandLineGetsF3sQuestion) {
    // Each answer gets its own rig, as the start file is taken only when the program begins. After
    // a refusal the editor goes on without a name, as if none had been given.
    for (const bool create : {false, true}) {
        SCOPED_TRACE(create ? "answered y" : "answered n");
        CommandRig rig;
        rig.run.start_file = rig.dir.path("new.raw");
        rig.start();
        rig.console().then([&] { EXPECT_TRUE(rig.box_shows(create_question)); });
        rig.console().key(create ? yes : no).then([&] {
            EXPECT_EQ(fs::exists(rig.run.start_file), create);
            EXPECT_EQ(rig.file_name_shown(), padded(create ? rig.run.start_file : "(unnamed)"));
            EXPECT_TRUE(rig.no_window());
        });
        rig.finish();
    }
}

// Set for the run of the test below as another user: the folder of root's files.
constexpr const char* others_files_variable = "KIT_TEST_OTHERS_FILES";

// On Linux this link names the running executable, so the second run uses the same build however
// the first was started.
std::string this_test_binary() {
    return fs::read_symlink("/proc/self/exe").string();
}

// The test binary run again as nobody, on `filter` alone: its output, and its status as a
// shell shows it (-1 when it did not end).
std::pair<std::string, int> run_this_test_as_nobody(const std::string& filter,
                                                    const std::string& folder) {
    // The folder goes to the child in an environment variable, whose presence also tells the test
    // which of its two parts to play. Errors share the output pipe, so a failure in the child can
    // be shown whole by the parent.
    testsupport::ChildOptions options;
    options.argv = {this_test_binary(), "--gtest_filter=" + filter};
    options.environment = {std::string(others_files_variable) + "=" + folder};
    options.input = testsupport::Stream::null();
    options.output = testsupport::Stream::pipe();
    options.error = testsupport::Stream::same_as_output();
    options.user =
        testsupport::ChildOptions::User{testsupport::nobody_uid, testsupport::nobody_gid};
    auto child = testsupport::ChildProcess::start(options);
    // When the child cannot be started, the reason is returned in place of its output, so the
    // caller's failure message shows it.
    if (!child) return {child.error(), -1};
    constexpr auto patience = std::chrono::seconds(60);
    // The pipe is read to its end before the wait, since a child with more output than the pipe
    // holds would otherwise block and never exit. Each of the two steps has its own 60 seconds.
    auto [output, ended] = child->read_pipe(STDOUT_FILENO, patience);
    const auto status = child->wait_for(patience);
    // A status counts only if the output also ended in time; otherwise -1 is returned, which the
    // caller's comparison with 0 rejects.
    return {output, ended && status ? status->shell_code() : -1};
}

// This test runs in two processes. Without the variable it prepares the files and starts itself
// again as nobody; with the variable set it is that second run and drives the editor on the
// prepared folder.
TEST_F(FileCommands, AnotherUsersFileLoadsWhenReadableAndIsSaidUnreadableWhenNot) {
    const char* folder = std::getenv(others_files_variable);
    if (folder == nullptr) {
        // As root: files of root's, then this test again as a user who may only read them.
        if (const auto why = testsupport::cannot_run_as_nobody()) GTEST_SKIP() << *why;
        // The build folder may be closed to other users, in which case the second run could not
        // start at all; the test is then skipped and not failed.
        if (!testsupport::run_as_nobody("test -x '" + this_test_binary() + "'"))
            GTEST_SKIP() << "nobody may not run " << this_test_binary();
        ::chmod(dir.root().c_str(), 0755);
        ::chmod(dir.write_file("readable.raw", pattern(10)).c_str(), 0644);
        ::chmod(dir.write_file("secret.raw", pattern(20)).c_str(), 0600);
        // The filter is put together from the running test's own suite and name, so renaming the
        // test cannot leave the child with nothing to run.
        const auto [output, status] = run_this_test_as_nobody(
            ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() +
                std::string(".") + ::testing::UnitTest::GetInstance()->current_test_info()->name(),
            dir.root().string());
        // Exit status 0 alone would not do: googletest also returns it when the test was skipped
        // or when the filter matched none. The text proves that one test really passed.
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
        EXPECT_EQ(status, 0) << output;
        // The child ended with an attempt to save over this file, so the parent checks that its
        // ten bytes are still there.
        EXPECT_EQ(file_bytes(dir.path("readable.raw")), pattern(10));
        return;
    }
    const std::string readable = std::string(folder) + "/readable.raw";
    const std::string secret = std::string(folder) + "/secret.raw";
    start();
    // F3 and F8 read a file that may not be written, and one that may not be read is said to
    // be so, with nothing offered to be created; a save of the first fails and leaves it whole.
    const auto refused = [&](int key) {
        // The key number is used at once, while the steps are queued. The queued checks refer only
        // to locals of the test itself, which live until finish() returns.
        command_with_name(keys::function(key), secret);
        console().then([this] { EXPECT_TRUE(box_shows(unreadable_error)); });
        console().pause_ms(1500).then([&] {
            EXPECT_TRUE(no_window());
            EXPECT_EQ(std::string(state().file_name.data()), readable);
            EXPECT_EQ(state().end_of_data, 10);
        });
    };
    command_with_name(keys::function(3), readable);
    console().then([&] {
        EXPECT_TRUE(no_window());
        EXPECT_EQ(std::string(state().file_name.data()), readable);
        EXPECT_EQ(state().end_of_data, 10);
    });
    // The refused F3 comes before the F8 paste because a paste sets the modified flag, and F3
    // would then ask about the modified buffer before anything else.
    refused(3);
    command_with_name(keys::function(8), readable);
    console().then([&] {
        EXPECT_TRUE(no_window());
        // The paste starts at the begin marker, offset 0, so its ten bytes put the end marker at
        // 10.
        EXPECT_EQ(state().markers[state().end_marker].offset, 10);
    });
    refused(8);
    console().key(keys::function(4)).then([this] { EXPECT_TRUE(box_shows(open_error)); });
    console().pause_ms(1500);
    finish();
}

TEST_F(FileCommands, F3WithEscOrAnEmptyNameLeavesAPlaybackRunningAndANameStopsIt) {
    const std::string clip = dir.write_file("clip.raw", pattern(3000));
    // There has to be data to play, and enough of it that the playback is still going after the
    // pauses below; otherwise a playback that ran out could not be told from one that F3 stopped.
    start([](editor::EditorState& s) { s.end_of_data = 40'000; });
    console().key(keys::enter).key(keys::function(3)).pause_ms(200);
    type("", keys::esc);
    console().pause_ms(100).then([this] { expect_transport(TransportMode::Playing); });
    console().key(keys::function(3));
    // This enters an empty name with Enter, which F3 treats like Esc; the current name stays empty
    // and the transport keeps playing.
    type("");
    console().pause_ms(100).then([this] {
        expect_transport(TransportMode::Playing);
        EXPECT_EQ(state().file_name[0], '\0');
    });
    command_with_name(keys::function(3), clip);
    console().then([this] {
        expect_transport(TransportMode::Stopped);
        EXPECT_EQ(run.status_word(), "Stopped  ");
        EXPECT_EQ(state().end_of_data, 3000);
        EXPECT_EQ(state().position, 0);
    });
    finish();
}

TEST_F(FileCommands, AltF3ChangesOnlyTheNameAndShowsALongOneCut) {
    const std::string long_name = dir.path("a-name-that-is-longer-than-the-field.raw");
    start([](editor::EditorState& s) {
        s.modified = 1;
        s.end_of_data = 10;
    });
    // A recording is started first, to show that a change of name does not stop it.
    console().key(keys::insert);
    command_with_name(keys::alt_f3, long_name);
    console().then([&] {
        EXPECT_EQ(std::string(state().file_name.data()), long_name);
        EXPECT_EQ(file_name_shown(), long_name.substr(0, 33));
        // The field covers columns 6 to 38, so column 39 is the first cell a name that was not cut
        // would spill into.
        EXPECT_EQ(run.text_at(8, 39, 1), " ");
        EXPECT_FALSE(fs::exists(long_name));
        expect_transport(TransportMode::Recording);
    });
    // A shorter name blanks what the longer one showed.
    command_with_name(keys::alt_f3, "b.raw");
    console().then([&] { EXPECT_EQ(file_name_shown(), padded("b.raw")); });
    // An empty name changes nothing.
    console().key(keys::alt_f3);
    type("");
    console().then([&] { EXPECT_EQ(std::string(state().file_name.data()), "b.raw"); });
    finish();
}

// The save is tried even without a name and fails at the open. The flag has to survive that, or
// unsaved data would later be replaced without a question.
TEST_F(FileCommands, F4WithoutANameFailsToOpenAndKeepsModified) {
    start([](editor::EditorState& s) {
        s.modified = 1;
        s.end_of_data = 100;
    });
    console().key(keys::function(4)).then([this] {
        EXPECT_TRUE(box_shows(open_error));
        EXPECT_EQ(state().modified, 1);
    });
    console().pause_ms(1500).then([this] {
        EXPECT_TRUE(no_window());
        EXPECT_EQ(state().modified, 1);
    });
    finish();
}

TEST_F(FileCommands, F4OfAnEmptyBufferLeavesAnEmptyFile) {
    // The file starts with 5,000 bytes, so a size of 0 afterwards shows that the save cut off the
    // old contents, although there were no bytes to write.
    const std::string path = dir.write_file("old.raw", pattern(5000));
    start([&](editor::EditorState& s) {
        s.modified = 1;
        // The name is put straight into the state, which spares this script the Alt-F3 window.
        std::copy(path.begin(), path.end(), s.file_name.begin());
    });
    console().key(keys::function(4)).then([&] {
        EXPECT_EQ(fs::file_size(path), 0u);
        EXPECT_EQ(state().modified, 0);
    });
    finish();
}

TEST_F(FileCommands, F7CopiesTheMarkedSectionAndChecksTheMarkersFirst) {
    const std::vector<std::uint8_t> data = pattern(100'000, 2);
    const std::string copy = dir.path("section.raw");
    start([&](editor::EditorState& s) {
        put_in_buffer(0, data);
        s.end_of_data = 100'000;
        // Equal markers enclose no bytes and are refused just like reversed ones. The second try
        // uses 1,000 and 70,000, a section of 69,000 bytes, the byte at the end marker not
        // included.
        s.markers[0].offset = 70'000;
        s.markers[1].offset = 70'000;
    });
    console().key(keys::function(7)).then([this] {
        EXPECT_TRUE(box_shows("`End' marker is less than or equal to `begin' marker."));
    });
    console().pause_ms(1500).then([this] {
        EXPECT_TRUE(no_window());  // and no name was asked
        state().markers[0].offset = 1'000;
        state().markers[1].offset = 70'000;
    });
    command_with_name(keys::function(7), copy);
    console().then([&] {
        EXPECT_EQ(file_bytes(copy),
                  std::vector<std::uint8_t>(data.begin() + 1'000, data.begin() + 70'000));
        // F7 writes a copy only: the section's file does not become the current file, and the
        // modified flag is left as it was.
        EXPECT_EQ(state().file_name[0], '\0');
        EXPECT_EQ(state().modified, 0);
    });
    // An empty name goes on to the file procedure, where the create fails.
    console().key(keys::function(7));
    type("");
    console().then([this] { EXPECT_TRUE(box_shows(open_error)); });
    finish();
}

TEST_F(FileCommands, F7ToAFullDiskSaysSo) {
    start([](editor::EditorState& s) { s.markers[1].offset = 40'000; });
    // On Linux this device can be opened, but each write to it fails for want of space, so the
    // message must be the one for writing and not the one for opening.
    command_with_name(keys::function(7), "/dev/full");
    console().then([this] { EXPECT_TRUE(box_shows(write_error)); });
    console().pause_ms(1500).then([this] { EXPECT_TRUE(no_window()); });
    finish();
}

TEST_F(FileCommands, F8PastesAtTheBeginMarkerAndMovesTheEndMarker) {
    const std::vector<std::uint8_t> data = pattern(40'000, 4);
    const std::string paste = dir.write_file("paste.raw", data);
    const std::vector<std::uint8_t> old = pattern(60'000, 7);
    start([&](editor::EditorState& s) {
        put_in_buffer(0, old);
        s.end_of_data = 2'000;
        s.markers[0].offset = 1'000;
        // The end marker starts before the begin marker, which F7 would refuse. F8 ignores its old
        // place and moves it to 1,000 + 40,000 = 41,000.
        s.markers[1].offset = 5;
    });
    command_with_name(keys::function(8), paste);
    console().then([&] {
        EXPECT_EQ(buffer(1'000, 40'000), data);
        EXPECT_EQ(buffer(0, 1'000), std::vector<std::uint8_t>(old.begin(), old.begin() + 1'000));
        // The thousand bytes after the paste must still be the old ones, which would show a copy
        // that ran too far.
        EXPECT_EQ(buffer(41'000, 1'000),
                  std::vector<std::uint8_t>(old.begin() + 41'000, old.begin() + 42'000));
        EXPECT_EQ(state().markers[1].offset, 41'000);
        EXPECT_EQ(marker_offset_shown(1), counter(41'000));
        EXPECT_EQ(state().end_of_data, 2'000);
        EXPECT_EQ(state().modified, 1);
        EXPECT_EQ(state().file_name[0], '\0');
    });
    finish();
}

// A paste that reaches past End of File leaves it where it was, and says so with the way to
// keep the paste: Ctrl-End at its last byte, after which the whole of it is saved.
TEST_F(FileCommands, F8PastPastTheEndOfTheDataSaysHowToKeepIt) {
    const std::vector<std::uint8_t> data = pattern(3'000, 5);
    const std::string paste = dir.write_file("paste.raw", data);
    const std::string saved = dir.path("saved.raw");
    start([&](editor::EditorState& s) {
        s.end_of_data = 10'000;
        // The first paste covers 500 to 3,499, well inside the 10,000 bytes of data. The second
        // starts at 9,000 and ends at 12,000, which is 2,000 past the end of the data.
        s.markers[0].offset = 500;
    });
    // Inside the data: nothing to say.
    command_with_name(keys::function(8), paste);
    console().then([this] {
        EXPECT_TRUE(no_window());
        EXPECT_EQ(state().end_of_data, 10'000);
        state().markers[0].offset = 9'000;
    });
    command_with_name(keys::function(8), paste);
    console().then([this] {
        EXPECT_TRUE(
            box_shows("The paste ends past End of File; Ctrl-End at its last byte keeps it."));
        EXPECT_EQ(state().end_of_data, 10'000);
        EXPECT_EQ(state().markers[1].offset, 12'000);
    });
    // Going to the end marker puts the position just past the paste's last byte.
    console().pause_ms(1500).then([this] { state().position = 11'999; });
    console().key(keys::ctrl_end).then([this] { EXPECT_EQ(state().end_of_data, 12'000); });
    command_with_name(keys::alt_f3, saved);
    console().key(keys::function(4)).then([&] {
        const std::vector<std::uint8_t> written = file_bytes(saved);
        // A wrong size ends this step at once, since the next line would step past the end of a
        // shorter vector.
        ASSERT_EQ(written.size(), 12'000u);
        EXPECT_EQ(std::vector<std::uint8_t>(written.begin() + 9'000, written.end()), data);
    });
    finish();
}

TEST_F(FileCommands, F8OfAMissingFileAnsweredYesCreatesItAndClosesTheSection) {
    const std::string missing = dir.path("none.raw");
    start([](editor::EditorState& s) {
        s.markers[0].offset = 300;
        s.markers[1].offset = 900;
    });
    command_with_name(keys::function(8), missing);
    console().key(yes).then([&] {
        EXPECT_TRUE(fs::exists(missing));
        // The new file is empty, so the end marker lands on the begin marker, 300 + 0. The flag is
        // set even though no byte changed.
        EXPECT_EQ(state().markers[1].offset, 300);
        EXPECT_EQ(state().modified, 1);
    });
    // An empty name is asked about too, and cannot be created.
    console().key(keys::function(8));
    type("");
    console().then([this] { EXPECT_TRUE(box_shows(create_question)); });
    console().key(yes).then([this] {
        EXPECT_TRUE(box_shows(open_error));
        // When the create fails, nothing is pasted and the end marker stays where the last paste
        // put it.
        EXPECT_EQ(state().markers[1].offset, 300);
    });
    finish();
}

TEST_F(FileCommands, F8NearTheBufferEndPastesWhatFitsAfterAsking) {
    const std::vector<std::uint8_t> data = pattern(100, 6);
    const std::string paste = dir.write_file("hundred.raw", data);
    // The begin marker stands at 524,278, so only 10 of the file's 100 bytes fit. The end marker
    // then becomes 524,288, one past the last byte, which is a valid marker but not a valid
    // position.
    start([](editor::EditorState& s) { s.markers[0].offset = s.buffer_size - 10; });
    command_with_name(keys::function(8), paste);
    console().then([this] { EXPECT_TRUE(box_shows(too_large_question)); });
    console().key(yes).then([&] {
        EXPECT_EQ(buffer(big - 10, 10), std::vector<std::uint8_t>(data.begin(), data.begin() + 10));
        EXPECT_EQ(state().markers[1].offset, big);
        EXPECT_EQ(marker_offset_shown(1), counter(big));
    });
    // Going to that marker stops on the last byte.
    console().key(keys::alt_digit(1)).then([this] { EXPECT_EQ(state().position, big - 1); });
    // With that marker made the begin marker, Tab finds an empty section after it and leaves
    // the position on the last byte too, so that a truncation or a recording there stays
    // inside the buffer.
    console().key(keys::home).key(keys::function(6)).key(keys::function(5)).key(keys::tab);
    console().then([this] {
        EXPECT_EQ(state().begin_marker, 1);
        EXPECT_TRUE(box_shows("`End' marker is less than or equal to `begin' marker."));
        EXPECT_EQ(state().position, big - 1);
        EXPECT_EQ(run.position_counter(), counter(big - 1));
    });
    // This is the upper limit of Ctrl-End: 524,287 + 1 is exactly the buffer size. A position one
    // higher would have made the data longer than the buffer.
    console().pause_ms(1500).key(keys::ctrl_end).then([this] {
        expect_transport(TransportMode::Stopped);
        EXPECT_EQ(state().end_of_data, big);
    });
    finish();
}

TEST_F(FileCommands, F9ErasesTheMarkedSectionToSilenceAndShowsItsBoxForASecond) {
    const std::vector<std::uint8_t> data = pattern(80'000, 8);
    start([&](editor::EditorState& s) {
        put_in_buffer(0, data);
        s.end_of_data = 80'000;
        // With the end marker before the begin marker F9 does nothing and, unlike F7, shows no
        // message. The markers are put right in the step after it.
        s.markers[0].offset = 100;
        s.markers[1].offset = 50;
    });
    console().key(keys::function(9)).then([&] {
        EXPECT_TRUE(no_window());
        EXPECT_EQ(buffer(0, 80'000), data);
        EXPECT_EQ(state().modified, 0);
        state().markers[0].offset = 0;
        state().markers[1].offset = 70'000;
    });
    console().key(keys::function(9)).then([&] {
        EXPECT_TRUE(box_shows("Erasing marked section..."));
    });
    // The box is looked at after 700 ms and again after 800 ms more: the first look is inside its
    // second, the second, at 1,500 ms, well after it.
    console().pause_ms(700).then([&] { EXPECT_TRUE(box_shows("Erasing marked section...")); });
    console().pause_ms(800).then([&] {
        EXPECT_TRUE(no_window());
        // Silence is zero bytes here. The section ends before its end marker, so byte 69,999 is
        // erased and byte 70,000 keeps its value.
        EXPECT_EQ(buffer(0, 70'000), std::vector<std::uint8_t>(70'000, 0));
        EXPECT_EQ(buffer(70'000, 10'000),
                  std::vector<std::uint8_t>(data.begin() + 70'000, data.end()));
        EXPECT_EQ(state().modified, 1);
        EXPECT_EQ(state().end_of_data, 80'000);
        EXPECT_EQ(state().markers[1].offset, 70'000);
    });
    finish();
}

TEST_F(FileCommands, CtrlEndTruncatesOrLengthensTheDataAtThePosition) {
    start();
    // Ctrl-End makes the end of data the position plus one, so even at position 0 one byte
    // remains. From 100 bytes with the position at 5,000 the data grows to 5,001.
    console().key(keys::ctrl_end).then([this] {
        EXPECT_EQ(state().end_of_data, 1);
        EXPECT_EQ(run.end_of_data_counter(), counter(1));
        EXPECT_EQ(state().modified, 0);  // never set by Ctrl-End
        state().end_of_data = 100;
        state().position = 5000;
    });
    console().key(keys::ctrl_end).then([this] {
        EXPECT_EQ(state().end_of_data, 5001);
        state().position = 0;
    });
    // After a recording the flag it set stays; the recording is stopped first.
    console().key(keys::insert).pause_ms(500).key(keys::ctrl_end).then([this] {
        expect_transport(TransportMode::Stopped);
        // How far the recording got depends on the simulated time, so the end is compared with the
        // position where it stopped and not with a fixed number.
        EXPECT_EQ(state().end_of_data, state().position + 1);
        EXPECT_EQ(run.end_of_data_counter(), counter(state().position + 1));
        EXPECT_EQ(state().modified, 1);
    });
    finish();
}

TEST_F(FileCommands, ARecordingRunsOnThroughAltF3F4F7F8AndF9) {
    const std::string saved = dir.path("saved.raw");
    const std::string section = dir.path("section.raw");
    const std::string paste = dir.write_file("paste.raw", pattern(100));
    start([](editor::EditorState& s) {
        // The section is given its 500 bytes up front, so that F7, F8 and F9 have valid markers
        // while the recording runs from the start of the buffer.
        s.markers[0].offset = 20'000;
        s.markers[1].offset = 20'500;
    });
    // Every use of still_recording shares this variable. Each check stores the position it saw, so
    // the next one passes only if the recording has moved on since then.
    std::int32_t last = 0;
    const auto still_recording = [&] {
        expect_transport(TransportMode::Recording);
        EXPECT_EQ(run.status_word(), "Recording");
        EXPECT_GT(state().position, last);
        last = state().position;
    };
    console().key(keys::insert).pause_ms(100);
    command_with_name(keys::alt_f3, saved);
    console().pause_ms(50).then(still_recording);
    console().key(keys::function(4)).pause_ms(50).then([&] {
        still_recording();
        EXPECT_TRUE(fs::exists(saved));
        // The save clears the flag that the recording had set.
        EXPECT_EQ(state().modified, 0);  // saved, although the recording goes on
    });
    command_with_name(keys::function(7), section);
    console().pause_ms(50).then([&] {
        still_recording();
        EXPECT_EQ(fs::file_size(section), 500u);
    });
    command_with_name(keys::function(8), paste);
    console().pause_ms(50).then(still_recording);
    // The pause outlasts the second for which the erase box stays up, so the check shows that the
    // recording went on behind the box.
    console().key(keys::function(9)).pause_ms(1100).then(still_recording);
    // Counters stay live while a name is being typed.
    console().key(keys::function(3)).pause_ms(200).then([&] {
        EXPECT_EQ(run.position_counter(), counter(state().position));
        still_recording();
    });
    // The name window is left with Esc because a name given to F3 would stop the transport, as the
    // playback test above shows.
    type("", keys::esc);
    console().pause_ms(50).then(still_recording);
    finish();
}

}  // namespace
}  // namespace editor_test
