// cliprec: recording to disk with the record driver in streaming mode.
#include "tools/cliprec/cliprec.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "drivers/record_driver.h"
#include "drivers/sample_clock.h"
#include "pcsim/machine.h"
#include "tools/cliprec/progress_line.h"

namespace tools {

namespace {

constexpr std::uint32_t ring_size_bytes = 16'384;
constexpr std::uint8_t esc_scan_code = 0x01;
// The drivers' sample clock needs an 80286: on an older processor rec_install refuses and no
// sample would ever be taken.
constexpr std::string_view processor_message =
    "This program requires an 80286 or equivalent CPU.\n";

struct Request {
    std::string file;
    unsigned seconds = 0;
    std::uint16_t port = 1;
};

bool parse_number(const std::string& text, unsigned& value) {
    const char* end = text.data() + text.size();
    const auto [stop, failure] = std::from_chars(text.data(), end, value);
    return !text.empty() && failure == std::errc{} && stop == end;
}

// Reads the command line; empty when it is good, else what is wrong with it, for one line on
// standard error beside the usage line.
std::string parse(const std::vector<std::string>& args, Request& request) {
    if (args.size() != 3 && args.size() != 4)
        return "expected a file, a number of seconds and perhaps a port, got " +
               std::to_string(args.size() - 1) + (args.size() == 2 ? " argument" : " arguments");
    request.file = args[1];
    unsigned port = 1;
    if (!parse_number(args[2], request.seconds) || request.seconds == 0)
        return args[2] + ": the seconds must be a whole number from 1 on";
    if (args.size() == 4 && (!parse_number(args[3], port) || port < 1 || port > 4))
        return args[3] + ": the port must be 1, 2, 3 or 4";
    request.port = static_cast<std::uint16_t>(port);
    return {};
}

void report(pcsim::Dos& dos, const std::string& what) {
    dos.write_text(pcsim::Dos::stderr_handle, "cliprec: " + what + "\n");
}

// A port with nothing wired records silence, as the PC would; the user hears of it once, with
// the ways to wire a digitizer there.
void report_missing_digitizer(pcsim::Machine& machine, std::uint16_t port) {
    if (machine.serial_ports().source(port - 1) != nullptr) return;
    const std::string setting = "PCSIM_COM" + std::to_string(port);
    report(machine.dos(), "COM" + std::to_string(port) +
                              " has no digitizer, so the recording is silence; choose one with " +
                              setting + "=mic, " + setting + "=wav:FILE or " + setting +
                              "=/dev/ttyUSB0 (a serial device)");
}

bool esc_pressed(pcsim::Machine& machine) {
    while (machine.bios().key_waiting()) {
        if (machine.bios().read_key().scan == esc_scan_code) return true;
    }
    return false;
}

// Writes what the ring holds until the driver has nothing left; false after a failed write.
bool flush_ring(drivers::RecordDriver& driver) {
    for (;;) {
        const std::uint16_t result = driver.rec_service();
        if (result == drivers::rec_service_result::nothing_to_write) return true;
        if (result == drivers::rec_service_result::write_failed) return false;
    }
}

// Records until the time is up, Esc, a failed write or a digitizer that stopped answering
// (`lost` then says why); false after a failed write. What was taken until then is written.
bool record(pcsim::Machine& machine, drivers::RecordDriver& driver, const Request& request,
            ProgressLine& progress, std::string& lost) {
    const pcsim::Clocks end = machine.now() + request.seconds * pcsim::timer_input_hz;
    const int port_index = request.port - 1;
    std::uint32_t bytes_recorded = 0;
    std::uint32_t position = 0;
    while (machine.now() < end && !esc_pressed(machine)) {
        if (driver.rec_service() == drivers::rec_service_result::write_failed) {
            progress.end(bytes_recorded, position);
            return false;
        }
        driver.rec_status(bytes_recorded, position);
        progress.update(bytes_recorded, position);
        lost = machine.serial_ports().line_lost(port_index);
        if (!lost.empty()) break;
        // Nothing to write yet: wait for the next bytes, or the end of the time. Time is read
        // once, since the clock thread may carry it past the end between two looks.
        const pcsim::Clocks at = machine.now();
        if (at >= end) break;
        machine.idle(end - at);
    }
    driver.rec_stop();
    driver.rec_status(bytes_recorded, position);
    progress.end(bytes_recorded, position);
    return flush_ring(driver);
}

}  // namespace

int cliprec_main(pcsim::Machine& machine, const std::vector<std::string>& args,
                 bool progress_line) {
    pcsim::Dos& dos = machine.dos();
    Request request;
    if (const std::string wrong = parse(args, request); !wrong.empty()) {
        dos.print("Usage: cliprec <dest file> <seconds> [port 1-4]\n");
        report(dos, wrong);
        return 1;
    }
    const auto ring_segment = dos.allocate(ring_size_bytes / 16);
    if (!ring_segment) {
        dos.print("Unable to allocate buffer memory.\n");
        return 1;
    }
    // The processor is checked before the file is created, so that a refusal leaves it as it was.
    drivers::RecordDriver driver(machine);
    if (driver.rec_install() == drivers::clock_result::processor_too_old) {
        dos.free(*ring_segment);
        dos.print(processor_message);
        return 1;
    }
    const pcsim::DosResult created = dos.create(request.file);
    if (!created.ok()) {
        driver.rec_remove();
        dos.free(*ring_segment);
        dos.print("File write error.\n");
        report(dos, request.file + ": " + dos.failure_reason());
        return 1;
    }
    report_missing_digitizer(machine, request.port);
    driver.rec_start({*ring_segment, 0}, ring_size_bytes, 1, created.value, request.port, 0);
    std::string lost;
    ProgressLine progress(machine, progress_line, {*ring_segment, 0}, ring_size_bytes,
                          request.seconds);
    const bool written = record(machine, driver, request, progress, lost);
    driver.rec_remove();
    const bool closed = dos.close(created.value).ok();
    dos.free(*ring_segment);
    if (!written || !closed) {
        dos.print("File write error.\n");
        report(dos, request.file + ": " + dos.failure_reason());
        return 1;
    }
    if (!lost.empty()) {
        dos.print("Recording stopped: " + lost + "; what was recorded until then is kept.\n");
        return 1;
    }
    return 0;
}

}  // namespace tools
