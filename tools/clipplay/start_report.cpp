// play_start's results as a table.
#include "tools/clipplay/start_report.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "drivers/playback_driver.h"
#include "pcsim/machine.h"

namespace tools {

namespace {

// How one result is told. With the fixed 16 KB ring, streaming mode and start offset 0 only
// "started" and a failed first fill arise; the others still get a message of their own.
struct StartReport {
    std::uint16_t result;
    std::string_view printed;  // on standard output; may be empty
    std::string_view reason;   // on standard error; empty for none, or the file's failure
    bool file_failure;         // the reason is the file's, from the failed read
};

constexpr std::array<StartReport, 6> start_reports{{
    {drivers::play_result::started, "Voice playback has begun.\n", "", false},
    {drivers::play_result::data_longer_than_region, "Buffer sizing error.\n", "", false},
    {drivers::play_result::ring_too_small, "Buffer sizing error.\n", "", false},
    {drivers::play_result::first_fill_failed, "File read error.\n", "", true},
    {drivers::play_result::already_active, "", "playback is already active", false},
    {drivers::play_result::start_outside_region, "",
     "the start position lies outside the ring buffer", false},
}};

void report_cannot_start(pcsim::Dos& dos, std::string_view reason) {
    dos.write_text(pcsim::Dos::stderr_handle,
                   "clipplay: cannot start playback: " + std::string(reason) + "\n");
}

}  // namespace

void report_file_failure(pcsim::Dos& dos, const std::string& name) {
    dos.write_text(pcsim::Dos::stderr_handle,
                   "clipplay: " + name + ": " + dos.failure_reason() + "\n");
}

bool report_start(pcsim::Dos& dos, std::uint16_t result, const std::string& name) {
    const auto report = std::find_if(start_reports.begin(), start_reports.end(),
                                     [&](const StartReport& r) { return r.result == result; });
    if (report == start_reports.end()) {
        report_cannot_start(
            dos, "the playback driver gave the unknown result " + std::to_string(result));
        return false;
    }
    if (!report->printed.empty()) dos.print(report->printed);
    if (report->file_failure) report_file_failure(dos, name);
    if (!report->reason.empty()) report_cannot_start(dos, report->reason);
    return result == drivers::play_result::started;
}

}  // namespace tools
