# Installs the runner as the package `testrun`:
#   <prefix>/lib/libtestrun.a (and libtestrun_main.a where that library exists)
#   <prefix>/include/testrun/<folder>/<file>.h, included as <testrun/<folder>/<file>.h>
#   <prefix>/lib/cmake/testrun/  config, version, targets and testrun_discover_tests()
#   <prefix>/lib/pkgconfig/testrun.pc
# The tovra grammar is not installed: it serves this repository's suite only.
include(CMakePackageConfigHelpers)

set(testrun_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/testrun)
set(testrun_targets testrun)
if(TARGET testrun_main)
  list(APPEND testrun_targets testrun_main)
endif()

install(TARGETS ${testrun_targets} EXPORT testrunTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Every header of the runner, the ones added later included: the folder is read at
# install time.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/testrun/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/testrun
        FILES_MATCHING PATTERN "*.h")
install(EXPORT testrunTargets NAMESPACE testrun:: DESTINATION ${testrun_cmake_dir})

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/testrunConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/testrunConfig.cmake INSTALL_DESTINATION ${testrun_cmake_dir})
# 0.x: a new minor version may change the API.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/testrunConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/testrunConfig.cmake ${PROJECT_BINARY_DIR}/testrunConfigVersion.cmake
              ${PROJECT_SOURCE_DIR}/cmake/TestrunDiscovery.cmake
              ${PROJECT_SOURCE_DIR}/cmake/TestrunDiscoveryScript.cmake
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
