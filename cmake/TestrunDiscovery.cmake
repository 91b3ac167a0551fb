# testrun_discover_tests(): one CTest test per test registered with the runner.
#
#   testrun_discover_tests(<target>
#     [DISCOVERY_MODE POST_BUILD|PRE_TEST]
#     [DISCOVERY_TIMEOUT <seconds>]
#     [TEST_PREFIX <prefix>] [TEST_SUFFIX <suffix>]
#     [EXTRA_ARGS <argument>...]
#     [DISCOVERY_EXTRA_ARGS <argument>...]
#     [PROPERTIES <name> <value> [<name> <value>]...]
#     [WORKING_DIRECTORY <folder>]
#     [TEST_LIST <variable>])
#
# The program <target> is asked for its tests (its JSON listing, which gives the exact
# names) and CTest gets one test named <prefix><name><suffix> per test, which runs
# `<program> <EXTRA_ARGS> --exact -- <name>`: exactly that test, even when its name
# begins with "-". The test's environment sets TESTRUN_FAIL_IF_NO_TESTS=1, so an entry
# whose test no longer exists fails instead of running nothing, and
# TESTRUN_ISOLATION=process, so that the test runs in a test process of its own and
# the CTest test is judged by the program's exit status alone: a test that fails, ends
# its process early (even with _exit(0)) or crashes fails its CTest test, whatever it
# prints. The isolation holds over any given in PROPERTIES (ENVIRONMENT or
# ENVIRONMENT_MODIFICATION) or in the environment of ctest. Ignored tests
# become disabled CTest tests (unless EXTRA_ARGS holds --include-ignored).
#
#   DISCOVERY_MODE        POST_BUILD (default) asks the program right after each build;
#                         PRE_TEST asks it when ctest starts and the program is newer
#                         than the last answer (for cross-compiling: the program then
#                         runs through the target's CROSSCOMPILING_EMULATOR, as the
#                         tests do). The default can be set for a whole project with
#                         the variable TESTRUN_DISCOVERY_MODE.
#   DISCOVERY_TIMEOUT     seconds the listing may take (default 60, or the variable
#                         TESTRUN_DISCOVERY_TIMEOUT).
#   TEST_PREFIX/SUFFIX    put before/after each test's name in its CTest name.
#   EXTRA_ARGS            runner arguments for every test's run (e.g. --show-output).
#   DISCOVERY_EXTRA_ARGS  runner arguments for the listing only, to leave tests out of
#                         CTest (e.g. --skip slow_).
#   PROPERTIES            test properties set on every test, one value each.
#   WORKING_DIRECTORY     where the tests run (default: the current binary folder).
#   TEST_LIST             variable that receives the CTest names (default
#                         <target>_TESTS), available to later code of the CTest file.
#
# Names come through intact whatever they hold (blanks, quotes, semicolons, brackets,
# $ and backslashes), except that a CMake list in TEST_LIST cannot tell a ";" inside a
# name from a separator.
include_guard(GLOBAL)
# The listing's reader; defines _testrun_quoted() too.
include(${CMAKE_CURRENT_LIST_DIR}/TestrunDiscoveryScript.cmake)

