# testrun_add_gtest(): CTest runs a GoogleTest program through the `testrun` program,
# so that its tests run on supervised worker processes: a crash, an exit or a hang
# fails one test, with its reason, and the others go on.
#
#   testrun_add_gtest(<target>
#     [PER_TEST]
#     [TEST_PREFIX <prefix>] [TEST_SUFFIX <suffix>]
#     [EXTRA_ARGS <argument>...]
#     [DISCOVERY_EXTRA_ARGS <argument>...]
#     [PROPERTIES <name> <value> [<name> <value>]...]
#     [WORKING_DIRECTORY <folder>]
#     [DISCOVERY_MODE POST_BUILD|PRE_TEST]
#     [DISCOVERY_TIMEOUT <seconds>]
#     [TEST_LIST <variable>])
#
# <target> is a GoogleTest program (linking GTest::gtest_main, or with a main of its
# own). Without PER_TEST, CTest gets one test, <prefix><target><suffix>, which runs
# `testrun <EXTRA_ARGS> -- <program>`: every test of the program, passing when all
# pass. With PER_TEST, the program's tests are listed through `testrun --list` (so
# the names are testrun's: Suite.Test, Prefix/Suite.Test/0, Suite/0.Test) and CTest
# gets one test <prefix><name><suffix> per test, which runs
# `testrun <EXTRA_ARGS> --filter <name> -- <program>`, still on a supervised worker,
# and is judged by testrun's exit status. Such a test's environment sets
# TESTRUN_FAIL_IF_NO_TESTS=1, so that an entry whose test no longer exists fails.
# DISABLED_ tests become disabled CTest tests (unless EXTRA_ARGS holds
# --include-ignored); a test that skips itself (GTEST_SKIP) passes in CTest, and
# testrun's output says why it was skipped.
#
#   PER_TEST              one CTest test per GoogleTest test.
#   TEST_PREFIX/SUFFIX    put before/after the CTest name(s).
#   EXTRA_ARGS            testrun arguments for every run (e.g. --test-threads 2);
#                         with PER_TEST, not --filter.
#   DISCOVERY_EXTRA_ARGS  PER_TEST: testrun arguments for the listing only, to leave
#                         tests out of CTest (e.g. --filter 'Suite.*' or --skip Slow).
#   PROPERTIES            test properties set on every test, one value each.
#   WORKING_DIRECTORY     where the tests run (default: the current binary folder).
#   DISCOVERY_MODE        PER_TEST: POST_BUILD (default, or the variable
#                         TESTRUN_DISCOVERY_MODE) lists right after each build;
#                         PRE_TEST when ctest starts and the program is newer than the
#                         last listing.
#   DISCOVERY_TIMEOUT     PER_TEST: seconds the listing may take (default 60, or the
#                         variable TESTRUN_DISCOVERY_TIMEOUT).
#   TEST_LIST             variable that receives the CTest names (default
#                         <target>_TESTS), for later code of the CTest file.
#
# The `testrun` program is the package's testrun::testrun_supervisor, or the target
# testrun_supervisor where the runner is part of the build (which is then built
# before <target>). Names come through intact (slashes, brackets, semicolons), except
# that a CMake list in TEST_LIST cannot tell a ";" inside a name from a separator.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/TestrunDiscoveryScript.cmake)

# The target of the `testrun` program, in `out`.
function(_testrun_supervisor_target out)
  if(TARGET testrun::testrun_supervisor)
    get_target_property(aliased testrun::testrun_supervisor ALIASED_TARGET)
    if(aliased)
      set(${out} ${aliased} PARENT_SCOPE)
    else()
      set(${out} testrun::testrun_supervisor PARENT_SCOPE)
    endif()
  elseif(TARGET testrun_supervisor)
    set(${out} testrun_supervisor PARENT_SCOPE)
  else()
    message(FATAL_ERROR "testrun_add_gtest: the `testrun` program is not known: find_package(testrun) "
                        "or add the runner's source folder first")
  endif()
endfunction()

