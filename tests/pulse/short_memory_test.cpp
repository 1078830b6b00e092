// Short of memory while the sound server is there: the server's client library then complains
// of failed mmaps, and those complaints must not reach standard error, where the player's one
// line says why it ended.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/pulse/pulse_server.h"

namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

TEST(ShortMemoryThroughPulse, OnlyTheKitsOwnLinesReachStandardError) {
    // The sanitizers reserve terabytes of address space at start: no limit can be tested there.
    if (sanitized) GTEST_SKIP() << "the sanitizers do not run under an address-space limit";
    std::string why_not;
    const auto server = pulsetest::PulseServer::start(why_not);
    if (!server) GTEST_SKIP() << "no PulseAudio server: " << why_not;
    std::vector<std::string> settings = server->client_settings();
    settings.push_back("PCSIM_SPEAKER=auto");
    settings.push_back("PCSIM_COM1=none");
    testsupport::TempDir temp;
    const fs::path clip = temp.root() / "clip.raw";
    std::ofstream(clip, std::ios::binary) << std::string(2'000, '\xF0');
    const fs::path err = temp.root() / "err.txt";

    // From too little to start the clock thread to enough to play, where the client library's
    // own allocations are the ones that fail.
    for (int limit_kb = 24'000; limit_kb <= 36'000; limit_kb += 4'000) {
        const std::string script =
            "ulimit -v " + std::to_string(limit_kb) + "; exec \"$0\" \"$1\" >/dev/null 2>\"$2\"";
        const pid_t pid = pulsetest::spawn(
            {"/bin/sh", "-c", script, CLIPPLAY_PATH, clip.string(), err.string()}, settings);
        ASSERT_NE(pid, 0);
        const int status = pulsetest::wait_for(pid, 20'000);
        EXPECT_TRUE(status == 0 || status == 1) << limit_kb << " KB: status " << status;
        std::ifstream lines(err);
        for (std::string line; std::getline(lines, line);)
            EXPECT_TRUE(line.starts_with("clipplay: ")) << limit_kb << " KB: " << line;
    }
}

}  // namespace
