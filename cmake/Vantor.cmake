# Shared helpers for the project's targets.

# vantor_deliverable(NAME SOURCES ...): a shared library deliverable named
# exactly NAME.so (no "lib" prefix), as clients load it by its Windows name.
function(vantor_deliverable name)
  add_library(${name} SHARED ${ARGN})
  set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME ${name}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${name} PRIVATE -Wl,--no-undefined)
endfunction()

# vantor_test(NAME SOURCES ... [LIBS ...] [LABELS ...] [ENV ...])
# A GoogleTest program; each case becomes its own CTest test. Tests get a
# fresh emulated root of their own through VANTOR_ROOT unless they set one.
function(vantor_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads ${T_LIBS})
  set(props "")
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  set(env "VANTOR_LIBDIR=${CMAKE_BINARY_DIR}/bin;VANTOR_SOURCE_DIR=${CMAKE_SOURCE_DIR}" ${T_ENV})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "${env}" ${props})
endfunction()
