# Included by ctest (a directory's TEST_INCLUDE_FILES): registers a test
# program as a few ctest cases, its shards, named <program>/<n>. Shard n of
# N runs every N-th test of the program from its n-th, as one process
# (`--gtest_filter` with the tests' full names). With NODE_TEST_PER_SUITE
# (under an emulator or ThreadSanitizer) each suite is a case of its own,
# named after it.
#
# A sanitized test program spends about 0.15 s of processor time starting
# and ending (relocations, global registration, the leak scan), so one
# process per test or per suite spent a quarter of a 2-core test run on
# that; shards of about two dozen tests spend little, and dealing the tests
# out one by one spreads a long suite over all shards of its program. The
# tests are listed again only when the program, its settings or this file
# are newer than the list.
#
# Tests whose full names match NODE_TEST_SERIAL (a regex, may be empty) are
# one more case, <program>/serial, that ctest runs alone (RUN_SERIAL); under
# NODE_TEST_PER_SUITE a suite with such a test runs alone. Only such a case
# may take realtime scheduling (NODE_TEST_REALTIME=1): every other test
# program refuses it to itself and to the programs it starts
# (tests/support/test_program.cpp), since a busy realtime thread starves
# every ordinary process of the processor it runs on. The tests about
# realtime behaviour are a program's serial tests.
#
# Set by the includer: NODE_TEST_PROGRAM, NODE_TEST_EMULATOR (a list, may be
# empty), NODE_TEST_PER_SUITE, NODE_TEST_LABEL, NODE_TEST_DIR (working
# folder), NODE_TEST_SHARDS (the generated list), NODE_TEST_TIMEOUT,
# NODE_TEST_SERIAL, NODE_TEST_LONG (its cases, but the serial one, get a
# high COST: ctest starts them first), NODE_TEST_SHARD_SIZE (tests a shard
# at most, when not 24; may be empty).

set(tests_per_shard 24)
if(NODE_TEST_SHARD_SIZE)
  set(tests_per_shard ${NODE_TEST_SHARD_SIZE})
endif()
set(max_shards 16)

if(NOT EXISTS "${NODE_TEST_PROGRAM}")
  # As ctest shows a program that was not built: one failing case.
  add_test("${NODE_TEST_LABEL}_NOT_BUILT" "${NODE_TEST_LABEL}_NOT_BUILT")
  return()
endif()

if(NOT EXISTS "${NODE_TEST_SHARDS}" OR "${NODE_TEST_PROGRAM}" IS_NEWER_THAN "${NODE_TEST_SHARDS}"
   OR "${CMAKE_PARENT_LIST_FILE}" IS_NEWER_THAN "${NODE_TEST_SHARDS}"
   OR "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${NODE_TEST_SHARDS}")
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
  # A suite's line is its name and a dot; a test's line starts with two
  # spaces. Either may end in a comment naming a type or value parameter.
  string(REGEX REPLACE "  #[^\n]*" "" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(tests "")
  set(suites "")
  set(suite "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ ]+)\\.$")
      set(suite "${CMAKE_MATCH_1}")
      list(APPEND suites "${suite}")
    elseif(line MATCHES "^  ([^ ]+)$" AND NOT suite STREQUAL "")
      list(APPEND tests "${suite}.${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(names "")
  set(filters "")
  set(serial_names "")
  set(serial "")
  if(NOT NODE_TEST_SERIAL STREQUAL "")
    foreach(test IN LISTS tests)
      if(test MATCHES "${NODE_TEST_SERIAL}")
        list(APPEND serial "${test}")
      endif()
    endforeach()
    if(serial)
      list(REMOVE_ITEM tests ${serial})
    endif()
  endif()
  if(NODE_TEST_PER_SUITE)
    foreach(suite IN LISTS suites)
      list(APPEND names "${suite}")
      list(APPEND filters "${suite}.*")
      foreach(test IN LISTS serial)
        if(test MATCHES "^${suite}\\.")
          list(APPEND serial_names "${suite}")
          break()
        endif()
      endforeach()
    endforeach()
  else()
    if(serial)
      list(JOIN serial ":" filter)
      list(APPEND names "${NODE_TEST_LABEL}/serial")
      list(APPEND filters "${filter}")
      list(APPEND serial_names "${NODE_TEST_LABEL}/serial")
    endif()
    list(LENGTH tests count)
    math(EXPR shards "(${count} + ${tests_per_shard} - 1) / ${tests_per_shard}")
    if(shards GREATER max_shards)
      set(shards ${max_shards})
    endif()
    foreach(shard RANGE 1 ${shards})
      if(shard GREATER shards)
        break()  # a program without tests: RANGE 1 0 counts down
      endif()
      set(filter "")
      math(EXPR index "${shard} - 1")
      while(index LESS count)
        list(GET tests ${index} test)
        string(APPEND filter ":${test}")
        math(EXPR index "${index} + ${shards}")
      endwhile()
      string(SUBSTRING "${filter}" 1 -1 filter)
      list(APPEND names "${NODE_TEST_LABEL}/${shard}")
      list(APPEND filters "${filter}")
    endforeach()
  endif()
  set(emulator "")
  foreach(part IN LISTS NODE_TEST_EMULATOR)
    string(APPEND emulator " [==[${part}]==]")
  endforeach()
  set(content "")
  foreach(name filter IN ZIP_LISTS names filters)
    string(APPEND content
      "add_test([==[${name}]==]${emulator} [==[${NODE_TEST_PROGRAM}]==] [==[--gtest_filter=${filter}]==])\n"
      "set_tests_properties([==[${name}]==] PROPERTIES LABELS ${NODE_TEST_LABEL}"
      " TIMEOUT ${NODE_TEST_TIMEOUT} WORKING_DIRECTORY [==[${NODE_TEST_DIR}]==])\n")
    list(FIND serial_names "${name}" serial_index)
    if(NOT serial_index EQUAL -1)
      string(APPEND content "set_tests_properties([==[${name}]==] PROPERTIES RUN_SERIAL TRUE"
        " ENVIRONMENT NODE_TEST_REALTIME=1)\n")
    elseif(NODE_TEST_LONG)
      string(APPEND content "set_tests_properties([==[${name}]==] PROPERTIES COST 100)\n")
    endif()
  endforeach()
  file(WRITE "${NODE_TEST_SHARDS}" "${content}")
endif()
include("${NODE_TEST_SHARDS}")
