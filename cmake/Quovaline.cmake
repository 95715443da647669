# Helper functions shared by every folder's CMakeLists.txt.

# Environment every test runs in: no display needed, sanitizers stop on the first fault.
set(QV_TEST_ENV
  "QT_QPA_PLATFORM=offscreen"
  "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1"
  "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0"
  "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
  "QV_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
  "QV_BIN_DIR=${CMAKE_BINARY_DIR}/bin")

# qv_add_test(NAME SOURCES a.cpp b.cpp LIBS lib... [LABELS l...] [TIMEOUT s])
# A GoogleTest program whose cases CTest lists one by one.
function(qv_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  # The environment goes through `cmake -E env` as the test's launcher: an
  # ENVIRONMENT property holding several variables does not survive test
  # discovery (its list is split into separate arguments, which also unpairs
  # TIMEOUT and LABELS from their values).
  set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env ${QV_TEST_ENV})
  set(props TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
                       PROPERTIES ${props})
endfunction()

# qv_add_bench(NAME SOURCES ... LIBS ...): a Google Benchmark program named qv_bench_*.
function(qv_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} qv_benchmain)
endfunction()

# qv_add_fuzzer(NAME SOURCES ... LIBS ...): a libFuzzer target (LLVMFuzzerTestOneInput).
# With QV_FUZZ on (clang) it links libFuzzer; otherwise it links a small driver
# that runs every file of fuzz/corpus/NAME once, and CTest runs that corpus as a
# regression test under the sanitizers.
function(qv_add_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  if(QV_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_link_libraries(${name} PRIVATE qv_fuzzdriver)
    set(corpus ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name})
    add_test(NAME ${name}.corpus COMMAND ${name} ${corpus})
    set_tests_properties(${name}.corpus PROPERTIES ENVIRONMENT "${QV_TEST_ENV}" LABELS fuzz TIMEOUT 300)
  endif()
endfunction()
