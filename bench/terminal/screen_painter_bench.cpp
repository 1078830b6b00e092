// What drawing the editor's screen costs: a full paint (start-up, resize), one position
// counter moving on (what a running transport redraws many times a second), and the key
// decoder. The bytes sent per paint are reported as counters.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "host/terminal/key_decoder.h"
#include "host/terminal/screen_painter.h"

namespace {

using host::terminal::ColourMode;
using host::terminal::KeyDecoder;
using host::terminal::KeyEvent;
using host::terminal::ScreenImage;
using host::terminal::ScreenPainter;
using pcsim::Video;

void put(Video::Cells& cells, int row, int column, std::string_view text, std::uint8_t attribute) {
    for (const char c : text) {
        const auto index = static_cast<std::size_t>((row * Video::columns + column++) * 2);
        cells[index] = static_cast<std::uint8_t>(c);
        cells[index + 1] = attribute;
    }
}

void put_repeated(Video::Cells& cells, int row, int column, char c, int count,
                  std::uint8_t attribute) {
    for (int i = 0; i < count; ++i) put(cells, row, column + i, std::string_view(&c, 1), attribute);
}

// A screen laid out like the editor's: title, headings, frames, the counters, the
// instructions panel in its own colours.
Video::Cells editor_like_screen() {
    Video::Cells cells{};
    for (int row = 0; row < Video::rows; ++row) put_repeated(cells, row, 0, ' ', 80, 0x07);
    put(cells, 0, 0, "Kestrune  \x04  Version 1.0", 0x06);
    put_repeated(cells, 1, 0, '\xC4', 80, 0x06);
    put(cells, 2, 0, "                 Buffer Information                   ", 0x30);
    for (const int left : {0, 20, 40}) {
        put(cells, 4, left, "\xDA", 0x03);
        put_repeated(cells, 4, left + 1, '\xC4', 12, 0x03);
        put(cells, 4, left + 13, "\xBF", 0x03);
        put(cells, 5, left, "\xB3", 0x03);
        put(cells, 5, left + 2, "0000000000", 0x07);
        put(cells, 5, left + 13, "\xB3", 0x03);
        put(cells, 6, left, "\xC0", 0x03);
        put_repeated(cells, 6, left + 1, '\xC4', 12, 0x03);
        put(cells, 6, left + 13, "\xD9", 0x03);
    }
    put(cells, 4, 64, "Stopped  ", 0x0F);
    put(cells, 8, 40, "    ---\x10 Operating Instructions \x11---    ", 0x71);
    for (int row = 10; row < 24; ++row) {
        put(cells, row, 41, "<F1> = Information screen             ", 0x17);
    }
    return cells;
}

// The argument is the terminal's rows: 25 cell for cell, 24 with a blank row left out.
void BM_FullScreenPaint(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    const Video::Cells cells = editor_like_screen();
    ScreenPainter painter;
    std::string out;
    for (auto _ : state) {
        painter.invalidate();
        out.clear();
        painter.paint({cells, 24, 0, ColourMode::colour, rows}, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes_per_paint"] = static_cast<double>(out.size());
}
BENCHMARK(BM_FullScreenPaint)->Arg(25)->Arg(24);

void BM_CounterUpdate(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    Video::Cells cells = editor_like_screen();
    ScreenPainter painter;
    std::string out;
    painter.paint({cells, 24, 0, ColourMode::colour, rows}, out);
    long position = 0;
    std::size_t bytes = 0;
    std::size_t paints = 0;
    for (auto _ : state) {
        // A playing transport moves on by about 550 bytes between refreshes at 60 a second.
        position = (position + 552) % 524'288;
        char counter[24];
        std::snprintf(counter, sizeof counter, "%10.10ld", position);
        put(cells, 5, 2, counter, 0x07);
        out.clear();
        painter.paint({cells, 24, 0, ColourMode::colour, rows}, out);
        benchmark::DoNotOptimize(out.data());
        bytes += out.size();
        ++paints;
    }
    state.counters["bytes_per_update"] =
        paints == 0 ? 0.0 : static_cast<double>(bytes) / static_cast<double>(paints);
}
BENCHMARK(BM_CounterUpdate)->Arg(25)->Arg(24);

void BM_DecodeKeys(benchmark::State& state) {
    const std::string_view typed =
        "a\x1b[1;5D\x1bOP\x1b[6~\x1b"
        "5\x1b[1;3R\r \x1b[97;2u\x1b[[A";
    KeyDecoder decoder;
    std::vector<KeyEvent> events;
    for (auto _ : state) {
        events.clear();
        decoder.feed({reinterpret_cast<const std::uint8_t*>(typed.data()), typed.size()}, events);
        benchmark::DoNotOptimize(events.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * typed.size()));
}
BENCHMARK(BM_DecodeKeys);

}  // namespace

BENCHMARK_MAIN();
