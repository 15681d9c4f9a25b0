# Build settings shared by every target, and the helpers that make one
# library, one test program and one benchmark program per subsystem.

add_library(node_options INTERFACE)
target_compile_options(node_options INTERFACE -Wall -Wextra)
if(NODE_WERROR)
  target_compile_options(node_options INTERFACE -Werror)
endif()
target_include_directories(node_options INTERFACE ${PROJECT_SOURCE_DIR}/src)
# 64-bit file offsets on the 32-bit device: files past 2 GiB, and folder
# listings on file systems whose directory cookies exceed 32 bits.
target_compile_definitions(node_options INTERFACE _FILE_OFFSET_BITS=64)
target_link_libraries(node_options INTERFACE Threads::Threads)

if(NODE_SCALAR_ONLY)
  target_compile_definitions(node_options INTERFACE NODE_SCALAR_ONLY=1)
endif()

if(NODE_SANITIZE AND NODE_TSAN)
  message(FATAL_ERROR "NODE_SANITIZE and NODE_TSAN cannot be combined")
endif()
# The undefined-behaviour checks include out-of-range float to integer
# conversions, which -fsanitize=undefined leaves out.
set(NODE_UB_CHECKS undefined,float-cast-overflow)
if(NODE_SANITIZE)
  target_compile_options(node_options INTERFACE
    -fsanitize=address,${NODE_UB_CHECKS} -fno-sanitize-recover=${NODE_UB_CHECKS} -fno-omit-frame-pointer)
  # The runtimes are linked in: their thread-local state is then reached
  # directly instead of through __tls_get_addr, which every allocation, free
  # and fake stack frame asks for (an eighth of a resampling test's time).
  target_link_options(node_options INTERFACE -fsanitize=address,${NODE_UB_CHECKS}
    -static-libasan -static-libubsan)
endif()
if(NODE_BUILD_FUZZ)
  # Every library is instrumented for the fuzzer; the targets link its driver.
  target_compile_options(node_options INTERFACE
    -fsanitize=fuzzer-no-link,address,${NODE_UB_CHECKS} -fno-sanitize-recover=${NODE_UB_CHECKS}
    -fno-omit-frame-pointer)
  target_link_options(node_options INTERFACE -fsanitize=address,${NODE_UB_CHECKS})
