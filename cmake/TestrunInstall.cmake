# Installs the runner as the package `testrun`:
#   <prefix>/lib/libtestrun.a (and libtestrun_main.a where that library exists)
#   <prefix>/bin/testrun, the program that runs GoogleTest programs' tests
#   <prefix>/include/testrun/testrun.h and testrun/table.h, the public headers, and the headers they include
#   <prefix>/lib/cmake/testrun/  config, version, targets, testrun_discover_tests() and
#                                testrun_add_gtest()
#   <prefix>/lib/pkgconfig/testrun.pc
# The tovra grammar is not installed: it serves this repository's suite only.
include(CMakePackageConfigHelpers)

set(testrun_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/testrun)
set(testrun_targets testrun)
if(TARGET testrun_main)
  list(APPEND testrun_targets testrun_main)
endif()
if(TARGET testrun_supervisor)
  list(APPEND testrun_targets testrun_supervisor)
endif()

install(TARGETS ${testrun_targets} EXPORT testrunTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The public headers <testrun/testrun.h> and <testrun/table.h> and the headers they include, directly or
# through others; the runner's other headers are internal and stay out of the
# install. Read at configure time (the build re-configures when a header changes).
function(testrun_public_header_closure out_var)
  set(pending testrun/testrun.h testrun/table.h)
  set(found "")
  while(pending)
    list(POP_FRONT pending header)
    if(header IN_LIST found)
      continue()
    endif()
    list(APPEND found ${header})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${header})
    file(STRINGS ${PROJECT_SOURCE_DIR}/${header} includes REGEX "^#include [\"<]testrun/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^#include [\"<](testrun/[^\">]+)[\">].*" "\\1" included "${line}")
      list(APPEND pending ${included})
    endforeach()
  endwhile()
  set(${out_var} ${found} PARENT_SCOPE)
endfunction()
testrun_public_header_closure(testrun_installed_headers)
foreach(header IN LISTS testrun_installed_headers)
  get_filename_component(header_folder ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${header_folder})
endforeach()
install(EXPORT testrunTargets NAMESPACE testrun:: DESTINATION ${testrun_cmake_dir})

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/testrunConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/testrunConfig.cmake INSTALL_DESTINATION ${testrun_cmake_dir})
# 0.x: a new minor version may change the API.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/testrunConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/testrunConfig.cmake ${PROJECT_BINARY_DIR}/testrunConfigVersion.cmake
              ${PROJECT_SOURCE_DIR}/cmake/TestrunDiscovery.cmake
              ${PROJECT_SOURCE_DIR}/cmake/TestrunDiscoveryScript.cmake
              ${PROJECT_SOURCE_DIR}/cmake/TestrunGtest.cmake
              ${PROJECT_SOURCE_DIR}/cmake/TestrunGtestScript.cmake
        DESTINATION ${testrun_cmake_dir})

# pkg-config: the prefix is found from the .pc file's own place, so that an install
# with `cmake --install <build> --prefix <folder>` is right too.
set(testrun_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(testrun_pc_prefix "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH testrun_pc_up ${CMAKE_INSTALL_PREFIX}/${testrun_pc_dir} ${CMAKE_INSTALL_PREFIX})
  string(REGEX REPLACE "/$" "" testrun_pc_up "${testrun_pc_up}")
  set(testrun_pc_prefix "\${pcfiledir}/${testrun_pc_up}")
endif()
set(testrun_pc_libs "-ltestrun")
if(TARGET testrun_main)
  set(testrun_pc_libs "-ltestrun_main -ltestrun")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/testrun.pc.in ${PROJECT_BINARY_DIR}/testrun.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/testrun.pc DESTINATION ${testrun_pc_dir})
