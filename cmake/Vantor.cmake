# Shared helpers for the project's targets.
set(VANTOR_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

# vantor_deliverable(NAME SOURCES ...): a shared library deliverable named
# exactly NAME.so (no "lib" prefix), as clients load it by its Windows name.
function(vantor_deliverable name)
  add_library(${name} SHARED ${ARGN})
  set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME ${name}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${name} PRIVATE -Wl,--no-undefined)
endfunction()

# One entry object for every test program: each program only adds a tiny C file with its
# environment text, so the entry (and GoogleTest's headers) is compiled once per build.
add_library(vantor_test_main STATIC ${VANTOR_CMAKE_DIR}/test_main.cpp)
target_link_libraries(vantor_test_main PUBLIC GTest::gtest)

# Test programs' own code is compiled for debugging (-Og): what they test is compiled
# as it ships, and their many assertions and fixtures take less than half the time
# to compile than at -O2.
set(VANTOR_TEST_COMPILE_OPTIONS -fPIC -Og)
# Nor do they carry line tables, outside the thread-checked build (whose race reports point into
# the tests' own threads): an assertion names its own file and line, a sanitizer report names the
# test's function, and a test file compiles in about four fifths of the time.
if(NOT VANTOR_TSAN)
  list(APPEND VANTOR_TEST_COMPILE_OPTIONS -g0)
endif()
if(VANTOR_SANITIZE)
  # The system's code keeps every undefined-behaviour check. The test programs' own code keeps
  # AddressSanitizer and the cheap checks (shifts, overflow, bounds, conversions), but not the
  # costly ones on every pointer and object (null, alignment, dynamic type, object size, pointer
  # overflow): over their many assertions those make the checked build a third longer.
  list(APPEND VANTOR_TEST_COMPILE_OPTIONS -fno-sanitize=null,alignment,vptr,object-size,pointer-overflow)
endif()

# GoogleTest's headers and the standard ones the tests use most, parsed once a build
# into a precompiled header every test program reuses (about half of a test file's
# compile time is parsing them). Its holder is a program, as the tests are, so that
# the header is made with their code-generation options; all of them are compiled
# -fPIC as Qt asks of the programs that link it, so that those reuse the header too.
add_executable(vantor_test_pch ${VANTOR_CMAKE_DIR}/test_pch.cpp)
# Test programs reuse this header file by file: a unity source cannot reuse another target's.
set_target_properties(vantor_test_pch PROPERTIES UNITY_BUILD OFF)
target_compile_options(vantor_test_pch PRIVATE ${VANTOR_TEST_COMPILE_OPTIONS})
target_link_libraries(vantor_test_pch PRIVATE GTest::gtest GTest::gmock Threads::Threads)
target_precompile_headers(vantor_test_pch PRIVATE
  <gtest/gtest.h> <gmock/gmock.h>
  <algorithm> <atomic> <chrono> <cstdint> <cstring> <filesystem> <fstream> <functional>
  <map> <memory> <random> <sstream> <string> <thread> <vector>)

# The thread-checked build runs only the tests that VANTOR_TSAN_TESTS names (a pattern of
# "Suite.Test" names, as ctest -R takes it), so it compiles only the test files that hold one of
# them, and those that hold no test at all (helpers). A test whose name the file does not give on
# its TEST line keeps its file.
function(vantor_threaded_sources out)
  set(kept "")
  foreach(src IN LISTS ARGN)
    get_filename_component(path ${src} ABSOLUTE)
    file(STRINGS ${path} lines REGEX "^ *(TEST|TEST_F|TEST_P|TYPED_TEST)\\(")
    set(keep TRUE)
    if(lines)
      set(keep FALSE)
      foreach(line IN LISTS lines)
        if(line MATCHES "\\( *([A-Za-z0-9_]+) *, *([A-Za-z0-9_]+)")
          set(test "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}")
          if(test MATCHES "${VANTOR_TSAN_TESTS}")
            set(keep TRUE)
          endif()
        else()
          set(keep TRUE)
        endif()
        if(keep)
          break()
        endif()
      endforeach()
    endif()
    if(keep)
      list(APPEND kept ${src})
    endif()
  endforeach()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()

