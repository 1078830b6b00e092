// clipplay on the manual clock: what it prints, what it plays, and that a start-up failure
// never touches the timer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "drivers/playback_driver.h"
#include "pcsim/machine.h"
#include "pcsim/program_exit.h"
#include "tests/support/temp_dir.h"
#include "tools/clipplay/clipplay.h"
#include "tools/clipplay/start_report.h"

namespace {

namespace fs = std::filesystem;

using testsupport::TempDir;

// Presses Esc once model time has passed `after`.
class EscAfter : public pcsim::HostConsole {
  public:
    // The moment is given in model clocks, so it falls at the same point of playback however fast
    // the host runs.
    explicit EscAfter(pcsim::Clocks after) : after_(after) {}
    void pump_input(pcsim::Machine& machine, int) override {
        if (!pressed_ && machine.now() >= after_) {
            machine.keyboard().push_key({0x1E, 'a'});  // swallowed
            machine.keyboard().push_key({0x01, 0x1B});
            pressed_ = true;
        }
    }
    void video_changed(pcsim::Machine&) override {}

  private:
    pcsim::Clocks after_;
    bool pressed_ = false;
};

struct PlayRun {
    int status;
    std::string output;
};

PlayRun run_clipplay(pcsim::Machine& machine, const std::vector<std::string>& args) {
    std::string output;
    // Standard output: the program's own messages (the line naming a file goes to standard
    // error, seen by the program tests).
    machine.dos().set_console_output([&](std::uint16_t handle, std::string_view text) {
        if (handle == pcsim::Dos::stdout_handle) output += text;
    });
    const int status =
        pcsim::run_program(machine, [&] { return tools::clipplay_main(machine, args); });
    return {status, output};
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Text after the last newline is dropped, so "a\nb" gives only "a" and empty text gives no
    // lines. Callers that use front() or back() need at least one whole line.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

// The bytes the speaker played, rebuilt from the port 61h writes, eight samples a byte.
std::vector<std::uint8_t> played_bytes(const pcsim::Machine& machine) {
    std::vector<std::uint8_t> bytes;
    int bits = 0;
    std::uint8_t current = 0;
    for (const auto& access : machine.port_log()) {
        // The port log must have been switched on before the run. Each write to port 61h counts as
        // one sample; reads and other ports are passed over.
        if (!access.write || access.port != 0x61) continue;
        // Bit 1 of the port drives the speaker. The first sample ends up as the highest bit, so 1,
        // 1, 1, 1, 0, 0, 0, 0 gives 0xF0. Eight shifts push out the previous byte, so `current`
        // needs no clearing. Fewer than eight samples left at the end are dropped.
        current = static_cast<std::uint8_t>(current << 1 | ((access.value & 0x02) ? 1 : 0));
        if (++bits == 8) {
            bytes.push_back(current);
            bits = 0;
        }
    }
    return bytes;
}

TEST(ClipplayOnTheMachine, StartUpFailuresPrintTheirMessageAndNeverTouchTheTimer) {
    TempDir dir;
    const std::string clip = dir.write_file("clip.raw", std::vector<std::uint8_t>(100, 0x55));
    // A named pipe with no writer has no length to play (and its open must not wait for one);
    // a file of 4 GiB or more has no 32-bit length.
    const std::string pipe = dir.path("pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string huge = dir.path("huge.raw");
    // Cut to 32 bits this length would be 100, and the file would look playable. Extending it
    // writes no data, so on a file system with sparse files it takes hardly any space.
    std::filesystem::resize_file(dir.write_file("huge.raw", {}), (std::uintmax_t{1} << 32) + 100);
    constexpr auto i286 = pcsim::ProcessorClass::i80286;
    struct Case {
        std::vector<std::string> args;
        unsigned free_kb;
        pcsim::ProcessorClass processor;
        std::string message;
    };
    // The program takes exactly one file name, so none and two are both refused. The last two
    // cases use a good clip and change only the machine: 8 KB cannot hold the 16,384-byte ring,
    // and an 8086 is below the processor asked for.
    const std::vector<Case> cases{
        {{"clipplay"}, 600, i286, "Include file name on command line.\n"},
        {{"clipplay", clip, clip}, 600, i286, "Include file name on command line.\n"},
        {{"clipplay", "/no/such/file.raw"}, 600, i286, "Error opening file.\n"},
        {{"clipplay", pipe}, 600, i286, "Error opening file.\n"},
        {{"clipplay", huge}, 600, i286, "Error opening file.\n"},
        {{"clipplay", clip}, 8, i286, "Unable to allocate buffer memory.\n"},
        {{"clipplay", clip},
         600,
         pcsim::ProcessorClass::i8086,
         "This program requires an 80286 or equivalent CPU.\n"},
    };
    for (const auto& c : cases) {
        pcsim::Machine machine({c.processor, c.free_kb});
        // Logging starts before the program does, so that an empty log really means that no port
        // was touched.
        machine.set_port_log(true);
        const PlayRun run = run_clipplay(machine, c.args);
        EXPECT_EQ(run.status, 1) << c.message;
        EXPECT_EQ(run.output, c.message);
        EXPECT_TRUE(machine.port_log().empty()) << c.message;
        EXPECT_EQ(machine.dos().get_vector(0x08), machine.bios().timer_handler());
        // A paragraph is 16 bytes, so 1 KB is 64 of them and 600 KB is 38,400. All of it must be
        // free after the failure, whether or not the program had allocated some.
        EXPECT_EQ(machine.dos().largest_free_paragraphs(), c.free_kb * 64) << c.message;
    }
}

// With the player's fixed ring only "started" and a failed first fill arise; a refusal that
// cannot arise today still ends the program with a line saying why, never unexplained.
TEST(ClipplayOnTheMachine, EveryStartResultIsToldAndOnlyStartedPlays) {
    namespace result = drivers::play_result;
    struct Case {
        // A plain number lets the table also try 6, a result that has no name.
        std::uint16_t result;
        bool plays;
        std::string out;
        std::string err;
    };
    const std::string refused = "clipplay: cannot start playback: ";
    const std::vector<Case> cases{
        {result::started, true, "Voice playback has begun.\n", ""},
        {result::data_longer_than_region, false, "Buffer sizing error.\n", ""},
        {result::ring_too_small, false, "Buffer sizing error.\n", ""},
        {result::first_fill_failed, false, "File read error.\n",
         "clipplay: clip.raw: No such file or directory\n"},
        {result::already_active, false, "", refused + "playback is already active\n"},
        {result::start_outside_region, false, "",
         refused + "the start position lies outside the ring buffer\n"},
        {6, false, "", refused + "the playback driver gave the unknown result 6\n"},
    };
    for (const Case& c : cases) {
        pcsim::Machine machine;
        std::string out;
        std::string err;
        machine.dos().set_console_output([&](std::uint16_t handle, std::string_view text) {
            (handle == pcsim::Dos::stdout_handle ? out : err) += text;
        });
        // The reason a failed first fill reports is that of the last failed file call.
        EXPECT_FALSE(machine.dos().open("/no/such/clip.raw", pcsim::OpenAccess::read).ok());
        // The expected line joins the name passed here to the reason left by the failed open
        // above, so it shows "clip.raw" and not the path that was opened.
        EXPECT_EQ(tools::report_start(machine.dos(), c.result, "clip.raw"), c.plays) << c.result;
        EXPECT_EQ(out, c.out) << c.result;
        EXPECT_EQ(err, c.err) << c.result;
    }
}

TEST(ClipplayOnTheMachine, PlaysAClipLongerThanTheRingInOrderAndCountsUp) {
    TempDir dir;
    std::vector<std::uint8_t> clip(50'000);
    // The fixed seed gives the same bytes on every run, and random bytes make a swapped or
    // repeated stretch show up. 50,000 bytes go round the 16,384-byte ring three times and a
    // little more, so it has to be refilled in time.
    std::mt19937 random(7);
    for (auto& byte : clip) byte = static_cast<std::uint8_t>(random());
    const std::string path = dir.write_file("long.raw", clip);

    pcsim::Machine machine;
    machine.set_port_log(true);
    const PlayRun run = run_clipplay(machine, {"clipplay", path});

    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(machine.faults().empty());
    EXPECT_EQ(played_bytes(machine), clip);  // no part skipped, repeated or read over
    const auto lines = lines_of(run.output);
    ASSERT_GT(lines.size(), 2u);
    EXPECT_EQ(lines.front(), "Voice playback has begun.");
    long previous = -1;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        ASSERT_EQ(lines[i].rfind("Number of bytes played = ", 0), 0u) << lines[i];
        // The label is 25 characters long, so the number starts at index 25.
        const long count = std::stol(lines[i].substr(25));
        EXPECT_GE(count, previous);
        previous = count;
    }
    // The count is the position of the last byte seen playing, so it can reach 49,999 at most. The
    // printing loop may take its last look a few bytes before the end.
    EXPECT_GE(previous, 49'990);
    EXPECT_LE(previous, 49'999);
    // 65,536 is the divisor behind the usual 18.2 Hz BIOS tick. Together with the vector check
    // below, it shows that both the rate and the handler were put back.
    EXPECT_EQ(machine.timer().divisor(), 65'536u);
    EXPECT_EQ(machine.dos().get_vector(0x08), machine.bios().timer_handler());
}

TEST(ClipplayOnTheMachine, AnEmptyFilePlaysTheSilentRingOnce) {
    TempDir dir;
    const std::string path = dir.write_file("empty.raw", {});
    pcsim::Machine machine;
    machine.set_port_log(true);
    const PlayRun run = run_clipplay(machine, {"clipplay", path});
    EXPECT_EQ(run.status, 0);
    const auto bytes = played_bytes(machine);
    // With no data to load, the zero bytes of the whole ring are played, and the count ends at the
    // last position, 16,383.
    EXPECT_EQ(bytes.size(), 16'384u);
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(lines_of(run.output).back(), "Number of bytes played = 16383");
}

TEST(ClipplayOnTheMachine, EscStopsPlaybackAndOtherKeysAreSwallowed) {
    TempDir dir;
    // 40,000 bytes would last about 19 s, so playback cannot end by itself before the key comes.
    const std::string path = dir.write_file("clip.raw", std::vector<std::uint8_t>(40'000, 0xF0));
    pcsim::Machine machine;
    EscAfter esc(pcsim::timer_input_hz);  // one second in
    machine.set_console(&esc);
    const PlayRun run = run_clipplay(machine, {"clipplay", path});
    EXPECT_EQ(run.status, 0);
    const auto lines = lines_of(run.output);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back(), "Voice playback stopped with <Esc>");
    const long last = std::stol(lines[lines.size() - 2].substr(25));
    // One second is 16,571.97 / 8, about 2,071.5 bytes. The margin of 20 bytes is about 10 ms.
    EXPECT_NEAR(last, 2072, 20);
    EXPECT_EQ(machine.timer().divisor(), 65'536u);
    EXPECT_EQ(machine.dos().get_vector(0x08), machine.bios().timer_handler());
}

TEST(ClipplayOnTheMachine, CtrlBreakEndsTheProgramThroughTheDriver) {
    TempDir dir;
    const std::string path = dir.write_file("clip.raw", std::vector<std::uint8_t>(40'000, 0xF0));
    pcsim::Machine machine;
    struct BreakSoon : pcsim::HostConsole {
        void pump_input(pcsim::Machine& m, int) override {
            if (m.now() > pcsim::timer_input_hz / 2) m.raise_break();
        }
        void video_changed(pcsim::Machine&) override {}
    } console;
    machine.set_console(&console);
    const PlayRun run = run_clipplay(machine, {"clipplay", path});
    EXPECT_EQ(run.status, pcsim::break_exit_status);
    // Unlike Esc, a break adds no message, so the output ends with a count line. The two checks
    // that follow show that the timer is put back on this way out as well.
    EXPECT_EQ(lines_of(run.output).back().rfind("Number of bytes played", 0), 0u);
    EXPECT_EQ(machine.timer().divisor(), 65'536u);
    EXPECT_EQ(machine.dos().get_vector(0x08), machine.bios().timer_handler());
}

}  // namespace
