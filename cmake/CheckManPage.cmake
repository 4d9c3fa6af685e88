# Fills in one manual page, checks it with groff and writes it gzip-compressed:
#   cmake -DPAGE=src -DOUT=dst.gz -DVERSION=x -DDOCDIR=dir [-DGROFF=groff] [-DGZIP=gzip] -P CheckManPage.cmake
# Any warning groff gives about the page stops the build.
cmake_minimum_required(VERSION 3.22)
file(READ "${PAGE}" text)
string(REPLACE "@VERSION@" "${VERSION}" text "${text}")
string(REPLACE "@DOCDIR@" "${DOCDIR}" text "${text}")
get_filename_component(name "${PAGE}" NAME)
string(REGEX REPLACE "\\.gz$" "" plain "${OUT}")
file(WRITE "${plain}" "${text}")
if(GROFF)
  # -ww: every warning (-wall leaves out undefined macros and registers).
  execute_process(COMMAND "${GROFF}" -z -ww -man -Tutf8 "${plain}"
                  RESULT_VARIABLE rc ERROR_VARIABLE warnings OUTPUT_QUIET)
  if(NOT rc EQUAL 0 OR NOT warnings STREQUAL "")
    file(REMOVE "${plain}")
    message(FATAL_ERROR "manual page ${name}:\n${warnings}")
  endif()
endif()
execute_process(COMMAND "${GZIP}" -9nf "${plain}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${plain}")
endif()
