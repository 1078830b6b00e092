// cliprec on the machine: the ways it refuses to record, each with its message and status 1,
// leaving the destination as it was and the tick vector as it found it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pcsim/machine.h"
#include "pcsim/program_exit.h"
#include "tests/support/temp_dir.h"
#include "tools/cliprec/cliprec.h"
#include "tools/cliprec/progress_line.h"

namespace {

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(CliprecOnTheMachine, RefusalsLeaveTheDestinationAndTheTimerAlone) {
    testsupport::TempDir dir;
    const std::string kept = dir.write_file("kept.raw", std::vector<std::uint8_t>(100, 0x5A));
    const std::string pipe = dir.path("pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    constexpr auto i286 = pcsim::ProcessorClass::i80286;
    struct Case {
        std::vector<std::string> args;
        unsigned free_kb;
        pcsim::ProcessorClass processor;
        std::string message;
    };
    const std::string usage = "Usage: cliprec <dest file> <seconds> [port 1-4]\n";
    const std::vector<Case> cases{
        {{"cliprec", kept}, 600, i286, usage},
        {{"cliprec", kept, "0"}, 600, i286, usage},
        {{"cliprec", kept, "1", "5"}, 600, i286, usage},
        {{"cliprec", kept, "1"}, 8, i286, "Unable to allocate buffer memory.\n"},
        {{"cliprec", kept, "1"},
         600,
         pcsim::ProcessorClass::i8086,
         "This program requires an 80286 or equivalent CPU.\n"},
        // A named pipe with no reader: refused at once rather than waited on.
        {{"cliprec", pipe, "1"}, 600, i286, "File write error.\n"},
        {{"cliprec", dir.path("no/such/dir.raw"), "1"}, 600, i286, "File write error.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        pcsim::Machine machine({c.processor, c.free_kb});
        std::string output;
        // Standard output only: the line on standard error is the program tests' to see.
        machine.dos().set_console_output([&](std::uint16_t handle, std::string_view text) {
            if (handle == pcsim::Dos::stdout_handle) output += text;
        });
        const int status =
            pcsim::run_program(machine, [&] { return tools::cliprec_main(machine, c.args); });
        EXPECT_EQ(status, 1);
        EXPECT_EQ(output, c.message);
        EXPECT_EQ(contents(kept), std::string(100, 'Z'));
        EXPECT_EQ(machine.dos().get_vector(0x08), machine.bios().timer_handler());
        EXPECT_EQ(machine.dos().largest_free_paragraphs(), c.free_kb * 64);
    }
}

}  // namespace

namespace {

// The level meter: a still line shows nothing, a line that changes at every second sample fills
// it, and what lies between fills it in proportion.
TEST(CliprecLevelMeter, TheShareOfChangedSamplesFillsTheMeter) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        double share;
        const char* meter;
    };
    const Case cases[] = {
        {{0x00, 0x00, 0x00}, 0.0, "|                    |"},
        {{0xFF, 0xFF}, 0.0, "|                    |"},
        {{0xCC, 0xCC}, 0.5 - 1.0 / 16, "|##################  |"},
        {{0xF0, 0xF0, 0xF0, 0xF0}, (4 * 2.0 - 1) / 32, "|#########           |"},
        {{0xAA, 0xAA}, 1.0 - 1.0 / 16, "|####################|"},
        {{}, 0.0, "|                    |"},
    };
    for (const Case& c : cases) {
        const double share = tools::changed_share(c.bytes.data(), c.bytes.size());
        EXPECT_DOUBLE_EQ(share, c.share) << c.meter;
        EXPECT_EQ(tools::level_meter(share), c.meter) << share;
    }
}

}  // namespace
