# Small helpers shared by every CMakeLists.txt of the tree.

# tol_test(NAME src... LIBS lib... [LABELS label...])
# A GoogleTest executable whose cases are registered one by one with CTest.
# Tests run with the source tree and the shared test material known to them:
#   TOL_SOURCE_DIR  root of this repository
#   TOL_TESTDATA    ../shared/testdata beside the repository (may be absent: tests skip)
#   TOL_BINARY_DIR  root of the build tree (programs live in their folders below it)
function(tol_test name)
  cmake_parse_arguments(T "" "" "LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  # Test helpers are included from the root: "tests/support/...".
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE
    TOL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TOL_BINARY_DIR="${PROJECT_BINARY_DIR}"
    TOL_TESTDATA="${PROJECT_SOURCE_DIR}/../shared/testdata")
  set(props "")
  if(T_LABELS)
    set(props PROPERTIES LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 ${props})
endfunction()

# tol_fuzz(NAME src... LIBS lib...)
# A libFuzzer target, built only with -DTOL_FUZZ=ON and clang.
function(tol_fuzz name)
  if(NOT TOL_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "LIBS" ${ARGN})
  add_executable(${name} ${F_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
  add_dependencies(fuzz_all ${name})
endfunction()

if(TOL_FUZZ)
  add_custom_target(fuzz_all)
endif()

# tol_add_subdirs(): adds every child folder that has a CMakeLists.txt, then
# includes every *.cmake file of this folder. Folders shared by several parts
# of the tree use this so that each part keeps its own build file.
macro(tol_add_subdirs)
  file(GLOB _tol_children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _tol_children)
  foreach(_c ${_tol_children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_c} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_c}/CMakeLists.txt)
      add_subdirectory(${_c})
    endif()
  endforeach()
  file(GLOB _tol_parts ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
  list(SORT _tol_parts)
  foreach(_p ${_tol_parts})
    include(${_p})
  endforeach()
endmacro()
