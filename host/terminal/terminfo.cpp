// Reading compiled terminfo entries: a header of six little-endian 16-bit numbers, the names,
// the booleans, the numbers (16 or 32 bits wide), the string offsets and the string table.
#include "host/terminal/terminfo.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace host::terminal {
namespace {

// Answers whether a terminal can place its cursor, by finding the terminal's compiled entry on
// disk and checking one string capability in it. The folder list sets the search order; each
// candidate file is read whole into memory, then its header sizes are used to walk to the offset
// of cup. Three results stay distinct throughout: true, false, and no value when no usable entry
// was found.
constexpr int legacy_magic = 0432;
constexpr int wide_numbers_magic = 01036;
constexpr std::size_t header_bytes = 12;
// The position of cup among the standard string capabilities.
constexpr std::size_t cursor_address_index = 10;
// Entries are small; anything much larger is not one.
constexpr std::size_t max_entry_bytes = 1 << 16;

// Reads a signed value, low byte first: FF FF gives 65535 - 65536 = -1. The span is not
// bounds-checked, so the caller must make sure that offset + 1 lies inside it.
int number_at(std::span<const unsigned char> bytes, std::size_t offset) {
    const int value = bytes[offset] | (bytes[offset + 1] << 8);
    return value >= 0x8000 ? value - 0x10000 : value;
}

std::optional<std::vector<unsigned char>> read_entry(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<unsigned char> bytes;
    bytes.reserve(4096);
    for (std::istreambuf_iterator<char> it(in), end; it != end; ++it) {
        // Tested before each push, so a file of exactly 65536 bytes is still accepted and one more
        // byte rejects it.
        if (bytes.size() == max_entry_bytes) return std::nullopt;
        bytes.push_back(static_cast<unsigned char>(*it));
    }
    return bytes;
}

}  // namespace

std::optional<bool> entry_has_cursor_addressing(std::span<const unsigned char> entry) {
    if (entry.size() < header_bytes) return std::nullopt;
    const int magic = number_at(entry, 0);
    if (magic != legacy_magic && magic != wide_numbers_magic) return std::nullopt;
    const int names_size = number_at(entry, 2);
    const int boolean_count = number_at(entry, 4);
    const int number_count = number_at(entry, 6);
    const int string_count = number_at(entry, 8);
    const int table_size = number_at(entry, 10);
    if (names_size < 0 || boolean_count < 0 || number_count < 0 || string_count < 0 ||
        table_size < 0) {
        return std::nullopt;
    }
    // With 20 bytes of names and 37 booleans this is 12 + 57 = 69, which the padding below raises
    // to 70.
    std::size_t offset = header_bytes + static_cast<std::size_t>(names_size + boolean_count);
    // The numbers start on an even byte.
    offset += offset % 2;
    const std::size_t number_bytes = magic == legacy_magic ? 2 : 4;
    offset += static_cast<std::size_t>(number_count) * number_bytes;
    const std::size_t strings_end = offset + static_cast<std::size_t>(string_count) * 2;
    // This also keeps the read of cup's offset in bounds. Bytes beyond the string table are
    // tolerated.
    if (strings_end + static_cast<std::size_t>(table_size) > entry.size()) return std::nullopt;
    // Trailing capabilities may be left out: an entry with 10 strings ends at index 9, so it is
    // valid but has no cup.
    if (static_cast<std::size_t>(string_count) <= cursor_address_index) return false;
    const int cup = number_at(entry, offset + cursor_address_index * 2);
    // -1 absent, -2 cancelled.
    return cup >= 0 && cup < table_size;
}

std::vector<std::string> terminfo_folders() {
    const std::vector<std::string> system = {"/etc/terminfo", "/lib/terminfo",
                                             "/usr/share/terminfo"};
    std::vector<std::string> folders;
    if (const char* own = std::getenv("TERMINFO"); own != nullptr && own[0] != '\0') {
        folders.emplace_back(own);
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        folders.push_back(std::string(home) + "/.terminfo");
    }
    if (const char* list = std::getenv("TERMINFO_DIRS"); list != nullptr) {
        std::string_view rest = list;
        for (;;) {
            const std::size_t colon = rest.find(':');
            // An empty item stands for the system folders: "/a::/b" gives /a, the three system
            // folders, then /b.
            const std::string_view folder = rest.substr(0, colon);
            if (folder.empty()) {
                folders.insert(folders.end(), system.begin(), system.end());
            } else {
                folders.emplace_back(folder);
            }
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    folders.insert(folders.end(), system.begin(), system.end());
    return folders;
}

std::optional<bool> term_has_cursor_addressing(std::string_view term,
                                               const std::vector<std::string>& folders) {
    // A name with a slash would lead out of the database.
    if (term.empty() || term.find('/') != std::string_view::npos) return std::nullopt;
    char hex_first[3] = {};
    // The cast keeps a byte of 0x80 or above from turning negative and printing as more than two
    // digits; 'x' gives "78".
    std::snprintf(hex_first, sizeof hex_first, "%02x", static_cast<unsigned char>(term[0]));
    for (const std::string& folder : folders) {
        // Entries are filed under their first letter, or its number in hex on some systems.
        for (const std::string& first : {std::string(1, term[0]), std::string(hex_first)}) {
            const auto entry = read_entry(folder + "/" + first + "/" + std::string(term));
            if (!entry) continue;
            // Tests whether there is an answer, not whether it is true: a valid entry without cup
            // ends the search with false, while a malformed one lets it go on.
            if (const auto answer = entry_has_cursor_addressing(*entry)) return answer;
        }
    }
    return std::nullopt;
}

}  // namespace host::terminal
