// Reading the machine's settings from the environment.
#include "host/settings/settings.h"

#include <charconv>
#include <cstdlib>

#include "host/settings/quoted_value.h"
#include "pcsim/dos.h"

namespace host {

namespace {

// Only the exact words match, so "80286" or "286 " is refused. On false, `processor` keeps the
// value it had.
bool read_processor(const std::string& value, pcsim::ProcessorClass& processor) {
    if (value == "286") {
        processor = pcsim::ProcessorClass::i80286;
    } else if (value == "8086") {
        processor = pcsim::ProcessorClass::i8086;
    } else {
        return false;
    }
    return true;
}

bool read_free_kb(const std::string& value, unsigned& free_kb) {
    unsigned kb = 0;
    const char* end = value.data() + value.size();
    // For an unsigned target, from_chars accepts no sign, leading blank or 0x prefix, and reports
    // a number too large for it as a failure. "512k" does parse, as 512, but `stop` is then at the
    // "k" and not at `end`, so the value is refused.
    const auto [stop, failure] = std::from_chars(value.data(), end, kb);
    if (failure != std::errc{} || stop != end || value.empty() || kb > pcsim::Dos::max_free_kb)
        return false;
    // Stored only after every check has passed, so a refused value never reaches the caller's
    // settings.
    free_kb = kb;
    return true;
}

}  // namespace

Environment process_environment() {
    return [](std::string_view name) -> std::optional<std::string> {
        // The view need not end in a null character, which getenv requires, so the name is copied
        // into a string first.
        const char* value = std::getenv(std::string(name).c_str());
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    };
}

base::Expected<Settings> read_settings(const Environment& environment) {
    // A variable set to nothing means its default, as an unset one does (`VAR= program` is the
    // usual way to clear a setting for one run).
    const auto setting = [&](std::string_view name) -> std::optional<std::string> {
        auto value = environment(name);
        if (value && value->empty()) return std::nullopt;
        return value;
    };
    Settings settings;
    if (auto speaker = setting("PCSIM_SPEAKER")) settings.speaker = *speaker;
    for (std::size_t port = 0; port < settings.com_ports.size(); ++port) {
        const std::string name = "PCSIM_COM" + std::to_string(port + 1);
        if (auto value = setting(name)) settings.com_ports[port] = *value;
    }
    if (auto cpu = setting("PCSIM_CPU"); cpu && !read_processor(*cpu, settings.processor))
        return base::failure("PCSIM_CPU must be 286 or 8086, not " + quote_value(*cpu));
    if (auto kb = setting("PCSIM_FREE_KB"); kb && !read_free_kb(*kb, settings.free_kb)) {
        return base::failure("PCSIM_FREE_KB must be a number of KB from 0 to " +
                             std::to_string(pcsim::Dos::max_free_kb) + ", not " + quote_value(*kb));
    }
    return settings;
}

}  // namespace host
