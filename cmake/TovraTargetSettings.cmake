# Compiler settings of the project's own targets: warnings (errors on request), the
# sanitizers of TOVRA_SANITIZE, and source positions relative to the project root.
# All PRIVATE: nothing here reaches a target of a project that takes the runner in.

# Settings for one target of ours.
function(tovra_target_settings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(TOVRA_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  # Failure reports name the files of our tests relative to the project root
  # ("tests/runner_fixture.cpp:20:20"), wherever the clone lies.
  target_compile_options(${target} PRIVATE -ffile-prefix-map=${PROJECT_SOURCE_DIR}/=)
  if(TOVRA_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=${TOVRA_SANITIZE} -fno-omit-frame-pointer
                                             -fno-sanitize-recover=all)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_link_options(${target} PRIVATE -fsanitize=${TOVRA_SANITIZE})
    endif()
  endif()
endfunction()

# Applies tovra_target_settings to every library and program defined in `directory`
# and the folders below it, so that a target added anywhere in the tree gets them.
function(tovra_apply_target_settings directory)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      tovra_target_settings(${target})
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    tovra_apply_target_settings(${subdirectory})
  endforeach()
endfunction()
