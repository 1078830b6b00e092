// The built kestrune run in tmux as a user works with files: a recording from a WAV digitizer
// saved, marked, commented, copied to a file, loaded, pasted, erased, truncated and saved again,
// every file checked byte for byte; and a save onto a full disk that leaves the old file whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

#include "tests/kestrune/kestrune_screen.h"
#include "tests/kestrune/tmux_session.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testsupport::screen_counter;
using testsupport::TmuxSession;

Bytes file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Bytes slice(const Bytes& bytes, long from, long to) {
    return Bytes(bytes.begin() + from, bytes.begin() + to);
}

std::string ten_digits(long value) {
    char text[24];  // room for any long, so the format is never cut
    std::snprintf(text, sizeof text, "%010ld", value);
    return text;
}

// Waits until the condition holds; false after the timeout.
bool wait_until(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto start = std::chrono::steady_clock::now();
    while (!condition()) {
        if (std::chrono::steady_clock::now() - start > timeout) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

class Editing {
  public:
    explicit Editing(TmuxSession& session) : session_(session) {}

    long counter(std::size_t index) const { return screen_counter(session_.screen(), index); }
    testing::AssertionResult counter_is(std::size_t index, long value) const {
        if (wait_until([&] { return counter(index) == value; })) return testing::AssertionSuccess();
        return testing::AssertionFailure()
               << "counter " << index << " never became " << value << ":\n"
               << screen_text();
    }
    testing::AssertionResult row_holds(std::size_t row, const std::string& text) const {
        if (wait_until([&] { return session_.screen().at(row).find(text) != std::string::npos; }))
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "row " << row << " never held \"" << text << "\":\n"
                                           << screen_text();
    }
    // Presses the command key, waits for its name window and answers it.
    testing::AssertionResult name(const std::string& key, const std::string& title,
                                  const std::string& file) {
        session_.send_keys(key);
        testing::AssertionResult shown = session_.wait_for(title);
        if (!shown) return shown;
        session_.send_keys(file, true);
        session_.send_keys("Enter");
        return testing::AssertionSuccess();
    }
    // Esc alone: a pause after it, so that it is not taken for the start of a key sequence.
    void escape() {
        session_.send_keys("Escape");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }

  private:
    std::string screen_text() const {
        std::string text;
        for (const std::string& row : session_.screen()) text += row + "\n";
        return text;
    }

    TmuxSession& session_;
};

bool shows_anywhere(const TmuxSession& session, const std::string& text) {
    for (const auto& row : session.screen()) {
        if (row.find(text) != std::string::npos) return true;
    }
    return false;
}

bool file_reaches(const fs::path& path, std::uintmax_t size) {
    return wait_until([&] {
        std::error_code error;
        return fs::file_size(path, error) == size && !error;
    });
}

TEST(KestruneFilesInTmux, ARecordingIsCutPastedAndSavedAsTheBufferHoldsIt) {
    testsupport::TempDir dir;
    const fs::path wav = testsupport::write_tone(dir.root() / "tone.wav", 5);
    TmuxSession session("cd " + dir.root().string() + " && " +
                        testsupport::kestrune_command("PCSIM_COM1=wav:" + wav.string()));
    Editing edit(session);
    ASSERT_TRUE(session.wait_for("Press <Esc> for editor screen"));
    edit.escape();
    ASSERT_TRUE(session.wait_for("Buffer Information"));

    // Record about a second, stop, and save it under a name of its own.
    session.send_keys("IC");
    ASSERT_TRUE(session.wait_for("Recording"));
    ASSERT_TRUE(wait_until([&] { return edit.counter(1) >= 2000; }));
    session.send_keys("Space");
    ASSERT_TRUE(session.wait_for("Stopped"));
    const long recorded = edit.counter(1);
    ASSERT_TRUE(edit.name("M-F3", "Change Current File Name", "take.raw"));
    ASSERT_TRUE(edit.row_holds(8, "File: take.raw"));
    session.send_keys("F4");
    ASSERT_TRUE(file_reaches(dir.root() / "take.raw", static_cast<std::uintmax_t>(recorded)));
    const Bytes take = file_bytes(dir.root() / "take.raw");

    // Markers 0 and 1 around bytes 512 to 1023, with comments.
    for (const char* key : {"Home", "Right", "Right"}) session.send_keys(key);
    session.send_keys("0", true);
    for (const char* key : {"Right", "Right"}) session.send_keys(key);
    session.send_keys("1", true);
    ASSERT_TRUE(edit.row_holds(14, "beg│ " + ten_digits(512)));
    ASSERT_TRUE(edit.row_holds(15, "end│ " + ten_digits(1024)));
    session.send_keys("F10");
    session.send_keys("opening", true);
    session.send_keys("Enter");
    session.send_keys("closing", true);
    edit.escape();
    ASSERT_TRUE(edit.row_holds(14, "│ opening         │"));
    ASSERT_TRUE(edit.row_holds(15, "│ closing         │"));

    // F7 copies the section; F3 loads that copy.
    ASSERT_TRUE(edit.name("F7", "Copy Marked Section to File", "part.raw"));
    ASSERT_TRUE(file_reaches(dir.root() / "part.raw", 512));
    const Bytes part = file_bytes(dir.root() / "part.raw");
    EXPECT_EQ(part, slice(take, 512, 1024));
    ASSERT_TRUE(edit.name("F3", "Load or Create File", "part.raw"));
    ASSERT_TRUE(edit.row_holds(8, "File: part.raw"));
    ASSERT_TRUE(edit.counter_is(1, 512));
    EXPECT_EQ(edit.counter(0), 0);

    // F8 pastes the whole take at the begin marker; the end marker moves behind it.
    ASSERT_TRUE(edit.name("F8", "Paste File at `Begin' Marker", "take.raw"));
    ASSERT_TRUE(edit.row_holds(15, ten_digits(512 + recorded)));
    EXPECT_EQ(edit.counter(1), 512);
    // Marker 2 at the end of the paste; marker 1 back to 768; F9 erases 512 to 767.
    session.send_keys("M-1");
    ASSERT_TRUE(edit.counter_is(0, 512 + recorded));
    session.send_keys("2", true);
    session.send_keys("M-0");
    session.send_keys("Right");
    session.send_keys("1", true);
    ASSERT_TRUE(edit.row_holds(15, ten_digits(768)));
    session.send_keys("F9");
    ASSERT_TRUE(session.wait_for("Erasing marked section..."));
    ASSERT_TRUE(
        wait_until([&] { return session.screen().at(11).find("Erasing") == std::string::npos; }));

    // Ctrl-End a quarter kilobyte before the end of the paste, then F4 to the loaded file.
    session.send_keys("M-2");
    session.send_keys("Left");
    session.send_keys("C-Left");
    ASSERT_TRUE(edit.counter_is(0, 255 + recorded));
    session.send_keys("C-End");
    ASSERT_TRUE(edit.counter_is(1, 256 + recorded));
    session.send_keys("F4");
    ASSERT_TRUE(file_reaches(dir.root() / "part.raw", static_cast<std::uintmax_t>(256 + recorded)));
    Bytes wanted = part;
    wanted.resize(768, 0);
    const Bytes rest = slice(take, 256, recorded - 256);
    wanted.insert(wanted.end(), rest.begin(), rest.end());
    EXPECT_EQ(file_bytes(dir.root() / "part.raw"), wanted);
    EXPECT_EQ(file_bytes(dir.root() / "take.raw"), take);

    // Saved: Esc leaves without a question.
    session.send_keys("Escape");
    EXPECT_EQ(session.wait_for_exit(), 0);
}

Bytes patterned(std::size_t count, unsigned seed) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i * seed + 7);
    return bytes;
}

