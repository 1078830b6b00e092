// The settings reader: any values give settings in range or one line that names the variable;
// an empty value reads as an unset one; every value shown in a message reads back exactly.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "host/settings/quoted_value.h"
#include "host/settings/settings.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr std::string_view names[] = {"PCSIM_SPEAKER", "PCSIM_COM1", "PCSIM_COM2",   "PCSIM_COM3",
                                      "PCSIM_COM4",    "PCSIM_CPU",  "PCSIM_FREE_KB"};
constexpr std::size_t name_count = std::size(names);

using fuzz::require;
using fuzz::shows_on_one_line;

using Values = std::map<std::string, std::string, std::less<>>;

// The input as variables: each entry is a byte choosing the variable and its value, up to a
// NUL byte (which no environment value can hold).
Values values_of(std::string_view input) {
    Values values;
    while (!input.empty()) {
        const auto name = names[static_cast<unsigned char>(input[0]) % name_count];
        input.remove_prefix(1);
        const std::size_t end = std::min(input.find('\0'), input.size());
        values[std::string(name)] = std::string(input.substr(0, end));
        input.remove_prefix(std::min(end + 1, input.size()));
    }
    return values;
}

host::Environment environment_of(const Values& values) {
    return [&values](std::string_view name) -> std::optional<std::string> {
        const auto found = values.find(name);
        if (found == values.end()) return std::nullopt;
        return found->second;
    };
}

int hex_digit(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    return -1;
}

// Undoes quote_value; nothing when the text is not one of its results.
std::optional<std::string> unquote(std::string_view text) {
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::nullopt;
    text = text.substr(1, text.size() - 2);
    std::string value;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '"') return std::nullopt;
        if (text[at] != '\\') {
            value += text[at];
            continue;
        }
        if (++at == text.size()) return std::nullopt;
        switch (text[at]) {
            case '"':
            case '\\':
                value += text[at];
                break;
            case 'n':
                value += '\n';
                break;
            case 'r':
                value += '\r';
                break;
            case 't':
                value += '\t';
                break;
            case 'x': {
                if (at + 2 >= text.size()) return std::nullopt;
                const int high = hex_digit(text[at + 1]);
                const int low = hex_digit(text[at + 2]);
                if (high < 0 || low < 0) return std::nullopt;
                value += static_cast<char>(high * 16 + low);
                at += 2;
                break;
            }
            default:
                return std::nullopt;
        }
    }
    return value;
}

void check_settings(const Values& values) {
    const auto settings = host::read_settings(environment_of(values));
    if (!settings) {
        require(settings.error().starts_with("PCSIM_") && shows_on_one_line(settings.error()));
        return;
    }
    require(!settings->speaker.empty() && settings->free_kb <= 600);
    // An empty value is the same as none at all.
    Values without_empty;
    for (const auto& [name, value] : values) {
        if (!value.empty()) without_empty[name] = value;
    }
    const auto same = host::read_settings(environment_of(without_empty));
    require(same && same->speaker == settings->speaker && same->com_ports == settings->com_ports &&
            same->processor == settings->processor && same->free_kb == settings->free_kb);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const Values values = values_of(input);
    check_settings(values);
    for (const auto& [name, value] : values) {
        const std::string shown = host::quote_value(value);
        require(shows_on_one_line(shown));
        require(unquote(shown) == value);
    }
    return 0;
}
