# The release build hardened as Debian builds its own packages: checked string and memory
# functions (_FORTIFY_SOURCE), a canary in every function with an array on its stack,
# position-independent executables, and relocations made read-only once loaded, all resolved at
# start (RELRO and BIND_NOW). The debug and sanitizer builds stay as they are: fortifying
# needs the optimiser, and the sanitizers check more than it does.
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

set(kit_hardened "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
# Undefined first: a compiler that sets a level of its own would otherwise warn of the
# redefinition. Fortifying marks many C library calls (system, write, ...) as results not to
# ignore, which only these builds would then warn of: the debug build, where the same calls
# carry no such mark, is the one that holds the warnings, [[nodiscard]] included.
add_compile_options(
  "$<${kit_hardened}:-U_FORTIFY_SOURCE>"
  "$<${kit_hardened}:-D_FORTIFY_SOURCE=2>"
  "$<${kit_hardened}:-fstack-protector-strong>"
  "$<${kit_hardened}:-Wno-unused-result>")
add_link_options("$<${kit_hardened}:LINKER:-z,relro,-z,now>")
