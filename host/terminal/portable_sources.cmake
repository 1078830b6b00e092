# The terminal modules that need no terminal of Linux (the screen's painting and the keys'
# decoding): the native build and the web edition (web/CMakeLists.txt) both compile these.
set(HOST_TERMINAL_PORTABLE_SOURCES
  bios_keys.cpp
  cell_style.cpp
  decoded_keys.cpp
  glyph_table.cpp
  key_decoder.cpp
  key_decoder_csi.cpp
  key_decoder_ss3.cpp
  row_fit.cpp
  screen_painter.cpp)
