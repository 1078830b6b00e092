// Helpers for the editor tests.
#include "tests/editor/editor_test_support.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <stdexcept>

#include "pcsim/program_exit.h"
#include "tests/support/scripted_console.h"

namespace editor_test {

namespace {

// The code page 437 glyphs the fixtures use, by their Unicode characters (UTF-8).
const std::map<std::string, std::uint8_t>& glyphs() {
    // Each key is the whole UTF-8 sequence of one character, the same piece that decode_row() cuts
    // from a line. A fixture that uses a new glyph needs an entry here, or loading it throws.
    static const std::map<std::string, std::uint8_t> table{
        {"\u2666", 0x04}, {"\u25BA", 0x10}, {"\u25C4", 0x11}, {"\u2191", 0x18}, {"\u2193", 0x19},
        {"\u2502", 0xB3}, {"\u2524", 0xB4}, {"\u2510", 0xBF}, {"\u2514", 0xC0}, {"\u2534", 0xC1},
        {"\u252C", 0xC2}, {"\u2500", 0xC4}, {"\u2518", 0xD9}, {"\u250C", 0xDA},
    };
    return table;
}

// One letter stands for one attribute byte, so 80 letters make a row. Case matters, and a letter
// not listed here makes load_screen_fixture() throw.
const std::map<char, std::uint8_t>& attribute_letters() {
    static const std::map<char, std::uint8_t> table{
        {'.', 0x07}, {'t', 0x06}, {'f', 0x03}, {'h', 0x30}, {'i', 0x71},
        {'l', 0x17}, {'S', 0x0F}, {'R', 0x8C}, {'P', 0x8A}, {'b', 0x70},
    };
    return table;
}

// Turns one fixture row into one byte per screen cell. ASCII is copied as it is, and a longer
// UTF-8 sequence becomes the single byte found in glyphs(). `fixture` only serves the error text.
std::string decode_row(const std::string& line, const std::string& fixture) {
    std::string cells;
    std::size_t at = 0;
    while (at < line.size()) {
        const auto byte = static_cast<unsigned char>(line[at]);
        if (byte < 0x80) {
            cells += line[at++];
            continue;
        }
        // The lead byte gives the length of the sequence: the box line U+2502 starts with E2h, so
        // three bytes are taken and one cell, B3h, comes out.
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
        const auto glyph = glyphs().find(line.substr(at, length));
        if (glyph == glyphs().end())
            throw std::runtime_error(
                fixture + ": glyph without a code page 437 byte: " + line.substr(at, length));
        cells += static_cast<char>(glyph->second);
        at += length;
    }
    return cells;
}

// The editor's machine is named as the program names it, which names its save copies.
pcsim::MachineConfig named_for_editor(pcsim::MachineConfig config) {
    config.program_name = "kestrune";
    return config;
}

std::string cell_description(char character, char attribute) {
    char text[48];
    // The casts through unsigned char keep a byte of 80h or more from being sign-extended where
    // char is signed: C9h prints as C9, not FFFFFFC9.
    std::snprintf(text, sizeof text, "char %02Xh attr %02Xh",
                  static_cast<unsigned>(static_cast<unsigned char>(character)),
                  static_cast<unsigned>(static_cast<unsigned char>(attribute)));
    return text;
}

}  // namespace

ScreenImage capture_screen(pcsim::Machine& machine) {
    ScreenImage image;
    for (int row = 0; row < pcsim::Video::rows; ++row) {
        for (int column = 0; column < pcsim::Video::columns; ++column) {
            image.characters[row] += static_cast<char>(machine.video().character(row, column));
            image.attributes[row] += static_cast<char>(machine.video().attribute(row, column));
        }
    }
    return image;
}

ScreenImage load_screen_fixture(const std::string& name) {
    const std::string path = std::string(EDITOR_TEST_DIR) + "/" + name;
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read fixture " + path);
    std::vector<std::string> rows;
    for (std::string line; std::getline(in, line);) {
        // Blank lines and legend lines are dropped before the rows are counted, so they may stand
        // anywhere in a fixture.
        if (line.empty() || line[0] == '#') continue;
        // The length test keeps a lone bar from passing as both the opening and the closing one,
        // which would make size() - 2 wrap around below.
        if (line.size() < 2 || line.front() != '|' || line.back() != '|')
            throw std::runtime_error(path + ": row not between bars: " + line);
        rows.push_back(line.substr(1, line.size() - 2));
    }
    if (rows.size() != 50) throw std::runtime_error(path + ": wants 25 + 25 rows");
    ScreenImage image;
    for (std::size_t row = 0; row < 25; ++row) {
        image.characters[row] = decode_row(rows[row], path);
        // The attribute rows follow the 25 character rows, so screen row 4 has its letters in
        // rows[29].
        for (char letter : rows[25 + row]) {
            const auto attribute = attribute_letters().find(letter);
            if (attribute == attribute_letters().end())
                throw std::runtime_error(path + ": unknown attribute letter " + letter);
            image.attributes[row] += static_cast<char>(attribute->second);
        }
        // The width is checked after decoding, so a three-byte glyph counts as one cell.
        // screen_differences() indexes 80 cells a row and relies on this.
        if (image.characters[row].size() != 80 || image.attributes[row].size() != 80)
            throw std::runtime_error(path + ": row " + std::to_string(row) +
                                     " is not 80 cells wide");
    }
    return image;
}

std::vector<std::string> screen_differences(const ScreenImage& actual, const ScreenImage& wanted,
                                            std::size_t limit) {
    std::vector<std::string> differences;
    for (std::size_t row = 0; row < 25; ++row) {
        for (std::size_t column = 0; column < 80; ++column) {
            const char c = actual.characters[row][column];
            const char a = actual.attributes[row][column];
            const char wc = wanted.characters[row][column];
            const char wa = wanted.attributes[row][column];
            if (c == wc && a == wa) continue;
            // The limit is tested only when a further difference turns up, so with a limit of 20
            // the 21st ends the search and exactly 20 are returned.
            if (differences.size() == limit) return differences;
            differences.push_back("row " + std::to_string(row) + " column " +
                                  std::to_string(column) + ": " + cell_description(c, a) +
                                  ", wanted " + cell_description(wc, wa));
        }
    }
    return differences;
}

// The machine is declared before the editor and so is built first, as the editor's constructor
// needs it. The output callback keeps `this`, so an EditorRun has to stay where it was built.
EditorRun::EditorRun(pcsim::MachineConfig config)
    : machine(named_for_editor(config)), editor(machine) {
    machine.set_console(&console);
    machine.dos().set_console_output(
        [this](std::uint16_t, std::string_view text) { standard_output += text; });
}

int EditorRun::run() {
    // start_file is read when the program starts, so a test may set it at any time between
    // construction and run().
    return pcsim::run_program(machine, [this] { return editor.run(start_file); });
}

std::string EditorRun::text_at(int row, int column, int count) {
    std::string text;
    for (int c = column; c < column + count; ++c)
        text += static_cast<char>(machine.video().character(row, c));
    return text;
}

std::uint8_t EditorRun::attr_at(int row, int column) {
    return machine.video().attribute(row, column);
}

std::vector<std::uint8_t> EditorRun::buffer_bytes(std::int32_t from, std::int32_t count) {
    const std::uint32_t base = editor.state().buffer.linear();
    std::vector<std::uint8_t> bytes;
    for (std::int32_t i = 0; i < count; ++i)
        bytes.push_back(machine.memory().read8(base + static_cast<std::uint32_t>(from + i)));
    return bytes;
}

// Both halves are needed: the handler could be back in place while the timer still runs at another
// rate, or the other way round.
bool EditorRun::timer_is_the_systems() {
    return machine.vectors().get(pcsim::Bios::timer_vector) == machine.bios().timer_handler() &&
           machine.timer().divisor() == pcsim::Pit::standard_divisor;
}

}  // namespace editor_test