# vantor_test(NAME SOURCES ... [LIBS ...] [LABELS ...] [ENV VAR=VALUE ...] [SERIAL] [EACH_CASE]
#             [SERIAL_TESTS filter])
# A GoogleTest program. Each suite becomes a CTest test named "Suite.*", its cases run in one
# process (starting a checked test process costs about a fifth of a second, more than most cases
# take); a program whose cases must each have a process of their own says EACH_CASE. The tests
# that run whole programs (labels e2e, xvfb, interop, slow), those that run alone (SERIAL) and the
# thread-checked build (which picks cases by name, make test-tsan) keep a CTest test per case.
# The program's own
# entry sets VANTOR_LIBDIR (build/bin), VANTOR_SOURCE_DIR and the ENV items,
# unless the environment already has them; windows stay headless unless the
# test's ENV (or the caller) names VANTOR_GUI. Tests give themselves a fresh
# emulated root through VANTOR_ROOT.
function(vantor_test name)
  # SERIAL: runs alone (a test that loads the whole machine). SERIAL_TESTS: a gtest filter of the
  # program's cases that run alone (crowds of programs beside a real-time play-out), the others as
  # the rest of the arguments say; such a program keeps a CTest test per case.
  cmake_parse_arguments(T "SERIAL;EACH_CASE" "SERIAL_TESTS" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  set(env "VANTOR_LIBDIR=${CMAKE_BINARY_DIR}/bin" "VANTOR_SOURCE_DIR=${CMAKE_SOURCE_DIR}" ${T_ENV} "VANTOR_GUI=headless")
  string(REPLACE "\\" "\\\\" env "${env}")
  string(REPLACE "\"" "\\\"" env "${env}")
  string(REPLACE ";" "\\037" env "${env}")
  set(env_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_test_env.c)
  file(CONFIGURE OUTPUT ${env_file} CONTENT "const char vantor_test_env[] = \"${env}\";\n" @ONLY)
  if(VANTOR_TSAN AND VANTOR_TSAN_TESTS)
    vantor_threaded_sources(T_SOURCES ${T_SOURCES})
  endif()
  add_executable(${name} ${T_SOURCES} ${env_file})
  target_link_libraries(${name} PRIVATE vantor_test_main GTest::gtest GTest::gmock Threads::Threads ${T_LIBS})
  target_compile_options(${name} PRIVATE ${VANTOR_TEST_COMPILE_OPTIONS})
  set_source_files_properties(${env_file} PROPERTIES SKIP_PRECOMPILE_HEADERS ON SKIP_UNITY_BUILD_INCLUSION ON)
  target_precompile_headers(${name} REUSE_FROM vantor_test_pch)
  # Test files compile a few to a compiler run, as the libraries do: a batch of four takes about
  # half the time of its files one by one (the precompiled header is loaded, and the templates
  # the tests share are made, once a batch). A file whose helpers take names another file of
  # its program uses opts out with the source property SKIP_UNITY_BUILD_INCLUSION.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${CMAKE_UNITY_BUILD} UNITY_BUILD_MODE BATCH
                        UNITY_BUILD_BATCH_SIZE 4)
  set(props "")
  if(T_LABELS)
    # One label holding all names: ctest -L/-LE match labels as patterns.
    list(JOIN T_LABELS ":" labels)
    set(props PROPERTIES LABELS "${labels}")
  endif()
  if(T_SERIAL)
    if(NOT props)
      set(props PROPERTIES)
    endif()
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  # A run with no timings of its own yet (a fresh clone) starts first the tests that run whole
  # programs, the longest: started last, as their numbers would have it, they end the run alone.
  if(T_LABELS MATCHES "e2e|xvfb|interop")
    if(NOT props)
      set(props PROPERTIES)
    endif()
    list(APPEND props COST 100)
  endif()
  if(T_SERIAL_TESTS)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_FILTER "-${T_SERIAL_TESTS}" ${props})
    if(NOT props)
      set(props PROPERTIES)
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_FILTER "${T_SERIAL_TESTS}"
                         ${props} RUN_SERIAL TRUE)
  elseif(VANTOR_TSAN OR T_EACH_CASE OR T_SERIAL OR T_LABELS MATCHES "e2e|xvfb|interop|slow")
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 ${props})
  else()
    vantor_suite_tests(${name} ${props})
  endif()
endfunction()

# One CTest test per suite of the program `name`, listed when ctest runs (as gtest_discover_tests
# lists cases in its PRE_TEST mode): cmake/suite_tests.cmake. PROPERTIES ... go to each test.
function(vantor_suite_tests name)
  cmake_parse_arguments(S "" "" "PROPERTIES" ${ARGN})
  get_property(emulator TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR)
  set(base ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites)
  set(exe "$<TARGET_FILE:${name}>")
  string(CONCAT content
    "if(EXISTS \"${exe}\")\n"
    "  if(NOT EXISTS \"${base}.cmake\" OR NOT \"${base}.cmake\" IS_NEWER_THAN \"${exe}\" OR\n"
    "     NOT \"${base}.cmake\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\" OR\n"
    "     NOT \"${base}.cmake\" IS_NEWER_THAN \"${VANTOR_CMAKE_DIR}/suite_tests.cmake\")\n"
    "    include(\"${VANTOR_CMAKE_DIR}/suite_tests.cmake\")\n"
    "    vantor_list_suites([==[${exe}]==] [==[${CMAKE_CURRENT_BINARY_DIR}]==] [==[${base}.cmake]==]\n"
    "                       [==[${S_PROPERTIES}]==] [==[${emulator}]==])\n"
    "  endif()\n"
    "  include(\"${base}.cmake\")\n"
    "else()\n"
    "  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\n"
    "endif()\n")
  file(GENERATE OUTPUT ${base}_include.cmake CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${base}_include.cmake)
endfunction()
