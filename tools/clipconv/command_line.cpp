// Reading clipconv's command line.
#include "tools/clipconv/command_line.h"

#include <array>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>

#include "host/settings/quoted_value.h"

namespace clipconv {

namespace {

// A number of the given range, written in full: "1.5", "-12", "48000".
std::optional<double> parse_number(const std::string& text, double lowest, double highest) {
    // std::from_chars ignores the locale and skips no leading blanks, so "1.5" reads the same
    // everywhere, while " 1.5" and "+1.5" are refused.
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto [stop, failure] = std::from_chars(text.data(), end, value);
    // Stopping short of the end refuses trailing text: "48k" stops at the k. The finite test is
    // needed because from_chars accepts "inf" and "nan", and a NaN would slip through both range
    // comparisons, which are false for it. Both limits are themselves allowed.
    if (text.empty() || failure != std::errc{} || stop != end || !std::isfinite(value) ||
        value < lowest || value > highest)
        return std::nullopt;
    return value;
}

// One option: its name, whether it takes a value, the directions it belongs to, what its value
// must be (for the message), and how it sets the command; false when the value is not valid.
struct Option {
    // Holds the leading dashes too, since it is compared with the whole word up to any equals
    // sign.
    const char* name;
    bool takes_value;
    Direction direction;
    // Completes the sentence "--gain needs ..."; left empty for an option without a value, where
    // no message uses it.
    const char* value_wanted;
    // Receives an empty string when the option takes no value. It may change the command even when
    // it returns false, because the parse then fails and that command is dropped.
    std::function<bool(Command&, const std::string&)> apply;
};

// About 31.7 years. At 48,000 samples a second it comes to 4.8e13 samples, well within a 64-bit
// count.
constexpr double largest_seconds = 1e9;

// Built on the first call and kept for the program's life, so pointers into it stay valid. The
// array's size must match its entries: a spare element would have a null name, which find_option
// cannot compare. A repeated option is simply applied again, so for a plain value such as --rate
// the last one wins.
const std::array<Option, 11>& options() {
    static const std::array<Option, 11> table{{
        {"--plain", false, Direction::import_audio, "",
         [](Command& c, const std::string&) {
             c.import_options.front_end.plain = true;
             return true;
         }},
        {"--gate", true, Direction::import_audio, "a level in decibels of at most 0, or off",
         [](Command& c, const std::string& value) {
             if (value == "off") {
                 // Minus infinity is a threshold that no level lies below. It has to be set by
                 // this branch, as parse_number accepts finite values only.
                 c.import_options.front_end.gate_dbfs = -std::numeric_limits<double>::infinity();
                 return true;
             }
             const auto level = parse_number(value, -200.0, 0.0);
             if (level) c.import_options.front_end.gate_dbfs = *level;
             return level.has_value();
         }},
        {"--front-end", true, Direction::import_audio,
         "the digitizers' options, such as zero=300,gate=-50 (see the README)",
         [](Command& c, const std::string& value) {
             // The settings gathered so far go in as the second argument and the result replaces
             // them all, so the order of --plain, --gate and --front-end on the command line
             // matters.
             const auto parsed = host::parse_front_end_options(value, c.import_options.front_end);
             if (parsed) c.import_options.front_end = *parsed;
             return parsed.has_value();
         }},
        {"--encoder", true, Direction::import_audio, "comparator, feedback1, feedback2 or trellis",
         [](Command& c, const std::string& value) {
             // An unknown name stores an empty value, but returning false then ends the parse, so
             // a command that comes back with no encoder means that none was asked for.
             c.import_options.encoder = encoder_named(value);
             return c.import_options.encoder.has_value();
         }},
        {"--trellis-depth", true, Direction::import_audio, "a whole number of bits from 4 to 16",
         [](Command& c, const std::string& value) {
             const auto depth =
                 parse_number(value, ShapedEncoder::shortest_depth, ShapedEncoder::longest_depth);
             // Tests the value, not the spelling: "8.0" passes as 8, while "8.5" differs from its
             // floor of 8 and is refused.
             if (!depth || *depth != std::floor(*depth)) return false;
             c.import_options.trellis_depth = static_cast<int>(*depth);
             return true;
         }},
        {"--gain", true, Direction::import_audio, "a number of decibels from -100 to 100",
         [](Command& c, const std::string& value) {
             const auto gain = parse_number(value, -100.0, 100.0);
             if (gain) c.import_options.gain_db = *gain;
             return gain.has_value();
         }},
        {"--start", true, Direction::import_audio, "a number of seconds, 0 or more",
         [](Command& c, const std::string& value) {
             const auto start = parse_number(value, 0.0, largest_seconds);
             if (start) c.import_options.start_seconds = *start;
             return start.has_value();
         }},
        {"--length", true, Direction::import_audio, "a number of seconds, 0 or more",
         [](Command& c, const std::string& value) {
             const auto length = parse_number(value, 0.0, largest_seconds);
             // A length of 0 is stored as a present value and so stays distinct from no length at
             // all, which means to the end of the file.
             if (length) c.import_options.length_seconds = *length;
             return length.has_value();
         }},
        {"--rate", true, Direction::export_audio, "a whole number of hertz from 1000 to 768000",
         [](Command& c, const std::string& value) {
             const auto rate = parse_number(value, 1'000.0, 768'000.0);
             // Whole numbers up to 768,000 fit an int, so the cast below loses nothing.
             if (!rate || *rate != std::floor(*rate)) return false;
             c.export_options.rate_hz = static_cast<int>(*rate);
             return true;
         }},
        {"--integrate", false, Direction::export_audio, "",
         [](Command& c, const std::string&) {
             c.export_options.integrate = true;
             return true;
         }},
        {"--force", false, Direction::export_audio, "",
         [](Command& c, const std::string&) {
             c.export_options.force = true;
             return true;
         }},
    }};
    return table;
}

const char* direction_name(Direction direction) {
    return direction == Direction::import_audio ? "import" : "export";
}

// Matches the full name only, without abbreviations; null when there is no such option.
const Option* find_option(const std::string& name) {
    for (const Option& option : options())
        if (name == option.name) return &option;
    return nullptr;
}

// Applies the option at args[index] (and its value), moving index past what it used.
base::Expected<void> apply_option(const std::vector<std::string>& args, std::size_t& index,
                                  Command& command) {
    const std::string& word = args[index];
    const std::size_t equals = word.find('=');
    // Splits at the first equals sign, so "--front-end=zero=300" gives the name "--front-end" and
    // the value "zero=300". Without one, `equals` is npos and substr takes the whole word.
    const std::string name = word.substr(0, equals);
    const Option* option = find_option(name);
    // An option of the other direction is refused like an unknown one: import does not accept
    // --rate.
    if (option == nullptr || option->direction != command.direction) {
        return base::failure("unknown option for " +
                             std::string(direction_name(command.direction)) + ": " + word +
                             " (see clipconv --help)");
    }
    std::string value;
    if (option->takes_value) {
        if (equals != std::string::npos) {
            // "--gain=" gives an empty value, which goes on to be refused; it does not reach for
            // the next word.
            value = word.substr(equals + 1);
        } else if (index + 1 < args.size()) {
            // The next word is taken whatever it begins with, which is what lets "--gate -50"
            // work. It also means that a "--" in this place is a value and does not end the
            // options.
            value = args[++index];
        } else {
            return base::failure(name + " needs " + option->value_wanted);
        }
    } else if (equals != std::string::npos) {
        return base::failure(name + " takes no value");
    }
    if (!option->apply(command, value))
        return base::failure(name + " needs " + option->value_wanted + ", not " +
                             host::quote_value(value));
    // Steps past the last word used: an option at 2 with its value at 3 leaves the index at 4.
    ++index;
    return {};
}

}  // namespace

base::Expected<Command> parse_command_line(const std::vector<std::string>& args) {
    if (args.size() < 2) return base::failure("say import or export (see clipconv --help)");
    Command command;
    // The command has to be the first word, because apply_option needs the direction to judge each
    // option after it.
    if (args[1] == "import") {
        command.direction = Direction::import_audio;
    } else if (args[1] == "export") {
        command.direction = Direction::export_audio;
    } else {
        return base::failure("unknown command " + host::quote_value(args[1]) +
                             ": say import or export (see clipconv --help)");
    }
    std::vector<std::string> files;
    bool options_ended = false;
    // No step in the loop header: an option may use one word or two, so each branch moves the
    // index itself.
    for (std::size_t index = 2; index < args.size();) {
        const std::string& word = args[index];
        if (!options_ended && word == "--") {
            options_ended = true;
            // A lone "-" is too short to be an option and counts as a file name, as does every
            // word after "--", even a second "--".
            ++index;
        } else if (!options_ended && word.size() > 1 && word.starts_with('-')) {
            if (auto applied = apply_option(args, index, command); !applied)
                return base::failure(std::move(applied).error());
        } else {
            files.push_back(word);
            ++index;
        }
    }
    // Counted only once all words are read, since options may stand between the files; a bad
    // option is therefore reported before a missing file.
    if (files.size() != 2) {
        return base::failure(command.direction == Direction::import_audio
                                 ? "import needs two files, AUDIO and CLIP (see clipconv --help)"
                                 : "export needs two files, CLIP and AUDIO (see clipconv --help)");
    }
    // The source comes first in both directions, so the same two fields serve import and export.
    command.input = files[0];
    command.output = files[1];
    return command;
}

}  // namespace clipconv
