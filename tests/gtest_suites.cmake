# vq_gtest_suites(TARGET LABEL)
#
# Registers the GoogleTest program TARGET with CTest as one test per test suite, LABEL.Suite (running
# `Suite.*`), labelled LABEL and run in the current binary directory. Each test program under the sanitizers
# takes about a fifth of a second to start and stop (loading the instrumented library, registering
# its tests, the leak check at exit): one process per suite rather than one per test saves about
# two thousand of them in a full run, while every test still runs and a failure still names the
# suite and, in its output, the test.
#
# As gtest_discover_tests(... DISCOVERY_MODE PRE_TEST), the program is listed when CTest reads the
# directory, not when it is built, and the list is kept beside it until the program (or this
# registration) changes.
# Suites whose tests are all disabled are not registered (GoogleTest skips them in `Suite.*`).
function(vq_gtest_suites target label)
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}")
  set(include_file "${base}_suites_include.cmake")
  set(list_file "${base}_suites.cmake")
  set(workdir "${CMAKE_CURRENT_BINARY_DIR}")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(vq_exe [==[$<TARGET_FILE:${target}>]==])
set(vq_list [==[${list_file}]==])
if(NOT EXISTS \"\${vq_exe}\")
  add_test([==[${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])
  return()
endif()
if(NOT EXISTS \"\${vq_list}\" OR \"\${vq_exe}\" IS_NEWER_THAN \"\${vq_list}\"
   OR [==[${include_file}]==] IS_NEWER_THAN \"\${vq_list}\")
  execute_process(COMMAND \"\${vq_exe}\" --gtest_list_tests
    WORKING_DIRECTORY [==[${workdir}]==] TIMEOUT 120
    OUTPUT_VARIABLE vq_out ERROR_VARIABLE vq_err RESULT_VARIABLE vq_rc)
  if(NOT vq_rc EQUAL 0)
    message(FATAL_ERROR \"listing the tests of \${vq_exe} failed (\${vq_rc}): \${vq_err}\")
  endif()
  set(vq_text \"\")
  set(vq_suite \"\")
  set(vq_enabled FALSE)
  string(REPLACE \";\" \"\\\\;\" vq_out \"\${vq_out}\")
  string(REPLACE \"\\n\" \";\" vq_lines \"\${vq_out}\")
  # A suite line ends in '.' (a typed or parameterised suite adds a comment after it); its tests
  # follow, indented. The sentinel line closes the last suite.
  foreach(vq_line IN LISTS vq_lines ITEMS \"END.\")
    if(vq_line MATCHES \"^([^ #][^ ]*)\\\\.( .*)?$\")
      if(vq_enabled)
        string(APPEND vq_text \"add_test([=[${label}.\${vq_suite}]=] [=[\${vq_exe}]=] [=[--gtest_filter=\${vq_suite}.*]=])\\n\"
          \"set_tests_properties([=[${label}.\${vq_suite}]=] PROPERTIES LABELS [=[${label}]=] WORKING_DIRECTORY [=[${workdir}]=])\\n\")
      endif()
      set(vq_suite \"\${CMAKE_MATCH_1}\")
      set(vq_enabled FALSE)
      if(vq_suite MATCHES \"(^|/)DISABLED_\")
        set(vq_suite_disabled TRUE)
      else()
        set(vq_suite_disabled FALSE)
      endif()
    elseif(vq_line MATCHES \"^  ([^ ]+)\" AND NOT vq_suite_disabled)
      if(NOT CMAKE_MATCH_1 MATCHES \"^DISABLED_\")
        set(vq_enabled TRUE)
      endif()
    endif()
  endforeach()
  file(WRITE \"\${vq_list}\" \"\${vq_text}\")
endif()
include(\"\${vq_list}\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
