# One warning set for every target of the kit.
# -Wnull-dereference is left out: at -O1 it flags libstdc++'s own stream code.
add_library(kit_warnings INTERFACE)
target_compile_options(kit_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
  -Wcast-align -Woverloaded-virtual -Wimplicit-fallthrough
  $<$<BOOL:${KIT_WERROR}>:-Werror>)
