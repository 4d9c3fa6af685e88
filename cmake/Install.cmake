# Installation (GNUInstallDirs) and the Debian package (CPack).
#   cmake --install build --prefix /usr/local     programs, manual pages, docs, the demo disk
#   bash scripts/package.sh                       build-package/package/tolvar_<version>_<arch>.deb
# TOL_PROGRAMS (top-level CMakeLists.txt) names the programs; each one has man/<name>.1.

# Manual pages: man/<name>.<section>, filled in, checked with groff and compressed at build
# time into <build>/man/.
find_program(TOL_GROFF groff)
find_program(TOL_GZIP gzip REQUIRED)
if(NOT TOL_GROFF)
  message(STATUS "groff not found: manual pages are installed unchecked")
endif()
set(_tol_pages "")
foreach(_p ${TOL_PROGRAMS})
  list(APPEND _tol_pages ${_p}.1)
endforeach()
list(APPEND _tol_pages tolvar-config.7)
set(_tol_page_outputs "")
foreach(_page ${_tol_pages})
  set(_src ${PROJECT_SOURCE_DIR}/man/${_page})
  set(_out ${PROJECT_BINARY_DIR}/man/${_page}.gz)
  add_custom_command(OUTPUT ${_out}
    COMMAND ${CMAKE_COMMAND} -DPAGE=${_src} -DOUT=${_out} -DVERSION=${PROJECT_VERSION}
            -DDOCDIR=${CMAKE_INSTALL_FULL_DOCDIR} -DGROFF=${TOL_GROFF} -DGZIP=${TOL_GZIP}
            -P ${PROJECT_SOURCE_DIR}/cmake/CheckManPage.cmake
    DEPENDS ${_src} ${PROJECT_SOURCE_DIR}/cmake/CheckManPage.cmake
    COMMENT "Checking manual page ${_page}")
  list(APPEND _tol_page_outputs ${_out})
  string(REGEX REPLACE ".*\\.([0-9])$" "\\1" _section ${_page})
  install(FILES ${_out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${_section})
endforeach()
add_custom_target(tol_man_pages ALL DEPENDS ${_tol_page_outputs})

install(TARGETS ${TOL_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Shell completion for toldisk, where bash-completion looks for it.
install(FILES ${PROJECT_SOURCE_DIR}/contrib/bash-completion/toldisk
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
# The Midnight Commander helper goes where mc looks for its external file systems: mc
# reads $(libexecdir)/mc/extfs.d, which Debian's mc has as /usr/lib/mc/extfs.d (and
# ~/.local/share/mc/extfs.d per user). The extension lines that open images with it
# go with the docs.
set(TOL_MC_EXTFS_DIR lib/mc/extfs.d CACHE PATH "Midnight Commander's extfs.d directory (relative to the prefix)")
install(PROGRAMS ${PROJECT_SOURCE_DIR}/contrib/mc/utrdos DESTINATION ${TOL_MC_EXTFS_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/contrib/mc/mc.ext.ini DESTINATION ${CMAKE_INSTALL_DOCDIR}/mc)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR} FILES_MATCHING PATTERN "*.md")
# The licence as the Debian copyright file (machine-readable format 1.0) and the
# changelog, gzipped without name or time stamp as Debian policy asks; both go with the
# docs.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE _tol_licence_lines)
list(GET _tol_licence_lines 0 _tol_copyright_line)
string(REGEX REPLACE "^Copyright \\(c\\) " "" _tol_copyright_holders "${_tol_copyright_line}")
file(READ ${PROJECT_SOURCE_DIR}/LICENSE _tol_licence)
string(REGEX REPLACE "^[^\n]*\n\n" "" _tol_licence "${_tol_licence}")  # the copyright line
string(REGEX REPLACE "\n+$" "" _tol_licence "${_tol_licence}")
string(REPLACE "\n\n" "\n.\n" _tol_licence "${_tol_licence}")
string(REPLACE "\n" "\n " _tol_licence "${_tol_licence}")
file(WRITE ${PROJECT_BINARY_DIR}/doc/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: tolvar\n"
  "\n"
  "Files: *\n"
  "Copyright: ${_tol_copyright_holders}\n"
  "License: Expat\n"
  " ${_tol_licence}\n")
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/doc/changelog.gz
  COMMAND ${TOL_GZIP} -9 -n -c ${PROJECT_SOURCE_DIR}/cmake/package/changelog > ${PROJECT_BINARY_DIR}/doc/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/cmake/package/changelog
  COMMENT "Compressing the changelog")
add_custom_target(tol_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/doc/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/doc/copyright ${PROJECT_BINARY_DIR}/doc/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

install(FILES ${PROJECT_BINARY_DIR}/examples/demo.trd DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# The Debian package. Its dependencies come from dpkg-shlibdeps (package dpkg-dev) when it
# is there, else from the list of libraries the programs link today.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tolvar)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "tolvar suite")
set(TOL_PACKAGE_CONTACT "tolvar suite maintainers <maintainers@tolvar.invalid>" CACHE STRING
    "Maintainer of the Debian package (the top entry of cmake/package/changelog names the same)")
set(CPACK_PACKAGE_CONTACT "${TOL_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "DOS-era TR-DOS disk tools and a CP/M-80 runner for Linux")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Programs on an emulated PC whose floppy disks are image files:\n tolvar (two-panel file manager for TR-DOS disks), tolfmt (formats TR-DOS\n disks), trtest (menu tool over the disk library), toldisk (scriptable disk\n tool), tolvwrap (wraps a PC file into a TR-DOS archive file) and vandor\n (runs CP/M-80 programs). With bash completion for toldisk and a Midnight\n Commander helper that opens TR-DOS disk images as directories.")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "mc, bash-completion")
# Debian packages carry stripped programs.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
find_program(TOL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(TOL_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6, libncursesw6, libtinfo6")
endif()
include(CPack)
