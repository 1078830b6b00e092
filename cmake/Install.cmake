# Where `cmake --install` and the package put the kit: the programs into bin, their manual
# pages (compressed, as Debian ships them) into share/man/man1, the sample clips into
# share/kestrune/samples, the README, the licence (as Debian's copyright file) and the changelog
# into share/doc/kestrune. Tests and benchmarks stay in the build tree. Nothing installed refers to the source or build folder,
# so an installed tree runs wherever it is put.
include(GNUInstallDirs)

set(KIT_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/kestrune)
set(KIT_SAMPLES_DIR ${CMAKE_INSTALL_DATADIR}/kestrune/samples)

install(TARGETS kestrune clipplay rawtodb cliprec RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
set(KIT_INSTALLED_PROGRAMS kestrune clipplay rawtodb cliprec)
# Programs that not every checkout has yet.
foreach(program IN ITEMS hotclip clipconv)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    list(APPEND KIT_INSTALLED_PROGRAMS ${program})
  endif()
endforeach()

# The compiler's version notes (the .comment section, from the C runtime's start-up files as
# well as the kit's own objects) are no use to an installed program: Debian removes them too.
foreach(program IN LISTS KIT_INSTALLED_PROGRAMS)
  install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\"
    COMMAND_ERROR_IS_FATAL ANY)")
endforeach()

# The manual page of every installed program, compressed without a time stamp so that two
# builds of the same source give the same package.
set(man_build_dir ${PROJECT_BINARY_DIR}/man)
set(compressed_man_pages)
foreach(program IN LISTS KIT_INSTALLED_PROGRAMS)
  set(page ${PROJECT_SOURCE_DIR}/man/${program}.1)
  if(NOT EXISTS ${page})
    message(FATAL_ERROR "The installed program ${program} has no manual page man/${program}.1")
  endif()
  set(compressed ${man_build_dir}/${program}.1.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E copy ${page} ${man_build_dir}/${program}.1
    COMMAND ${GZIP_PROGRAM} -9 -n -f ${man_build_dir}/${program}.1
    DEPENDS ${page}
    COMMENT "Compressing the manual page of ${program}"
    VERBATIM)
  list(APPEND compressed_man_pages ${compressed})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${compressed_man_pages})
install(FILES ${compressed_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/samples/ DESTINATION ${KIT_SAMPLES_DIR}
  FILES_MATCHING PATTERN "*.raw")

# The licence once as it stands and once in Debian's machine-readable form, which is where a
# Debian user looks for it (/usr/share/doc/PACKAGE/copyright).
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence_text)
string(REGEX REPLACE "^MIT License\n\n(Copyright[^\n]*)\n\n" "" licence_terms "${licence_text}")
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" copyright_line "${licence_text}")
set(copyright_holders ${CMAKE_MATCH_1})
string(REGEX REPLACE "\n\n" "\n.\n" licence_terms "${licence_terms}")
string(REGEX REPLACE "\n$" "" licence_terms "${licence_terms}")
string(REPLACE "\n" "\n " licence_terms "${licence_terms}")
file(WRITE ${PROJECT_BINARY_DIR}/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: kestrune\n"
  "\n"
  "Files: *\n"
  "Copyright: ${copyright_holders}\n"
  "License: Expat\n"
  " ${licence_terms}\n")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
# The licence's text is in the copyright file: Debian ships no second copy of it.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_BINARY_DIR}/copyright
  DESTINATION ${KIT_DOC_DIR})

# The changelog, in Debian's form and compressed as the package keeps it: its newest entry is
# the project's version, which the configuration checks so that the two cannot drift apart.
set(changelog ${CMAKE_CURRENT_LIST_DIR}/changelog)
file(STRINGS ${changelog} changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^kestrune \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "cmake/changelog begins with \"${changelog_top}\", not version ${PROJECT_VERSION}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog})
set(compressed_changelog ${PROJECT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${compressed_changelog}
  COMMAND ${GZIP_PROGRAM} -9 -n -c ${changelog} > ${compressed_changelog}
  DEPENDS ${changelog}
  COMMENT "Compressing the changelog"
  VERBATIM)
add_custom_target(changelog ALL DEPENDS ${compressed_changelog})
install(FILES ${compressed_changelog} DESTINATION ${KIT_DOC_DIR})

include(${CMAKE_CURRENT_LIST_DIR}/Package.cmake)
