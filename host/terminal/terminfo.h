// What the terminfo database says of a terminal type, read straight from its compiled entry
// (the legacy and the 32-bit format), as far as the console needs it: cursor addressing.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace host::terminal {

// Whether a compiled terminfo entry has the cursor addressing capability (cup); nothing when
// the bytes are no terminfo entry.
std::optional<bool> entry_has_cursor_addressing(std::span<const unsigned char> entry);

// The folders searched for entries, in the order of the terminfo library: $TERMINFO,
// ~/.terminfo, $TERMINFO_DIRS (an empty element meaning the system folders), then the system
// folders.
std::vector<std::string> terminfo_folders();

// Whether terminal type `term` has cursor addressing, from the first entry found for it in
// `folders`; nothing when no folder has an entry.
std::optional<bool> term_has_cursor_addressing(std::string_view term,
                                               const std::vector<std::string>& folders);

}  // namespace host::terminal
