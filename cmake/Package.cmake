# The Debian package of the kit, built by CPack from the install rules: the `package` target
# (cmake --build FOLDER --target package) gives FOLDER/packages/kestrune_VERSION_ARCH.deb, its
# dependencies computed from the shared libraries the programs link (dpkg-shlibdeps).
set(KIT_PACKAGE_MAINTAINER "Kestrune kit authors <maintainers@kestrune.invalid>"
  CACHE STRING "The Maintainer field of the Debian package: name <address>")

set(program_summary_kestrune "kestrune, a full-screen editor that treats a voice file like a tape")
set(program_summary_clipplay "clipplay, which plays a voice file straight from disk")
set(program_summary_cliprec "cliprec, which records one from a digitizer on a serial port")
set(program_summary_rawtodb "rawtodb, which turns any file into assembler DB lines")
set(program_summary_hotclip "hotclip, which plays a built-in clip on the left Shift key")
set(program_summary_clipconv "clipconv, which converts between voice files and audio files")
# The description's lines stay within 80 columns, as Debian's tools show them: one program to
# a line.
set(program_summaries)
foreach(program IN LISTS KIT_INSTALLED_PROGRAMS)
  list(APPEND program_summaries " * ${program_summary_${program}}")
endforeach()
list(JOIN program_summaries "\n" program_summaries)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrune)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the Kestrune kit authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "kit for 1-bit digitized voice")
set(CPACK_PACKAGE_DESCRIPTION
  "The Kestrune kit works with voice held as raw 1-bit samples, eight to a
byte, at 16,571.97 samples a second. Its programs were written for a PC
under DOS and run here over the kit's own model of that PC, with this
computer's sound output, microphone, serial ports and terminal standing in
for its hardware.

The programs:
${program_summaries}

Each program has its manual page.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KIT_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
# Only binary packages: a source archive would be made from the working tree, build folders
# and all.
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