void write_bytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

TEST(KestruneFilesInTmux, AFileNamedOnTheCommandLineIsLoadedAtStartAsF3LoadsIt) {
    struct Case {
        std::string what;
        std::size_t file_bytes;  // 0: no such file
        std::string question;    // "" for none
        std::string answer;
        std::string name_shown;
        long end_of_data;
    };
    const std::string create = "File does not exist. Create new file? (y/n)";
    const std::string too_large = "File is too large for buffer. Edit only the first part";
    const Case cases[] = {
        {"present", 3000, "", "", "File: take.raw", 3000},
        {"missing, answered n", 0, create, "n", "File: (unnamed)", 0},
        {"missing, answered y", 0, create, "y", "File: take.raw", 0},
        {"too large, answered n", 40'000, too_large, "n", "File: (unnamed)", 0},
        {"too large, answered y", 40'000, too_large, "y", "File: take.raw", 32'768},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        const fs::path file = dir.root() / "take.raw";
        const Bytes data = patterned(c.file_bytes, 5);
        if (c.file_bytes > 0) write_bytes(file, data);
        TmuxSession session("cd " + dir.root().string() + " && " +
                            testsupport::kestrune_command("PCSIM_FREE_KB=32") + " take.raw");
        Editing edit(session);
        ASSERT_TRUE(session.wait_for("Press <Esc> for editor screen"));
        edit.escape();
        if (!c.question.empty()) {
            ASSERT_TRUE(session.wait_for(c.question));
            session.send_keys(c.answer, true);
        }
        ASSERT_TRUE(edit.row_holds(8, c.name_shown));
        ASSERT_TRUE(edit.counter_is(1, c.end_of_data));
        EXPECT_EQ(fs::exists(file), c.file_bytes > 0 || c.answer == "y");
        EXPECT_EQ(file_bytes(file), data);  // loading never writes
        session.send_keys("Escape");
        EXPECT_EQ(session.wait_for_exit(), 0);
    }
}

// The editor on a buffer of 32 KB in `dir`, with `file` named on its command line; the
// information page left.
struct EditorIn {
    EditorIn(const fs::path& dir, const std::string& file)
        : session("cd " + dir.string() + " && " +
                  testsupport::kestrune_command("PCSIM_FREE_KB=32") + " " + file),
          edit(session) {}
    TmuxSession session;
    Editing edit;
};

TEST(KestruneFilesInTmux, APartlyLoadedFileIsCutToTheBufferOnlyWhenTheUserSaysSo) {
    testsupport::TempDir dir;
    const fs::path file = dir.root() / "long.raw";
    const Bytes whole = patterned(40'000, 3);
    write_bytes(file, whole);
    EditorIn editor(dir.root(), "long.raw");
    TmuxSession& session = editor.session;
    ASSERT_TRUE(session.wait_for("Press <Esc> for editor screen"));
    editor.edit.escape();
    ASSERT_TRUE(session.wait_for("File is too large for buffer."));
    session.send_keys("y", true);
    ASSERT_TRUE(editor.edit.counter_is(1, 32'768));
    const std::string question = "The buffer holds only part of this file. Replace the whole file?";
    session.send_keys("F4");
    ASSERT_TRUE(session.wait_for(question));
    session.send_keys("n", true);
    ASSERT_TRUE(wait_until([&] { return !shows_anywhere(session, question); }));
    // The next F4's question shows once the editor is done with the answer n.
    session.send_keys("F4");
    ASSERT_TRUE(session.wait_for(question));
    EXPECT_EQ(file_bytes(file), whole);
    session.send_keys("y", true);
    ASSERT_TRUE(file_reaches(file, 32'768));
    EXPECT_EQ(file_bytes(file), slice(whole, 0, 32'768));
    session.send_keys("Escape");  // saved: no question
    EXPECT_EQ(session.wait_for_exit(), 0);
}

TEST(KestruneFilesInTmux, ALoadOverUnsavedChangesAsksFirstAndNKeepsThem) {
    testsupport::TempDir dir;
    const Bytes voice = patterned(3000, 5);
    const Bytes other = patterned(500, 9);
    write_bytes(dir.root() / "voice.raw", voice);
    write_bytes(dir.root() / "other.raw", other);
    EditorIn editor(dir.root(), "voice.raw");
    TmuxSession& session = editor.session;
    Editing& edit = editor.edit;
    ASSERT_TRUE(session.wait_for("Press <Esc> for editor screen"));
    edit.escape();
    ASSERT_TRUE(edit.counter_is(1, 3000));
    // An erase of bytes 0 to 255: changes not saved.
    session.send_keys("Right");
    session.send_keys("1", true);
    ASSERT_TRUE(edit.row_holds(15, ten_digits(256)));
    session.send_keys("F9");
    ASSERT_TRUE(session.wait_for("Erasing marked section..."));
    ASSERT_TRUE(wait_until([&] { return !shows_anywhere(session, "Erasing"); }));

    const std::string question = "Buffer modified. Load anyway? (y/n)";
    ASSERT_TRUE(edit.name("F3", "Load or Create File", "other.raw"));
    ASSERT_TRUE(session.wait_for(question));
    session.send_keys("n", true);
    ASSERT_TRUE(wait_until([&] { return !shows_anywhere(session, question); }));
    ASSERT_TRUE(edit.row_holds(8, "File: voice.raw"));
    EXPECT_EQ(edit.counter(1), 3000);
    EXPECT_EQ(edit.counter(0), 256);
    // The changes are still there: leaving asks.
    edit.escape();
    ASSERT_TRUE(session.wait_for("Buffer modified. Exit anyway? (y/n)"));
    session.send_keys("n", true);

    ASSERT_TRUE(edit.name("F3", "Load or Create File", "other.raw"));
    ASSERT_TRUE(session.wait_for(question));
    session.send_keys("y", true);
    ASSERT_TRUE(edit.row_holds(8, "File: other.raw"));
    ASSERT_TRUE(edit.counter_is(1, 500));
    session.send_keys("Escape");  // loaded: nothing to lose
    EXPECT_EQ(session.wait_for_exit(), 0);
    EXPECT_EQ(file_bytes(dir.root() / "voice.raw"), voice);
    EXPECT_EQ(file_bytes(dir.root() / "other.raw"), other);
}

TEST(KestruneFilesInTmux, AFolderIsSaidToBeOneAndAnAudioFileToBeConverted) {
    testsupport::TempDir dir;
    fs::create_directory(dir.root() / "takes");
    const fs::path wav = testsupport::write_tone(dir.root() / "tone.wav", 0.2);
    const Bytes wav_bytes = file_bytes(wav);
    EditorIn editor(dir.root(), "takes");
    TmuxSession& session = editor.session;
    Editing& edit = editor.edit;
    ASSERT_TRUE(session.wait_for("Press <Esc> for editor screen"));
    edit.escape();
    // Named on the command line, then to F8: the folder is no file to create.
    ASSERT_TRUE(session.wait_for("That name is a folder, not a file."));
    ASSERT_TRUE(edit.name("F8", "Paste File at `Begin' Marker", "takes"));
    ASSERT_TRUE(session.wait_for("That name is a folder, not a file."));
    ASSERT_TRUE(edit.row_holds(8, "File: (unnamed)"));
    EXPECT_TRUE(fs::is_directory(dir.root() / "takes"));
    EXPECT_TRUE(fs::is_empty(dir.root() / "takes"));

    ASSERT_TRUE(edit.name("F3", "Load or Create File", "tone.wav"));
    ASSERT_TRUE(
        session.wait_for("This is an audio file: `clipconv import' turns it into a voice file."));
    ASSERT_TRUE(edit.row_holds(8, "File: tone.wav"));
    ASSERT_TRUE(edit.counter_is(1, static_cast<long>(wav_bytes.size())));
    session.send_keys("Escape");
    EXPECT_EQ(session.wait_for_exit(), 0);
    EXPECT_EQ(file_bytes(wav), wav_bytes);
}

// Saves 106,497 bytes over a file of `old_bytes` on a disk of 64 KB of its own (a tmpfs mounted
// with `mount_options` in a namespace of the editor's own); the old file must stay whole, on
// its second name too when `linked` gives it one (which makes the save write in place).
void expect_full_disk_save_keeps_old_file(const std::string& mount_options, int old_bytes = 40'000,
                                          bool linked = false) {
    testsupport::TempDir dir;
    fs::create_directory(dir.root() / "disk");
    {
        std::ofstream old(dir.root() / "old.raw", std::ios::binary);
        for (int i = 0; i < old_bytes; ++i) old.put(static_cast<char>(i * 7));
    }
    const std::string link = linked ? "ln old.raw other.raw && " : "";
    const std::string check_link = linked ? "cmp -s other.raw ../old.raw && " : "";
    const std::string inner =
        "mount -t tmpfs -o " + mount_options + " tmpfs disk && cd disk && cp ../old.raw . && " +
        link + testsupport::kestrune_command("") + "; s=$?; cmp -s old.raw ../old.raw && " +
        check_link + "echo whole > ../verdict; ls -A > ../listing; exit $s";
    TmuxSession session("cd " + dir.root().string() + " && unshare -Urm sh -c '" + inner + "'");
    Editing edit(session);
    ASSERT_TRUE(session.wait_for("Press <Esc> for editor screen"));
    edit.escape();
    ASSERT_TRUE(session.wait_for("Buffer Information"));
    // 106,497 bytes of data: more than the disk has room for beside the old file.
    for (int i = 0; i < 13; ++i) session.send_keys("NPage");
    session.send_keys("C-End");
    ASSERT_TRUE(edit.counter_is(1, 106'497));
    ASSERT_TRUE(edit.name("M-F3", "Change Current File Name", "old.raw"));
    session.send_keys("F4");
    ASSERT_TRUE(session.wait_for("Disk error writing file."));
    session.send_keys("Escape");
    EXPECT_EQ(session.wait_for_exit(), 0);
    EXPECT_EQ(file_bytes(dir.root() / "verdict"), (Bytes{'w', 'h', 'o', 'l', 'e', '\n'}));
    const std::string listing = linked ? "old.raw\nother.raw\n" : "old.raw\n";
    EXPECT_EQ(file_bytes(dir.root() / "listing"), Bytes(listing.begin(), listing.end()));
}

bool small_disks_possible() {
    testsupport::ChildOptions options;
    options.argv = {"unshare", "-Urm", "true"};
    options.error = testsupport::Stream::null();
    auto probe = testsupport::ChildProcess::start(options);
    const auto status = probe ? probe->wait_for(TmuxSession::longest_wait) : std::nullopt;
    return status && status->exit_code() == 0;
}

TEST(KestruneFilesInTmux, ASaveThatFillsTheDiskLeavesTheOldFileWhole) {
    if (!small_disks_possible())
        GTEST_SKIP() << "no user and mount namespaces here for a small tmpfs";
    expect_full_disk_save_keeps_old_file("size=64k");
}

TEST(KestruneFilesInTmux, ADiskWithNoRoomForANewFileIsADiskErrorNotAWriteInPlace) {
    // Two inodes: the root folder and the old file. The new file beside it cannot be made, and
    // writing in place would truncate the old file before finding the blocks full as well.
    if (!small_disks_possible())
        GTEST_SKIP() << "no user and mount namespaces here for a small tmpfs";
    expect_full_disk_save_keeps_old_file("size=64k,nr_inodes=2");
}

TEST(KestruneFilesInTmux, AFullDiskDuringAWriteInPlacePutsTheOldBytesBackOnBothNames) {
    // A second hard link makes the save write in place: the old 20,000 bytes are copied beside
    // the file first, the new ones overwrite them until the disk is full, and the copy puts
    // them back.
    if (!small_disks_possible())
        GTEST_SKIP() << "no user and mount namespaces here for a small tmpfs";
    expect_full_disk_save_keeps_old_file("size=64k", 20'000, true);
}

}  // namespace
