# Installation (GNUInstallDirs) and the Debian package (CPack).
#   cmake --install build --prefix /usr/local     programs, manual pages, docs, the demo disk
#   bash scripts/package.sh                       build/package/tolvar_<version>_<arch>.deb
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
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR} FILES_MATCHING PATTERN "*.md")
if(TARGET tol_demo_disk)
  install(FILES ${PROJECT_BINARY_DIR}/examples/demo.trd DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
endif()

# The Debian package. Its dependencies come from dpkg-shlibdeps (package dpkg-dev) when it
# is there, else from the list of libraries the programs link today.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tolvar)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "tolvar suite")
set(CPACK_PACKAGE_CONTACT "tolvar suite maintainers <tolvar@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "DOS-era TR-DOS disk tools and a CP/M-80 runner for Linux")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Programs on an emulated PC whose floppy disks are image files:\n tolvar (two-panel file manager for TR-DOS disks), tolfmt (formats TR-DOS disks),\n trtest (menu tool over the disk library), toldisk (scriptable disk tool),\n tolvwrap (wraps a PC file into a TR-DOS archive file) and vandor (runs CP/M-80\n programs).")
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
