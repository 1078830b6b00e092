// The questions and notices that keep work from being lost without a word: a partly loaded
// file written over with the part, a load over unsaved changes, a folder given as a file, and
// an audio file loaded as voice data. Every file is checked byte for byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "host/sound/audio_signature.h"
#include "tests/editor/command_rig.h"

namespace editor_test {
namespace {

namespace fs = std::filesystem;
using editor::TransportMode;

// 512 * 1024, the most that a load takes in. The 600,000-byte file therefore leaves end_of_data at
// exactly this value.
constexpr std::int32_t big = 524'288;
constexpr std::string_view part_question =
    "The buffer holds only part of this file. Replace the whole file? (y/n)";
constexpr std::string_view too_large_question =
    "File is too large for buffer. Edit only the first part of the file (y/n)?";
constexpr std::string_view load_question = "Buffer modified. Load anyway? (y/n)";
constexpr std::string_view folder_message = "That name is a folder, not a file.";
constexpr std::string_view audio_message =
    "This is an audio file: `clipconv import' turns it into a voice file.";
// for_char gives a result that must be dereferenced, here without a check, so the character has to
// be one that it has a key for.
const pcsim::KeyWord yes = *keys::for_char('y');
const pcsim::KeyWord no = *keys::for_char('n');

class FileGuards : public ::testing::Test, public CommandRig {
  protected:
    // Loads `path`, larger than the buffer, in part: its first 524,288 bytes.
    void load_first_part(const std::string& path) {
        // Needs a started editor. F3 asks before it cuts, and only after y does the buffer stand
        // for part of a longer file, which is the state the save questions depend on.
        command_with_name(keys::function(3), path);
        console().then([this] { EXPECT_TRUE(box_shows(too_large_question)); });
        console().key(yes).then([this] { EXPECT_EQ(state().end_of_data, big); });
    }
};

// 75,712 bytes longer than the buffer, so a save of the part shows in the file's length as well as
// in its bytes.
const std::vector<std::uint8_t> whole = pattern(600'000, 7);
// Has to stay below `whole`: objects at namespace scope are initialised in the order of their
// definitions within a file.
const std::vector<std::uint8_t> first_part(whole.begin(), whole.begin() + big);

TEST_F(FileGuards, F4OfAPartlyLoadedFileAsksBeforeCuttingItAndNLeavesItWhole) {
    const std::string path = dir.write_file("long.raw", whole);
    start();
    load_first_part(path);
    console().key(keys::function(4)).then([this] { EXPECT_TRUE(box_shows(part_question)); });
    // Comparing all 600,000 bytes shows that n came before any writing, and that the file was not
    // opened for truncation first.
    console().key(no).then([&] {
        EXPECT_TRUE(no_window());
        EXPECT_EQ(file_bytes(path), whole);
    });
    // Asked again, and y writes the part as F4 always wrote the buffer.
    console().key(keys::function(4)).then([this] { EXPECT_TRUE(box_shows(part_question)); });
    console().key(yes).then([&] {
        EXPECT_EQ(file_bytes(path), first_part);
        EXPECT_EQ(state().modified, 0);
    });
    // The file is the part now: no more questions.
    console().then([this] { put_in_buffer(0, pattern(10, 2)); });
    console().key(keys::function(4)).then([&] {
        EXPECT_TRUE(no_window());
        // The ten changed bytes prove that this save wrote. Without them, an F4 that did nothing
        // would leave the file equal to first_part and pass.
        std::vector<std::uint8_t> saved = first_part;
        std::copy_n(pattern(10, 2).begin(), 10, saved.begin());
        EXPECT_EQ(file_bytes(path), saved);
    });
    finish();
}

// The question follows the file itself and not the spelling of its name: a symbolic link and a
// path with "/./" in it must both be recognised.
TEST_F(FileGuards, AnotherNameOfThePartlyLoadedFileAsksTooAndF7OntoItAsks) {
    const std::string path = dir.write_file("long.raw", whole);
    // The link's target is relative, so it is resolved from the link's own folder and not from the
    // test's working directory.
    fs::create_symlink("long.raw", dir.path("link.raw"));
    start();
    load_first_part(path);
    // Alt-F3 changes the name without loading, so the buffer still holds the first part when F4
    // comes.
    command_with_name(keys::alt_f3, dir.path("link.raw"));
    console().key(keys::function(4)).then([this] { EXPECT_TRUE(box_shows(part_question)); });
    console().key(no);
    // F7 of a section onto the file: the same question; n writes nothing.
    console().then([this] { state().markers[1].offset = 100; });
    // The section runs from marker 0, still at offset 0, to marker 1 at 100, so y would cut the
    // file to 100 bytes.
    command_with_name(keys::function(7), dir.root().string() + "/./long.raw");
    console().then([this] { EXPECT_TRUE(box_shows(part_question)); });
    console().key(no).then([&] {
        EXPECT_TRUE(no_window());
        EXPECT_EQ(file_bytes(path), whole);
        EXPECT_TRUE(fs::is_symlink(dir.path("link.raw")));
    });
    // y: the file holds the section, which is no longer a part of what the buffer holds.
    command_with_name(keys::function(7), path);
    console().key(yes).then([&] {
        EXPECT_EQ(file_bytes(path), std::vector<std::uint8_t>(whole.begin(), whole.begin() + 100));
    });
    // F4 saves the whole buffer, not the section, so the file grows from 100 bytes to 524,288. The
    // link leads to the same file, so reading `path` sees the save under either name.
    console().key(keys::function(4)).then([&] {
        EXPECT_TRUE(no_window());
        EXPECT_EQ(file_bytes(path), first_part);
    });
    finish();
}

TEST_F(FileGuards, ALoadOfAnotherFileOrASaveUnderAnotherNameEndsTheQuestion) {
    for (const bool by_load : {true, false}) {
        SCOPED_TRACE(by_load ? "another file loaded" : "saved under another name");
        // Each pass has its own editor and folder. With a shared one, the second pass would start
        // from the file that the first had already cut.
        CommandRig rig;
        const std::string path = rig.dir.write_file("long.raw", whole);
        const std::string other = rig.dir.write_file("other.raw", pattern(50, 3));
        rig.start();
        rig.command_with_name(keys::function(3), path);
        rig.console().key(yes);
        if (by_load) {
            rig.command_with_name(keys::function(3), other);
        } else {
            rig.command_with_name(keys::alt_f3, other);
            // Writes the part to other.raw with no question to answer, although that file exists:
            // it is not the one that was partly loaded.
            rig.console().key(keys::function(4));
        }
        rig.command_with_name(keys::alt_f3, path);
        rig.console().key(keys::function(4)).then([&] {
            EXPECT_TRUE(rig.no_window());
            // Both ways shorten the 600,000-byte file without asking: to the 50 bytes loaded from
            // other.raw, or to the full buffer.
            EXPECT_EQ(file_bytes(path).size(), by_load ? 50u : static_cast<std::size_t>(big));
        });
        rig.finish();
    }
}

TEST_F(FileGuards, F3OverUnsavedChangesAsksAndNLeavesEverythingAsItWas) {
    const std::string kept = dir.write_file("kept.raw", pattern(300, 1));
    const std::string next = dir.write_file("next.raw", pattern(40, 2));
    start();
    command_with_name(keys::function(3), kept);
    console().then([this] {
        state().position = 200;
        put_in_buffer(0, pattern(10, 5));
        // This flag is what makes the next F3 ask.
        state().modified = 1;
    });
    // Esc or an empty name in the window asks nothing.
    console().key(keys::function(3));
    // Esc closes the name window before there is a name to load, so the unsaved changes are not at
    // risk yet.
    type("", keys::esc);
    console().then([this] { EXPECT_TRUE(no_window()); });
    command_with_name(keys::function(3), next);
    console().then([this] { EXPECT_TRUE(box_shows(load_question)); });
    console().key(no).then([&] {
        EXPECT_TRUE(no_window());
        EXPECT_EQ(buffer(0, 10), pattern(10, 5));
        EXPECT_EQ(state().end_of_data, 300);
        EXPECT_EQ(state().position, 200);
        EXPECT_EQ(state().modified, 1);
        EXPECT_EQ(std::string(state().file_name.data()), kept);
        EXPECT_EQ(run.end_of_data_counter(), counter(300));
        // The screen shows at most 33 characters of the name. A 20-character path is compared over
        // 20 characters, without the padding, and a 40-character one over 33.
        EXPECT_EQ(file_name_shown().substr(0, kept.size()), kept.substr(0, 33));
    });
    command_with_name(keys::function(3), next);
    console().key(yes).then([&] {
        EXPECT_EQ(buffer(0, 40), pattern(40, 2));
        EXPECT_EQ(state().end_of_data, 40);
        EXPECT_EQ(state().modified, 0);
        EXPECT_EQ(std::string(state().file_name.data()), next);
    });
    finish();
    // Loading over the changes drops them: y must not save them to the old file on the way.
    EXPECT_EQ(file_bytes(kept), pattern(300, 1));
}

TEST_F(FileGuards, AnsweredNTheQuestionLeavesARecordingRunning) {
    const std::string next = dir.write_file("next.raw", pattern(40, 2));
    start();
    console().key(keys::insert);
    console().pause_ms(200).then([this] { EXPECT_EQ(state().modified, 1); });
    command_with_name(keys::function(3), next);
    // The transport may be stopped only after y. Stopping it when F3 is pressed would end the
    // recording even for a user who then declines.
    console().key(no).then([this] { expect_transport(TransportMode::Recording); });
    command_with_name(keys::function(3), next);
    console().key(yes).then([this] {
        expect_transport(TransportMode::Stopped);
        EXPECT_EQ(state().end_of_data, 40);
    });
    finish();
}

TEST_F(FileGuards, AFolderNamedToF3OrF8IsSaidToBeOneAndNothingIsCreated) {
    const std::string folder = dir.path("folder");
    fs::create_directory(folder);
    // A length other than 0 lets the checks below tell an untouched buffer from one emptied by a
    // load of nothing.
    start([](editor::EditorState& s) { s.end_of_data = 10; });
    for (const pcsim::KeyWord command : {keys::function(3), keys::function(8)}) {
        command_with_name(command, folder);
        console().then([this] { EXPECT_TRUE(box_shows(folder_message)); });
        // No key is pressed: the notice goes away by itself within 1.5 seconds.
        console().pause_ms(1500).then([&] {
            EXPECT_TRUE(no_window());
            EXPECT_TRUE(fs::is_directory(folder));
            EXPECT_TRUE(fs::is_empty(folder));
            EXPECT_EQ(state().file_name[0], '\0');
            EXPECT_EQ(state().end_of_data, 10);
            // A paste moves the end marker, so 0 here shows that F8 stopped before pasting.
            EXPECT_EQ(state().markers[1].offset, 0);
            EXPECT_EQ(state().modified, 0);
        });
    }
    finish();
}

// Overwrites the first bytes and does not lengthen the vector, so `count` must be at least the
// size of `start`. The rest equals pattern(count, 4), the same data that voice.raw holds below, so
// only the start tells the two files apart.
std::vector<std::uint8_t> with_start(std::string_view start, std::size_t count) {
    std::vector<std::uint8_t> bytes = pattern(count, 4);
    std::copy(start.begin(), start.end(), bytes.begin());
    return bytes;
}

TEST_F(FileGuards, AnAudioFileLoadsAsItsBytesAndTheUserIsToldToConvertIt) {
    // The length 12 is given because the text has zero bytes inside: a view of the bare literal
    // would end after six.
    const std::vector<std::uint8_t> wav =
        with_start(std::string_view("RIFF\x24\x08\0\0WAVE", 12), 2000);
    const std::string path = dir.write_file("speech.wav", wav);
    start();
    command_with_name(keys::function(3), path);
    console().then([&] {
        EXPECT_TRUE(box_shows(audio_message));
        // The notice does not refuse the file: all 2,000 bytes are loaded, header included.
        EXPECT_EQ(state().end_of_data, 2000);
        EXPECT_EQ(buffer(0, 2000), wav);
    });
    console().pause_ms(1500).then([this] { EXPECT_TRUE(no_window()); });
    // Pasted at the begin marker, the same.
    console().then([this] { state().markers[0].offset = 5000; });
    command_with_name(keys::function(8), path);
    console().then([&] {
        EXPECT_TRUE(box_shows(audio_message));
        EXPECT_EQ(buffer(5000, 2000), wav);
    });
    console().pause_ms(1500);
    // Voice data says nothing (after the question that the paste's changes bring).
    command_with_name(keys::function(3), dir.write_file("voice.raw", pattern(2000, 4)));
    // With no window left right after y, the load raised neither the audio notice nor a second
    // question.
    console().key(yes).then([this] {
        EXPECT_EQ(state().end_of_data, 2000);
        EXPECT_TRUE(no_window());
    });
    finish();
    // The notice only advises; the file on disk is not converted.
    EXPECT_EQ(file_bytes(path), wav);
}

TEST(AudioSignature, TheUsualContainersAndNotVoiceData) {
    struct Case {
        std::string_view head;
        bool audio;
    };
    // The first four bytes alone do not settle RIFF: the kind at offset 8 decides, so WAVE counts
    // as audio and AVI does not. OggS, .snd and the ID3 start are recognised from four bytes.
    const Case cases[] = {
        {std::string_view("RIFF\0\0\0\0WAVEfmt ", 16), true},
        {std::string_view("RF64\xff\xff\xff\xffWAVE", 12), true},
        {"fLaC\0\0\0\x22", true},
        {std::string_view("FORM\0\0\0\0AIFF", 12), true},
        {std::string_view("FORM\0\0\0\0AIFC", 12), true},
        {"OggS", true},
        {".snd", true},
        {"ID3\x04", true},
        {std::string_view("RIFF\0\0\0\0AVI ", 12), false},  // a video, not sound
        {"RIF", false},                                     // too short to tell
        {"\xff\xfb\x90\x00", false},                        // voice data can start so
        {"\xaa\xaa\x55\x55", false},
        {"", false},
    };
    for (const Case& c : cases) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.head.data());
        // The span carries the exact length, so heads of 0 and 3 bytes must give false without a
        // read past their end.
        EXPECT_EQ(host::looks_like_audio_file(std::span(bytes, c.head.size())), c.audio)
            << testing::PrintToString(std::string(c.head));
    }
}

}  // namespace
}  // namespace editor_test