endif()
if(NODE_TSAN)
  target_compile_options(node_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(node_options INTERFACE -fsanitize=thread)
endif()

# 64-bit atomics on 32-bit ARM may live in libatomic.
include(CheckCXXSourceCompiles)
check_cxx_source_compiles("
  #include <atomic>
  #include <cstdint>
  std::atomic<std::uint64_t> v{0};
  int main() { return static_cast<int>(v.fetch_add(1)); }" NODE_ATOMIC64_BUILTIN)
if(NOT NODE_ATOMIC64_BUILTIN)
  target_link_libraries(node_options INTERFACE atomic)
endif()

# node_subsystem(<name> [DEPS <targets>...] [LIBS <libs>...] [SOURCES <files>...])
# One static library per subsystem folder src/<name>, named node_<name>.
# Without SOURCES it takes every .cpp of the folder and its area folders.
function(node_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPS;LIBS;SOURCES" ${ARGN})
  if(ARG_SOURCES)
    set(sources ${ARG_SOURCES})
  else()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(NOT sources)
    # A subsystem that is still only headers.
    add_library(node_${name} INTERFACE)
    target_link_libraries(node_${name} INTERFACE node_options ${ARG_DEPS} ${ARG_LIBS})
    return()
  endif()
  add_library(node_${name} STATIC ${sources})
  target_link_libraries(node_${name} PUBLIC node_options ${ARG_DEPS} ${ARG_LIBS})
  if(NODE_UNITY)
    set_target_properties(node_${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 40)
    # A source included by a unity file counts as a header for this warning,
    # so a class of the file with a member of a type local to the file would
    # set it off.
    target_compile_options(node_${name} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# The standard and GoogleTest headers of tests/support/test_headers.h,
# precompiled once with the test programs' flags and used by all of them
# (unity builds only). Its flags leave out the macros each program defines
# for itself (its data folder and the like): GCC takes a precompiled header
# into a compile that defines more macros, as long as the header does not
# use them, and -Winvalid-pch (an error here) says when it cannot.
function(node_test_headers)
  if(TARGET node_test_headers)
    return()
  endif()
  find_package(GTest REQUIRED)
  set(anchor ${PROJECT_BINARY_DIR}/node_test_headers.cpp)
  file(WRITE ${anchor} "")
  add_library(node_test_headers OBJECT ${anchor})
  separate_arguments(test_flags UNIX_COMMAND "${NODE_TEST_CXX_FLAGS}")
  target_compile_options(node_test_headers PRIVATE ${test_flags})
  target_link_libraries(node_test_headers PRIVATE node_options GTest::gtest)
  target_precompile_headers(node_test_headers PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/test_headers.h)
endfunction()

# node_tests(<name> [LIBS <targets>...] [SOURCES <files>...] [SERIAL <regex>]
#            [LONG] [SHARD_SIZE <tests>])
# One test program per folder tests/<name>, every case registered with ctest.
# Without SOURCES it takes every .cpp of the folder and its subfolders.
# Tests whose full names match SERIAL run as a case of their own that ctest
# runs alone (RUN_SERIAL): realtime audio through the whole device is only
# judged fairly on a machine that is not also running the other tests.
# LONG marks a program whose shards run for a minute or more: ctest starts
# them first, so that none of them is left running alone at the end with a
# processor idle (a clean build has no record of earlier test times).
# SHARD_SIZE: at most that many tests a shard instead of 24, for a program
# whose tests are long enough that two dozen of them take a loaded machine
# close to ctest's time limit.
function(node_tests name)
  cmake_parse_arguments(ARG "LONG" "SERIAL;SHARD_SIZE" "LIBS;SOURCES" ${ARGN})
  find_package(GTest REQUIRED)
  if(ARG_SOURCES)
    set(sources ${ARG_SOURCES})
  else()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(NOT sources)
    return()
  endif()
  # Every test program ends on SIGTERM and tests that it does, and gives
  # the ports a test was given back when the test ends.
  add_executable(test_${name} ${sources} ${PROJECT_SOURCE_DIR}/tests/support/test_program.cpp
                 ${PROJECT_SOURCE_DIR}/tests/support/free_port_release.cpp)
  separate_arguments(test_flags UNIX_COMMAND "${NODE_TEST_CXX_FLAGS}")
  target_compile_options(test_${name} PRIVATE ${test_flags})
  # Test programs share most headers; batching them more than halves their
  # compile time. They follow NODE_UNITY like the libraries, so that a build
  # without it (the ThreadSanitizer build) shows every file compiling alone.
  set_target_properties(test_${name} PROPERTIES UNITY_BUILD ${NODE_UNITY} UNITY_BUILD_BATCH_SIZE 16)
  if(NODE_UNITY)
    node_test_headers()
    target_precompile_headers(test_${name} REUSE_FROM node_test_headers)
  endif()
  # A test that builds the process environment gets a debug log writing
  # into the build tree instead of /var/log.
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/test_${name}.log_settings.json "{\"LogFolderPath\":\".\"}")
  target_link_libraries(test_${name} PRIVATE node_options ${ARG_LIBS} node_test_support GTest::gtest GTest::gtest_main)
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    target_link_libraries(test_${name} PRIVATE node_emulated_socket_options)
  endif()
  target_compile_definitions(test_${name} PRIVATE
    NODE_SOURCE_DIR="${PROJECT_SOURCE_DIR}" NODE_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data")
  # A few ctest cases per program, its shards (cmake/NodeTestShards.cmake),
  # listed when ctest runs; each carries the program's name as a label
  # (ctest -L test_dsp).
  # Tests fork children that start threads. qemu-user aborts there, and
  # ThreadSanitizer refuses it, once earlier tests of the process have
  # started threads; under either each suite runs in a process of its own.
  set(per_suite OFF)
  if(CMAKE_CROSSCOMPILING_EMULATOR OR NODE_TSAN)
    set(per_suite ON)
  endif()
  # qemu-user runs the programs several times slower than the host: the
  # two-clock simulations of the stretch buffers take about 22 minutes there.
  set(timeout 600)
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    set(timeout 2400)
  endif()
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/test_${name}_include.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT "set(NODE_TEST_PROGRAM [==[$<TARGET_FILE:test_${name}>]==])
set(NODE_TEST_EMULATOR [==[${CMAKE_CROSSCOMPILING_EMULATOR}]==])
set(NODE_TEST_PER_SUITE ${per_suite})
set(NODE_TEST_LABEL test_${name})
set(NODE_TEST_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(NODE_TEST_SHARDS [==[${CMAKE_CURRENT_BINARY_DIR}/test_${name}_shards.cmake]==])
set(NODE_TEST_TIMEOUT ${timeout})
set(NODE_TEST_SERIAL [==[${ARG_SERIAL}]==])
set(NODE_TEST_LONG ${ARG_LONG})
set(NODE_TEST_SHARD_SIZE [==[${ARG_SHARD_SIZE}]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/NodeTestShards.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# node_bench(<name> <sources>... [LIBS <targets>...])
function(node_bench name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  # Every benchmark ends on SIGTERM and SIGINT (bench/bench_program.cpp).
  add_executable(bench_${name} ${ARG_UNPARSED_ARGUMENTS}
                 ${PROJECT_SOURCE_DIR}/bench/bench_program.cpp)
  # benchmark_main is an archive: a program with a main of its own (one that
  # quiets the log or ends an embedded interpreter) keeps it.
  target_link_libraries(bench_${name} PRIVATE node_options ${ARG_LIBS} node_base
                        benchmark::benchmark benchmark::benchmark_main)
endfunction()

# node_fuzz(<name> <sources>... [LIBS <targets>...])
# A libFuzzer program fuzz/fuzz_<name>, built only with NODE_BUILD_FUZZ.
function(node_fuzz name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(fuzz_${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(fuzz_${name} PRIVATE node_options ${ARG_LIBS})
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
endfunction()
