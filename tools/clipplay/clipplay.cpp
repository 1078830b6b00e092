// clipplay: the command-line player.
#include "tools/clipplay/clipplay.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "drivers/playback_driver.h"
#include "drivers/sample_clock.h"
#include "host/sound/audio_signature.h"
#include "pcsim/machine.h"
#include "tools/clipplay/start_report.h"

namespace tools {

namespace {

constexpr std::uint32_t ring_size_bytes = 16'384;
constexpr std::uint8_t esc_scan_code = 0x01;
// The drivers' sample clock needs an 80286: on an older processor play_install refuses, no tick
// handler would ever run, and the play loop would wait for ever.
constexpr std::string_view processor_message =
    "This program requires an 80286 or equivalent CPU.\n";
// The play_status bits of a playback that is not over yet.
constexpr std::uint16_t running_bits =
    drivers::play_status_bit::active | drivers::play_status_bit::refill_pending;

void print_count(pcsim::Dos& dos, std::uint32_t bytes_played) {
    char line[64];
    std::snprintf(line, sizeof line, "Number of bytes played = %ld\n",
                  static_cast<long>(static_cast<std::int32_t>(bytes_played)));
    dos.print(line);
}

// The play loop; returns the exit status.
int play_loop(pcsim::Machine& machine, drivers::PlaybackDriver& driver, const std::string& name) {
    pcsim::Dos& dos = machine.dos();
    for (;;) {
        std::uint32_t bytes_played = 0;
        std::uint32_t ring_position = 0;
        if ((driver.play_status(bytes_played, ring_position) & running_bits) == 0) return 0;
        if (driver.play_service() != drivers::play_service_result::ok) {
            dos.print("File read error.\n");
            report_file_failure(dos, name);
            return 1;
        }
        print_count(dos, bytes_played);
        if (machine.bios().key_waiting()) {
            // Only the Esc key itself stops playback; any other key is swallowed.
            if (machine.bios().read_key().scan == esc_scan_code) {
                driver.play_stop();
                dos.print("Voice playback stopped with <Esc>\n");
                return 0;
            }
        }
    }
}

// A WAV or other audio file plays as noise: the player still plays it, as it plays any file,
// but says first what the file is. Its first bytes are read through the ring, which is cleared
// after, and the file put back at its start.
void warn_if_audio_file(pcsim::Machine& machine, pcsim::FarPtr ring, std::uint16_t file,
                        const std::string& name) {
    pcsim::Dos& dos = machine.dos();
    std::array<std::uint8_t, host::audio_signature_bytes> head{};
    const pcsim::DosResult got = dos.read(file, ring, static_cast<std::uint16_t>(head.size()));
    // A device that cannot seek plays on from where the look ended.
    static_cast<void>(dos.seek(file, 0));
    if (!got.ok()) return;
    const std::span bytes(head.data(), std::min<std::size_t>(got.value, head.size()));
    machine.memory().copy_out(ring.linear(), bytes);
    machine.memory().fill(ring.linear(), static_cast<std::uint32_t>(head.size()), 0);
    if (host::looks_like_audio_file(bytes)) {
        dos.write_text(pcsim::Dos::stderr_handle,
                       "clipplay: " + name + ": " + std::string(host::audio_file_message) + "\n");
    }
}

// Starts playback of the whole file and runs the play loop; returns the exit status.
int play(pcsim::Machine& machine, drivers::PlaybackDriver& driver, pcsim::FarPtr ring,
         std::uint16_t file, const std::string& name) {
    pcsim::Dos& dos = machine.dos();
    // The open refuses a file too long for a 32-bit length; one that grew past it since cannot
    // be read through to its end either.
    const base::Expected<std::uint32_t> file_length = dos.length(file);
    if (!file_length) {
        dos.print("File read error.\n");
        dos.write_text(pcsim::Dos::stderr_handle,
                       "clipplay: " + name + ": it has grown to 4 GiB or more\n");
        return 1;
    }
    const std::uint16_t started =
        driver.play_start(ring, ring_size_bytes, 1, file, *file_length, 0);
    return report_start(dos, started, name) ? play_loop(machine, driver, name) : 1;
}

}  // namespace

int clipplay_main(pcsim::Machine& machine, const std::vector<std::string>& args) {
    pcsim::Dos& dos = machine.dos();
    if (args.size() != 2) {
        dos.print("Include file name on command line.\n");
        return 1;
    }
    const std::string& name = args[1];
    const pcsim::DosResult opened = dos.open(name, pcsim::OpenAccess::read);
    if (!opened.ok()) {
        dos.print("Error opening file.\n");
        report_file_failure(dos, name);
        return 1;
    }
    const std::uint16_t file = opened.value;
    const auto ring_segment = dos.allocate(ring_size_bytes / 16);
    if (!ring_segment) {
        dos.close(file);
        dos.print("Unable to allocate buffer memory.\n");
        return 1;
    }
    const pcsim::FarPtr ring{*ring_segment, 0};
    warn_if_audio_file(machine, ring, file, name);
    machine.memory().fill(ring.linear(), ring_size_bytes, 0);

    drivers::PlaybackDriver driver(machine);
    if (driver.play_install() == drivers::clock_result::processor_too_old) {
        dos.close(file);
        dos.free(*ring_segment);
        dos.print(processor_message);
        return 1;
    }
    const int status = play(machine, driver, ring, file, name);

    driver.play_remove();
    dos.close(file);
    dos.free(*ring_segment);
    return status;
}

}  // namespace tools
