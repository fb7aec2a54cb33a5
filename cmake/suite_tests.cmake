# Run by ctest before a run (the test programs' include files, cmake/Vantor.cmake): lists a test
# program's suites and writes one CTest test per suite, "SUITE.*:PROGRAM", the program run with
# --gtest_filter=SUITE.*, so the suite's cases share one process (the name begins as the cases'
# names do, for ctest -R '^Suite', and ends with the program: two may hold suites of one name).
# Disabled suites are left out, as GoogleTest leaves them.
function(vantor_list_suites exe workdir out props emulator)
  execute_process(COMMAND ${emulator} ${exe} --gtest_list_tests
                  WORKING_DIRECTORY ${workdir} TIMEOUT 60
                  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "listing the tests of ${exe} failed (${result}):\n${listing}${errors}")
  endif()
  # Only the suite lines matter; a parameter's printed value may hold a semicolon.
  string(REPLACE ";" "," listing "${listing}")
  string(REGEX MATCHALL "[^\n]+" lines "${listing}")
  # A run with no timings of its own yet (a fresh clone) starts the suites with the most cases
  # first, so that a long one does not end the run alone.
  get_filename_component(program ${exe} NAME)
  set(text "")
  set(suites "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ ]+)\\.")
      set(suite ${CMAKE_MATCH_1})
      if(suite MATCHES "(^|/)DISABLED_")
        set(suite "")
      else()
        list(APPEND suites ${suite})
        set(cases_${suite} 0)
      endif()
    elseif(suite AND line MATCHES "^  ([^ ]+)")
      if(NOT CMAKE_MATCH_1 MATCHES "^DISABLED_")
        math(EXPR cases_${suite} "${cases_${suite}} + 1")
      endif()
    endif()
  endforeach()
  foreach(suite IN LISTS suites)
    set(test "${suite}.*:${program}")
    string(APPEND text "add_test([==[${test}]==] ${emulator} [==[${exe}]==] [==[--gtest_filter=${suite}.*]==])\n"
                       "set_tests_properties([==[${test}]==] PROPERTIES WORKING_DIRECTORY [==[${workdir}]==] "
                       "COST ${cases_${suite}} ${props})\n")
  endforeach()
  file(WRITE ${out} "${text}")
endfunction()