function(testrun_add_gtest target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "PER_TEST"
                        "DISCOVERY_MODE;DISCOVERY_TIMEOUT;TEST_PREFIX;TEST_SUFFIX;WORKING_DIRECTORY;TEST_LIST"
                        "EXTRA_ARGS;DISCOVERY_EXTRA_ARGS;PROPERTIES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "testrun_add_gtest: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT TARGET ${target})
    message(FATAL_ERROR "testrun_add_gtest: ${target} is not a target")
  endif()
  list(LENGTH arg_PROPERTIES property_items)
  math(EXPR odd "${property_items} % 2")
  if(odd)
    message(FATAL_ERROR "testrun_add_gtest: PROPERTIES must be pairs of name and value")
  endif()
  if(NOT arg_WORKING_DIRECTORY)
    set(arg_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  if(NOT arg_TEST_LIST)
    set(arg_TEST_LIST ${target}_TESTS)
  endif()
  _testrun_supervisor_target(supervisor)
  get_target_property(supervisor_imported ${supervisor} IMPORTED)
  if(NOT supervisor_imported)
    # Built before the program, whose listing after its build runs it.
    add_dependencies(${target} ${supervisor})
  endif()

  if(NOT arg_PER_TEST)
    foreach(option IN ITEMS DISCOVERY_MODE DISCOVERY_TIMEOUT DISCOVERY_EXTRA_ARGS)
      if(DEFINED arg_${option})
        message(FATAL_ERROR "testrun_add_gtest: ${option} applies to PER_TEST only")
      endif()
    endforeach()
    set(name "${arg_TEST_PREFIX}${target}${arg_TEST_SUFFIX}")
    add_test(NAME "${name}" COMMAND "$<TARGET_FILE:${supervisor}>" ${arg_EXTRA_ARGS} -- "$<TARGET_FILE:${target}>"
             WORKING_DIRECTORY "${arg_WORKING_DIRECTORY}")
    if(arg_PROPERTIES)
      set_tests_properties("${name}" PROPERTIES ${arg_PROPERTIES})
    endif()
    set(${arg_TEST_LIST} "${name}" PARENT_SCOPE)
    return()
  endif()

  foreach(argument IN LISTS arg_EXTRA_ARGS)
    if(argument MATCHES "^--filter(=|$)")
      message(FATAL_ERROR "testrun_add_gtest: with PER_TEST, EXTRA_ARGS may not hold --filter "
                          "(each test is run by its own); put it in DISCOVERY_EXTRA_ARGS")
    endif()
  endforeach()
  if(NOT arg_DISCOVERY_MODE)
    if(DEFINED TESTRUN_DISCOVERY_MODE)
      set(arg_DISCOVERY_MODE ${TESTRUN_DISCOVERY_MODE})
    else()
      set(arg_DISCOVERY_MODE POST_BUILD)
    endif()
  endif()
  if(NOT arg_DISCOVERY_MODE MATCHES "^(POST_BUILD|PRE_TEST)$")
    message(FATAL_ERROR "testrun_add_gtest: DISCOVERY_MODE must be POST_BUILD or PRE_TEST, "
                        "not ${arg_DISCOVERY_MODE}")
  endif()
  if(NOT arg_DISCOVERY_TIMEOUT)
    if(DEFINED TESTRUN_DISCOVERY_TIMEOUT)
      set(arg_DISCOVERY_TIMEOUT ${TESTRUN_DISCOVERY_TIMEOUT})
    else()
      set(arg_DISCOVERY_TIMEOUT 60)
    endif()
  endif()

  # One set of files per call: the parameters, the generated tests and the file that
  # CTest includes.
  get_property(counter TARGET ${target} PROPERTY TESTRUN_GTEST_COUNT)
  if(NOT counter)
    set(counter 0)
  endif()
  math(EXPR counter "${counter} + 1")
  set_property(TARGET ${target} PROPERTY TESTRUN_GTEST_COUNT ${counter})
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}[gtest${counter}]")
  get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  if(multi_config)
    set(build_config "-$<CONFIG>")
    set(test_config "-\${CTEST_CONFIGURATION_TYPE}")
  else()
    set(build_config "")
    set(test_config "")
  endif()
  set(script "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/TestrunGtestScript.cmake")

  set(content "# Generated by testrun_add_gtest(${target}).\n")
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
         "set(TESTRUN_CMAKE_COMMAND \"${CMAKE_COMMAND}\")\n"
         "set(TESTRUN_SUPERVISOR \"$<TARGET_FILE:${supervisor}>\")\n"
         "set(TESTRUN_EXECUTABLE \"$<TARGET_FILE:${target}>\")\n"
         "set(TESTRUN_TESTS_FILE \"${base}_tests${build_config}.cmake\")\n")
  file(GENERATE OUTPUT "${base}_parameters${build_config}.cmake" CONTENT "${content}")

  set(include_file "${base}_include.cmake")
  if(arg_DISCOVERY_MODE STREQUAL "POST_BUILD")
    add_custom_command(
      TARGET ${target} POST_BUILD
      BYPRODUCTS "${base}_tests${build_config}.cmake"
      COMMAND "${CMAKE_COMMAND}" -D "TESTRUN_GTEST_PARAMETERS_FILE=${base}_parameters${build_config}.cmake"
              -P "${script}"
      COMMENT "Listing the GoogleTest tests of ${target}"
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
         "    testrun_write_gtest_tests()\n"
         "  endif()\n"
         "  include(\"\${TESTRUN_TESTS_FILE}\")\n"
         "endif()\n")
  endif()
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