function(testrun_discover_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg ""
                        "DISCOVERY_MODE;DISCOVERY_TIMEOUT;TEST_PREFIX;TEST_SUFFIX;WORKING_DIRECTORY;TEST_LIST"
                        "EXTRA_ARGS;DISCOVERY_EXTRA_ARGS;PROPERTIES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "testrun_discover_tests: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT TARGET ${target})
    message(FATAL_ERROR "testrun_discover_tests: ${target} is not a target")
  endif()
  if(NOT arg_DISCOVERY_MODE)
    if(DEFINED TESTRUN_DISCOVERY_MODE)
      set(arg_DISCOVERY_MODE ${TESTRUN_DISCOVERY_MODE})
    else()
      set(arg_DISCOVERY_MODE POST_BUILD)
    endif()
  endif()
  if(NOT arg_DISCOVERY_MODE MATCHES "^(POST_BUILD|PRE_TEST)$")
    message(FATAL_ERROR "testrun_discover_tests: DISCOVERY_MODE must be POST_BUILD or PRE_TEST, "
                        "not ${arg_DISCOVERY_MODE}")
  endif()
  if(NOT arg_DISCOVERY_TIMEOUT)
    if(DEFINED TESTRUN_DISCOVERY_TIMEOUT)
      set(arg_DISCOVERY_TIMEOUT ${TESTRUN_DISCOVERY_TIMEOUT})
    else()
      set(arg_DISCOVERY_TIMEOUT 60)
    endif()
  endif()
  if(NOT arg_WORKING_DIRECTORY)
    set(arg_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  if(NOT arg_TEST_LIST)
    set(arg_TEST_LIST ${target}_TESTS)
  endif()
  list(LENGTH arg_PROPERTIES property_items)
  math(EXPR odd "${property_items} % 2")
  if(odd)
    message(FATAL_ERROR "testrun_discover_tests: PROPERTIES must be pairs of name and value")
  endif()

  # One set of files per call: the parameters, the generated tests and the file that
  # CTest includes.
  get_property(counter TARGET ${target} PROPERTY TESTRUN_DISCOVERY_COUNT)
  if(NOT counter)
    set(counter 0)
  endif()
  math(EXPR counter "${counter} + 1")
  set_property(TARGET ${target} PROPERTY TESTRUN_DISCOVERY_COUNT ${counter})
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}[${counter}]")
  get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  if(multi_config)
    set(build_config "-$<CONFIG>")
    set(test_config "-\${CTEST_CONFIGURATION_TYPE}")
  else()
    set(build_config "")
    set(test_config "")
  endif()
  set(script "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/TestrunDiscoveryScript.cmake")

  # The parameters, with the program's path and emulator filled in by the generator.
  set(content "# Generated by testrun_discover_tests(${target}).\n")
  foreach(name IN ITEMS TEST_PREFIX TEST_SUFFIX WORKING_DIRECTORY TEST_LIST DISCOVERY_TIMEOUT)
    _testrun_quoted(value "${arg_${name}}")
    string(APPEND content "set(TESTRUN_${name} ${value})\n")
  endforeach()
  foreach(name IN ITEMS EXTRA_ARGS DISCOVERY_EXTRA_ARGS PROPERTIES)
    string(APPEND content "set(TESTRUN_${name}")
    foreach(item IN LISTS arg_${name})
      _testrun_quoted(value "${item}")
      string(APPEND content " ${value}")
    endforeach()
    string(APPEND content ")\n")
  endforeach()
  string(APPEND content
         "set(TESTRUN_TARGET \"${target}\")\n"
         # CTest, which runs the listing in PRE_TEST mode, does not know CMAKE_COMMAND.
         "set(TESTRUN_CMAKE_COMMAND \"${CMAKE_COMMAND}\")\n"
         "set(TESTRUN_EXECUTABLE \"$<TARGET_FILE:${target}>\")\n"
         "set(TESTRUN_EMULATOR \"$<TARGET_PROPERTY:${target},CROSSCOMPILING_EMULATOR>\")\n"
         "set(TESTRUN_TESTS_FILE \"${base}_tests${build_config}.cmake\")\n")
  file(GENERATE OUTPUT "${base}_parameters${build_config}.cmake" CONTENT "${content}")

  set(include_file "${base}_include.cmake")
  if(arg_DISCOVERY_MODE STREQUAL "POST_BUILD")
    add_custom_command(
      TARGET ${target} POST_BUILD
      BYPRODUCTS "${base}_tests${build_config}.cmake"
      COMMAND "${CMAKE_COMMAND}" -D "TESTRUN_PARAMETERS_FILE=${base}_parameters${build_config}.cmake"
              -P "${script}"
      COMMENT "Listing the tests of ${target}"
      VERBATIM)
    file(WRITE "${include_file}"
         "if(EXISTS \"${base}_tests${test_config}.cmake\")\n"
         "  include(\"${base}_tests${test_config}.cmake\")\n"
         "else()\n"
         "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
         "endif()\n")
  else()
    # At test time: list again when the program is newer than the last listing.
    file(WRITE "${include_file}"
         "include(\"${base}_parameters${test_config}.cmake\")\n"
         "if(NOT EXISTS \"\${TESTRUN_EXECUTABLE}\")\n"
         "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
         "else()\n"
         "  if(NOT EXISTS \"\${TESTRUN_TESTS_FILE}\" OR \"\${TESTRUN_EXECUTABLE}\" IS_NEWER_THAN "
         "\"\${TESTRUN_TESTS_FILE}\"\n"
         "     OR \"${base}_parameters${test_config}.cmake\" IS_NEWER_THAN \"\${TESTRUN_TESTS_FILE}\")\n"
         "    include(\"${script}\")\n"
         "    testrun_write_discovered_tests()\n"
         "  endif()\n"
         "  include(\"\${TESTRUN_TESTS_FILE}\")\n"
         "endif()\n")
  endif()
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
