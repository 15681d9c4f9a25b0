# Included by ctest (a directory's TEST_INCLUDE_FILES): registers one ctest
# case per test suite of a test program, named after the suite and run as
# `<program> --gtest_filter=<suite>.*`.
#
# One process per suite rather than per test: a sanitized test program
# spends about 0.15 s of processor time starting and ending (relocations,
# global registration, the leak scan), which for a thousand one-case
# processes was a third of a 2-core test run. The suites are listed again
# only when the program is newer than the list.
#
# Set by the includer: NODE_TEST_PROGRAM, NODE_TEST_EMULATOR (a list, may be
# empty), NODE_TEST_LABEL, NODE_TEST_DIR (working folder), NODE_TEST_SUITES
# (the generated list), NODE_TEST_TIMEOUT.

if(NOT EXISTS "${NODE_TEST_PROGRAM}")
  # As ctest shows a program that was not built: one failing case.
  add_test("${NODE_TEST_LABEL}_NOT_BUILT" "${NODE_TEST_LABEL}_NOT_BUILT")
  return()
endif()

if(NOT EXISTS "${NODE_TEST_SUITES}" OR "${NODE_TEST_PROGRAM}" IS_NEWER_THAN "${NODE_TEST_SUITES}")
  execute_process(
    COMMAND ${NODE_TEST_EMULATOR} "${NODE_TEST_PROGRAM}" --gtest_list_tests
    WORKING_DIRECTORY "${NODE_TEST_DIR}"
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE errors
    RESULT_VARIABLE result
    TIMEOUT 120)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${NODE_TEST_PROGRAM} --gtest_list_tests failed (${result}):\n${listing}${errors}")
  endif()
  # A suite's line is its name and a dot, maybe followed by a comment naming
  # its type parameter; a test's line starts with spaces.
  string(REGEX REPLACE "  #[^\n]*" "" listing "${listing}")
  string(REGEX MATCHALL "(^|\n)[^ \n]+\\.(\n|$)" suite_lines "${listing}")
  set(emulator "")
  foreach(part IN LISTS NODE_TEST_EMULATOR)
    string(APPEND emulator " [==[${part}]==]")
  endforeach()
  set(content "")
  foreach(line IN LISTS suite_lines)
    string(STRIP "${line}" line)
    string(REGEX REPLACE "\\.$" "" suite "${line}")
    string(APPEND content
      "add_test([==[${suite}]==]${emulator} [==[${NODE_TEST_PROGRAM}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${suite}]==] PROPERTIES LABELS ${NODE_TEST_LABEL}"
      " TIMEOUT ${NODE_TEST_TIMEOUT} WORKING_DIRECTORY [==[${NODE_TEST_DIR}]==])\n")
  endforeach()
  file(WRITE "${NODE_TEST_SUITES}" "${content}")
endif()
include("${NODE_TEST_SUITES}")
