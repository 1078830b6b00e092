// clipconv's failures: each gives one line and status 1, leaves no new file behind and keeps
// an existing output as it was.
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "tests/clipconv/clipconv_fixture.h"
#include "tests/rawtodb/program_process.h"

namespace {

using namespace clipconv_test;

// GoogleTest builds a new fixture object for each test, so every test starts from its own copy of
// these four entries: a real sound file, some voice data, a text file that is no audio, and a
// folder.
class ClipconvFailure : public ClipconvTest {
  protected:
    void SetUp() override {
        // The sine takes radians, so 6,000 gives a tone near 955 Hz. The sound lasts half a
        // second, which puts --start 3 beyond its end.
        write_audio(dir_.path("voice.wav"),
                    make_audio(16'000, 0.5, [](double t) { return 0.3 * std::sin(6'000.0 * t); }),
                    SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        dir_.write_file("clip.raw", std::vector<std::uint8_t>(1'000, 0x5a));
        dir_.write_file("notes.txt", std::vector<std::uint8_t>{'h', 'i', '\n'});
        std::filesystem::create_directory(dir_.path("folder"));
    }
};

TEST_F(ClipconvFailure, BadInputsAndOutputsAreRefusedWithOneLine) {
    const std::string voice = dir_.path("voice.wav");
    const std::string clip = dir_.path("clip.raw");
    // Opening a pipe that has no writer blocks a plain reader, so the import case for it also
    // shows that the program refuses without waiting.
    ASSERT_EQ(::mkfifo(dir_.path("pipe").c_str(), 0600), 0);
    // A hard link shares the clip's inode but not its name, so comparing paths alone would let the
    // export overwrite its own input.
    ASSERT_EQ(::link(clip.c_str(), dir_.path("clip-link.raw").c_str()), 0);
    ASSERT_EQ(::symlink(voice.c_str(), dir_.path("voice-link.wav").c_str()), 0);
    // Each of these two names leads only to the other, so following them never reaches a file.
    ASSERT_EQ(::symlink("loop-b.wav", dir_.path("loop-a.wav").c_str()), 0);
    ASSERT_EQ(::symlink("loop-a.wav", dir_.path("loop-b.wav").c_str()), 0);
    struct Case {
        std::vector<std::string> args;
        std::string said;
    };
    // `said` holds as much of the message as the case fixes, sometimes only the reason. A name
    // ending in a slash has no extension, so the export to it is refused for its format, while the
    // import to the same folder is refused for being a folder.
    const Case cases[] = {
        {{"import", dir_.path("missing.wav"), dir_.path("out.raw")},
         "cannot read \"" + dir_.path("missing.wav") + "\": No such file or directory"},
        {{"import", dir_.path("notes.txt"), dir_.path("out.raw")},
         "cannot read \"" + dir_.path("notes.txt") + "\" as audio: "},
        {{"import", dir_.path("folder"), dir_.path("out.raw")}, "\": it is a folder"},
        {{"import", dir_.path("pipe"), dir_.path("out.raw")}, "\": it is not a regular file"},
        {{"import", voice, voice}, "will not write \"" + voice + "\": it is the input file itself"},
        {{"import", voice, dir_.path("voice-link.wav")}, "it is the input file itself"},
        {{"export", clip, dir_.path("clip-link.raw")}, "it is the input file itself"},
        {{"export", clip, dir_.path("folder/")}, "cannot tell the audio format"},
        {{"import", voice, dir_.path("folder")},
         "cannot write \"" + dir_.path("folder") + "\": it is a folder"},
        {{"import", voice, "/dev/null"}, "cannot write \"/dev/null\": it is not a regular file"},
        {{"import", voice, dir_.path("no/such/folder.raw")}, "No such file or directory"},
        {{"import", voice, dir_.path("out.raw"), "--start", "3"}, "shorter than --start"},
        {{"export", dir_.path("missing.raw"), dir_.path("out.wav")}, "cannot read"},
        {{"export", dir_.path("folder"), dir_.path("out.wav")}, "it is a folder"},
        {{"export", clip, dir_.path("out.xyz")}, "cannot tell the audio format of"},
        {{"export", clip, dir_.path("out")}, "cannot tell the audio format of"},
        {{"export", clip, dir_.path("out.flac"), "--rate", "768000"},
         "does not support this sample rate"},
        {{"export", voice, dir_.path("out.wav")},
         "\"" + voice + "\": This is an audio file: `clipconv import' turns it into a voice file."},
        {{"export", clip, dir_.path("loop-a.wav")},
         "cannot write \"" + dir_.path("loop-a.wav") + "\": it is a loop of symbolic links"},
    };
    // Taken after the pipe and the links are made, so that only what clipconv leaves behind can
    // differ.
    const auto before = files_in_folder();
    const auto clip_before = read_bytes(clip);
    for (const Case& c : cases) {
        const Outcome outcome = run_clipconv(c.args);
        EXPECT_EQ(outcome.status, 1) << c.said;
        // With start position 0, rfind can match only at the very beginning, so this tests for a
        // prefix.
        EXPECT_EQ(outcome.err.rfind("clipconv: ", 0), 0u) << outcome.err;
        EXPECT_NE(outcome.err.find(c.said), std::string::npos) << "got: " << outcome.err;
        // The first newline must be the last character, which means exactly one line. For empty
        // text both sides would be npos and agree, so it is the prefix check above that rules out
        // a silent failure.
        EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
        EXPECT_EQ(files_in_folder(), before) << c.said;
    }
    EXPECT_EQ(read_bytes(clip), clip_before);
    EXPECT_TRUE(std::filesystem::is_symlink(dir_.path("voice-link.wav")));
}

// A name typed with a line break or an escape sequence in it is shown escaped, so that the
// message stays one line and the terminal it goes to does nothing but show it.
TEST_F(ClipconvFailure, ControlCharactersInAFileNameAreShownEscaped) {
    // Built by appending: gcc 12 at -O3 sees a false overlap in "\"" + std::string&&.
    std::string shown = "\"";
    // The doubled backslashes put a visible \n and \x1B into the expected text, where the real
    // name holds a line feed and an escape byte. Each case adds the rest of the name and the
    // closing quote.
    shown.append(dir_.path("")).append("a\\nb\\x1B[2J");
    // Only the bare name exists, as a folder, for the last case. With .wav or .xyz added it
    // matches nothing on disk.
    std::filesystem::create_directory(dir_.path("a\nb\x1b[2J"));
    struct Case {
        std::vector<std::string> args;
        std::string said;
    };
    const Case cases[] = {
        {{"import", dir_.path("a\nb\x1b[2J.wav"), dir_.path("out.raw")},
         "clipconv: cannot read " + shown + ".wav\": No such file or directory\n"},
        {{"export", dir_.path("clip.raw"), dir_.path("a\nb\x1b[2J.xyz")},
         "clipconv: cannot tell the audio format of " + shown + ".xyz\" from its name"},
        {{"import", dir_.path("voice.wav"), dir_.path("a\nb\x1b[2J")},
         "clipconv: cannot write " + shown + "\": it is a folder\n"},
    };
    for (const Case& c : cases) {
        // The built program with its standard error in the output that is caught.
        std::vector<std::string> argv{"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", CLIPCONV_PROGRAM};
        // sh takes the first word after the script as $0, here the program, and the rest as "$@",
        // so the odd names arrive unchanged without quoting. Through exec the exit status is the
        // program's own.
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto result = rawtodb_test::run_program(argv);
        EXPECT_EQ(result.exit_status, 1) << c.said;
        EXPECT_EQ(result.standard_output.rfind(c.said, 0), 0u) << result.standard_output;
        EXPECT_EQ(result.standard_output.find('\n'), result.standard_output.size() - 1)
            << result.standard_output;
        EXPECT_EQ(result.standard_output.find('\x1b'), std::string::npos);
    }
}

// The table of bad inputs above has this same file refused without --force. With it, the header
// bytes are converted as voice data too.
TEST_F(ClipconvFailure, ForceExportsAnAudioFileAsVoiceData) {
    const Outcome outcome =
        run_clipconv({"export", "--force", dir_.path("voice.wav"), dir_.path("out.wav")});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    // libsndfile wants the format field to be zero when it opens such a file for reading.
    SF_INFO info{};
    SNDFILE* exported = sf_open(dir_.path("out.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(exported, nullptr);
    sf_close(exported);
    // Every byte of the file is eight samples of the clip, at 48 kHz.
    const double seconds =
        static_cast<double>(std::filesystem::file_size(dir_.path("voice.wav"))) * 8 / 16'571.97;
    // A file of 16,000 bytes, for example, would be 128,000 samples and last 7.72 s. The tolerance
    // of 0.05 s is 2,400 frames.
    EXPECT_NEAR(static_cast<double>(info.frames) / 48'000, seconds, 0.05);
}

TEST_F(ClipconvFailure, AnExistingOutputIsReplacedOnlyByAWholeOne) {
    // Replaced whole, keeping its permissions; a symbolic link stays a link to the new file.
    const std::string out = dir_.path("out.raw");
    dir_.write_file("out.raw", std::vector<std::uint8_t>(5, 1));
    // 0640 is neither the 0600 usual for temporary files nor the 0644 usual for new ones, so
    // falling back to either would show.
    ASSERT_EQ(::chmod(out.c_str(), 0640), 0);
    ASSERT_EQ(run_clipconv({"import", dir_.path("voice.wav"), out}).status, 0);
    struct stat status {};
    ASSERT_EQ(::stat(out.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
    EXPECT_GT(status.st_size, 5);
    ASSERT_EQ(::symlink(out.c_str(), dir_.path("alias.raw").c_str()), 0);
    ASSERT_EQ(
        run_clipconv({"import", "--plain", dir_.path("voice.wav"), dir_.path("alias.raw")}).status,
        0);
    EXPECT_TRUE(std::filesystem::is_symlink(dir_.path("alias.raw")));

    // An input that is no audio leaves the old output as it was.
    const auto kept = read_bytes(out);
    EXPECT_EQ(run_clipconv({"import", dir_.path("notes.txt"), out}).status, 1);
    EXPECT_EQ(read_bytes(out), kept);
}

TEST_F(ClipconvFailure, ADanglingLinkIsWrittenThroughToItsTarget) {
    // Absolute and relative, and a chain of two links, the last one dangling.
    std::filesystem::create_directory(dir_.path("takes"));
    ASSERT_EQ(::symlink(dir_.path("takes/absolute.raw").c_str(), dir_.path("a.raw").c_str()), 0);
    // A relative target counts from the folder of its link, not from the program's working
    // directory. In the chain, last.raw and chained.raw are therefore both looked up inside takes.
    ASSERT_EQ(::symlink("takes/relative.raw", dir_.path("r.raw").c_str()), 0);
    ASSERT_EQ(::symlink("last.raw", dir_.path("takes/first.raw").c_str()), 0);
    ASSERT_EQ(::symlink("chained.raw", dir_.path("takes/last.raw").c_str()), 0);
    const std::pair<const char*, const char*> cases[] = {
        {"a.raw", "takes/absolute.raw"},
        {"r.raw", "takes/relative.raw"},
        {"takes/first.raw", "takes/chained.raw"},
    };
    for (const auto& [link, target] : cases) {
        const Outcome outcome = run_clipconv({"import", dir_.path("voice.wav"), dir_.path(link)});
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_TRUE(std::filesystem::is_symlink(dir_.path(link))) << link;
        EXPECT_FALSE(read_bytes(dir_.path(target)).empty()) << target;
        EXPECT_EQ(read_bytes(dir_.path(link)), read_bytes(dir_.path(target)));
    }
}

TEST_F(ClipconvFailure, AWriteThatFailsHalfwayLeavesNothingThatLooksWhole) {
    // The built program under a file size limit: the new file cannot grow past 4 KB.
    const std::string old_wav = dir_.path("old.wav");
    dir_.write_file("old.wav", std::vector<std::uint8_t>(100, 7));
    const auto before = files_in_folder();
    // The clip's 8,000 samples become about 23,000 frames at 48 kHz, which cannot fit in 4,096
    // bytes, so the limit strikes during the export.
    const auto result = rawtodb_test::run_program(
        {CLIPCONV_PROGRAM, "export", dir_.path("clip.raw"), old_wav}, off_t{4'096});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(files_in_folder(), before);
    EXPECT_EQ(read_bytes(old_wav), std::vector<std::uint8_t>(100, 7));
    // Half a second of sound needs about 1,036 bytes of voice data, ten times this limit. The
    // destination is new here, so no new.raw may appear at all.
    const auto imported = rawtodb_test::run_program(
        {CLIPCONV_PROGRAM, "import", dir_.path("voice.wav"), dir_.path("new.raw")}, off_t{100});
    EXPECT_EQ(imported.exit_status, 1);
    EXPECT_EQ(files_in_folder(), before);
}

}  // namespace
