# One warning set for every target of the kit.
add_library(kit_warnings INTERFACE)
target_compile_options(kit_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
  -Wcast-align -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough
  $<$<BOOL:${KIT_WERROR}>:-Werror>)
