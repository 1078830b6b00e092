// The file commands: load or create, change the file name, save, copy the marked section,
// paste a file, erase the marked section and truncate.
#include <algorithm>
#include <array>
#include <span>
#include <string_view>

#include "editor/aligned_pieces.h"
#include "editor/editor.h"
#include "host/sound/audio_signature.h"

namespace editor {

namespace {

struct Title {
    std::string_view text;
    // Centred on the name window's 78-column top line.
    constexpr std::uint16_t column() const {
        return static_cast<std::uint16_t>((78 - text.size()) / 2);
    }
};
constexpr Title load_title{"Load or Create File"};
constexpr Title rename_title{"Change Current File Name"};
constexpr Title copy_title{"Copy Marked Section to File"};
constexpr Title paste_title{"Paste File at `Begin' Marker"};

constexpr std::string_view loading = "Loading...";
constexpr std::string_view saving = "Saving...";
constexpr std::string_view erasing = "Erasing marked section...";
constexpr std::string_view mixture_question =
    "A load failed part-way: the buffer mixes two files. Save anyway? (y/n)";
// Asked before the buffer is written over a file it holds only the first part of, which
// would cut the file to the buffer's size.
constexpr std::string_view part_over_whole_question =
    "The buffer holds only part of this file. Replace the whole file? (y/n)";
// Asked before a load replaces changes that were not saved, as leaving asks.
constexpr std::string_view load_over_changes_question = "Buffer modified. Load anyway? (y/n)";
constexpr std::string_view folder_message = "That name is a folder, not a file.";
// A paste may reach past the end of the data, which it does not move (the end moves only with
// a recording or Ctrl-End): played by Tab, such a part is not saved unless the end is moved.
constexpr std::string_view paste_past_end_message =
    "The paste ends past End of File; Ctrl-End at its last byte keeps it.";

using file_text::box_text_limit;
static_assert(part_over_whole_question.size() <= box_text_limit);
static_assert(host::audio_file_message.size() <= box_text_limit);
static_assert(paste_past_end_message.size() <= box_text_limit);

// The erase box stays up at least this long, so the user sees that something happened.
constexpr std::uint32_t erase_box_ms = 1000;

// As long as the longest name, so that it blanks the whole file-name field.
constexpr std::array<char, file_name_bytes - 1> name_blanks = [] {
    std::array<char, file_name_bytes - 1> blanks{};
    blanks.fill(' ');
    return blanks;
}();

NameEntry ask(FileTransfer& files, const Title& title) {
    return files.ask_file_name(title.text, title.column());
}

}  // namespace

void Editor::write_file_name() {
    windows_.set_attr(attr::normal);
    const std::uint16_t width = screen_.vp_file_name();
    windows_.put_field({0, 0, width}, std::string_view(name_blanks.data(), name_blanks.size()));
    windows_.put_field({0, 0, width}, state_.file_name.data());
}

bool Editor::names_a_folder(const std::string& name) {
    const pcsim::DosResult attributes = machine_.dos().attributes(name);
    return attributes.ok() && (attributes.value & pcsim::file_attribute::directory) != 0;
}

bool Editor::is_partly_loaded_file(const std::string& name) {
    return !state_.partly_loaded_file.empty() &&
           machine_.dos().true_name(name) == state_.partly_loaded_file;
}

bool Editor::may_write_buffer_over(const std::string& name) {
    return !is_partly_loaded_file(name) || windows_.ask_yes_no(part_over_whole_question, main_key_);
}

void Editor::tell_if_audio_file(std::int32_t offset, std::int32_t length) {
    std::array<std::uint8_t, host::audio_signature_bytes> head{};
    const auto count = std::min<std::size_t>(head.size(), static_cast<std::size_t>(length));
    machine_.memory().copy_out(state_.buffer.linear() + static_cast<std::uint32_t>(offset),
                               std::span(head.data(), count));
    if (host::looks_like_audio_file(std::span(head.data(), count)))
        windows_.message_box(host::audio_file_message);
}

void Editor::keep_failed_load_in_view() {
    // The buffer now holds the start of the file over the old data, which is no file's any
    // more: leaving asks, a save asks first, and the counter shows the end of data that came
    // with the bytes read.
    state_.modified = 1;
    state_.load_failed_part_way = 1;
    windows_.set_attr(attr::normal);
    screen_.write_end_of_data();
}

void Editor::load_file() {
    const NameEntry entry = ask(files_, load_title);
    if (entry.ended_with_esc() || entry.empty()) return;
    load_named_file(entry.text);
}

void Editor::load_named_file(const std::array<char, file_name_bytes>& name) {
    // A folder would take the road of a missing file and be offered to be created.
    if (names_a_folder(name.data())) {
        windows_.message_box(folder_message);
        return;
    }
    if (state_.modified != 0 && !windows_.ask_yes_no(load_over_changes_question, main_key_)) return;
    transport_.transport_stop();
    const std::array<char, file_name_bytes> previous_name = state_.file_name;
    state_.file_name = name;
    windows_.progress_box(loading);
    const LoadResult result = files_.load_file(name.data(), 0, state_.end_of_data);
    windows_.pop_window();
    if (result != LoadResult::loaded) {
        state_.file_name = previous_name;
        if (result == LoadResult::read_failed) keep_failed_load_in_view();
        return;
    }
    state_.position = 0;
    write_file_name();
    screen_.write_position();
    screen_.write_end_of_data();
    state_.modified = 0;
    state_.load_failed_part_way = 0;
    state_.partly_loaded_file =
        files_.loaded_first_part_only() ? machine_.dos().true_name(name.data()) : std::string();
    tell_if_audio_file(0, state_.end_of_data);
}

void Editor::change_file_name() {
    const NameEntry entry = ask(files_, rename_title);
    if (entry.ended_with_esc() || entry.empty()) return;
    state_.file_name = entry.text;
    write_file_name();
}

void Editor::save_data() {
    if (state_.load_failed_part_way != 0 && !windows_.ask_yes_no(mixture_question, main_key_))
        return;
    if (!may_write_buffer_over(state_.file_name.data())) return;
    windows_.progress_box(saving);
    if (files_.save_region(state_.file_name.data(), 0, state_.end_of_data) == SaveResult::saved) {
        state_.modified = 0;
        state_.load_failed_part_way = 0;
        state_.partly_loaded_file.clear();
    }
    windows_.pop_window();
}

void Editor::copy_section() {
    const std::int32_t begin = state_.markers[state_.begin_marker].offset;
    const std::int32_t end = state_.markers[state_.end_marker].offset;
    if (begin >= end) {
        windows_.message_box(marker_order_message);
        return;
    }
    const NameEntry entry = ask(files_, copy_title);
    if (entry.ended_with_esc()) return;
    const bool over_partly_loaded_file = is_partly_loaded_file(entry.name());
    if (!may_write_buffer_over(entry.name())) return;
    windows_.progress_box(saving);
    // That file holds the section now, no longer what the buffer was loaded from.
    if (files_.save_region(entry.name(), begin, end) == SaveResult::saved &&
        over_partly_loaded_file)
        state_.partly_loaded_file.clear();
    windows_.pop_window();
}

void Editor::paste_file() {
    const NameEntry entry = ask(files_, paste_title);
    if (entry.ended_with_esc()) return;
    if (names_a_folder(entry.name())) {
        windows_.message_box(folder_message);
        return;
    }
    windows_.progress_box(loading);
    std::int32_t length = 0;
    const std::int32_t begin = state_.markers[state_.begin_marker].offset;
    const LoadResult result = files_.load_file(entry.name(), begin, length);
    windows_.pop_window();
    // A paste that failed part-way leaves the markers and `modified` as they were, but the
    // buffer holds part of the file: a save asks first.
    if (result == LoadResult::read_failed) state_.load_failed_part_way = 1;
    if (result != LoadResult::loaded) return;
    state_.markers[state_.end_marker].offset = begin + length;
    windows_.set_attr(attr::normal);
    screen_.write_marker_offset(state_.end_marker);
    state_.modified = 1;
    // An audio file is the graver news: it is said first.
    tell_if_audio_file(begin, length);
    if (begin + length > state_.end_of_data) windows_.message_box(paste_past_end_message);
}

void Editor::erase_section() {
    const std::int32_t begin = state_.markers[state_.begin_marker].offset;
    const std::int32_t count = state_.markers[state_.end_marker].offset - begin;
    if (count <= 0) return;
    windows_.progress_box(erasing);
    const std::uint32_t buffer_start = state_.buffer.linear();
    for_each_piece(begin, count, [&](Piece piece) {
        machine_.memory().fill(buffer_start + static_cast<std::uint32_t>(piece.start),
                               static_cast<std::uint32_t>(piece.count), 0);
        return true;
    });
    state_.modified = 1;
    api_.DosSleep(erase_box_ms);
    windows_.pop_window();
}

void Editor::truncate_data() {
    transport_.transport_stop();
    state_.end_of_data = state_.position + 1;
    windows_.set_attr(attr::normal);
    screen_.write_end_of_data();
}

}  // namespace editor
