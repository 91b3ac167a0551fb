# Lists a GoogleTest program's tests through the `testrun` program and writes the
# CTest file that adds one test per GoogleTest test. Used by
# testrun_add_gtest(... PER_TEST): run as
#   cmake -D TESTRUN_GTEST_PARAMETERS_FILE=<file> -P TestrunGtestScript.cmake
# after a build, or included by CTest, which then calls testrun_write_gtest_tests().
cmake_policy(VERSION 3.22...3.25)
# _testrun_quoted()
include(${CMAKE_CURRENT_LIST_DIR}/TestrunDiscoveryScript.cmake)

# Writes TESTRUN_TESTS_FILE from the parameters TESTRUN_* of the caller's scope.
function(testrun_write_gtest_tests)
  # testrun's JSON listing gives the names exactly; it opens only with the gate
  # setting, given to the listing alone.
  set(command "${TESTRUN_SUPERVISOR}" -Z unstable-options --format json --list ${TESTRUN_DISCOVERY_EXTRA_ARGS} --
              "${TESTRUN_EXECUTABLE}")
  execute_process(
    COMMAND "${TESTRUN_CMAKE_COMMAND}" -E env TESTRUN_UNSTABLE=1 ${command}
    WORKING_DIRECTORY "${TESTRUN_WORKING_DIRECTORY}"
    TIMEOUT ${TESTRUN_DISCOVERY_TIMEOUT}
    RESULT_VARIABLE status
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors)
  if(NOT status STREQUAL "0")
    string(REPLACE ";" " " shown "${command}")
    message(FATAL_ERROR "Listing the tests of ${TESTRUN_TARGET} failed (${status}; a time-out shows as "
                        "\"Process terminated due to timeout\", DISCOVERY_TIMEOUT is "
                        "${TESTRUN_DISCOVERY_TIMEOUT} s):\n  TESTRUN_UNSTABLE=1 ${shown}\n"
                        "Output:\n${output}${errors}")
  endif()

  # One JSON object per line. Semicolons and brackets, which only names can hold,
  # become JSON escapes first, so that the lines split cleanly into a CMake list.
  string(REPLACE ";" "\\u003b" output "${output}")
  string(REPLACE "[" "\\u005b" output "${output}")
  string(REPLACE "]" "\\u005d" output "${output}")
  string(REPLACE "\n" ";" lines "${output}")

  set(run_ignored FALSE)
  if("--include-ignored" IN_LIST TESTRUN_EXTRA_ARGS)
    set(run_ignored TRUE)
  endif()
  # The user's ENVIRONMENT_MODIFICATION goes after ours, so that it may change it.
  set(user_environment "")
  set(properties "")
  list(LENGTH TESTRUN_PROPERTIES count)
  set(index 0)
  while(index LESS count)
    math(EXPR next "${index} + 1")
    list(GET TESTRUN_PROPERTIES ${index} name)
    list(GET TESTRUN_PROPERTIES ${next} value)
    if(name STREQUAL "ENVIRONMENT_MODIFICATION")
      string(APPEND user_environment ";${value}")
    else()
      _testrun_quoted(value "${value}")
      string(APPEND properties " ${name} ${value}")
    endif()
    math(EXPR index "${index} + 2")
  endwhile()
  # An entry whose test no longer exists fails instead of running nothing.
  _testrun_quoted(environment "TESTRUN_FAIL_IF_NO_TESTS=set:1${user_environment}")
  _testrun_quoted(directory "${TESTRUN_WORKING_DIRECTORY}")
  _testrun_quoted(program "${TESTRUN_EXECUTABLE}")
  set(prefix "")
  foreach(word IN ITEMS "${TESTRUN_SUPERVISOR}" ${TESTRUN_EXTRA_ARGS})
    _testrun_quoted(word "${word}")
    string(APPEND prefix " ${word}")
  endforeach()

  set(content "# Tests of ${TESTRUN_TARGET}, as testrun listed them.\n")
  set(names "")
  set(found 0)
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^{")
      continue()
    endif()
    string(JSON type ERROR_VARIABLE error GET "${line}" type)
    if(error)
      message(FATAL_ERROR "Listing the tests of ${TESTRUN_TARGET}: not a JSON object: ${line}")
    endif()
    string(JSON event ERROR_VARIABLE error GET "${line}" event)
    if(NOT type STREQUAL "test" OR NOT event STREQUAL "discovered")
      continue()
    endif()
    string(JSON name GET "${line}" name)
    string(JSON ignored GET "${line}" ignore)
    _testrun_quoted(test "${TESTRUN_TEST_PREFIX}${name}${TESTRUN_TEST_SUFFIX}")
    _testrun_quoted(quoted_name "${name}")
    string(APPEND content
           "add_test(${test}${prefix} --filter ${quoted_name} -- ${program})\n"
           "set_tests_properties(${test} PROPERTIES WORKING_DIRECTORY ${directory} "
           "ENVIRONMENT_MODIFICATION ${environment}${properties})\n")
    if(ignored AND NOT run_ignored)
      string(APPEND content "set_tests_properties(${test} PROPERTIES DISABLED TRUE)\n")
    endif()
    string(APPEND names " ${test}")
    math(EXPR found "${found} + 1")
  endforeach()
  if(found EQUAL 0)
    message(WARNING "${TESTRUN_TARGET} lists no tests")
  endif()
  string(APPEND content "set(${TESTRUN_TEST_LIST}${names})\n")
  file(WRITE "${TESTRUN_TESTS_FILE}" "${content}")
endfunction()

if(DEFINED TESTRUN_GTEST_PARAMETERS_FILE)
  include("${TESTRUN_GTEST_PARAMETERS_FILE}")
  testrun_write_gtest_tests()
endif()
