# SPDX-License-Identifier: MIT
# Install rules: the library, its public headers under include/tarnix/ (so
# that <tarnix/tarnix.h> is found with include/ on the include path), the
# programs, the documents, a CMake package (tarnix::tarnix, with a version
# file) and a pkg-config file.
include(CMakePackageConfigHelpers)

# The public headers are the folder library/include/tarnix as it stands,
# and the version header made beside them in the build tree: programs
# include them as <tarnix/...>, and they include only one another.
# tools/check-install checks that the installed set is exactly that and that
# each header compiles alone with nothing but the prefix on the include path.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/library/include/tarnix
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development)
install(FILES ${TARNIX_GENERATED_INCLUDE}/tarnix/tarnix_version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tarnix COMPONENT Development)

# What a distribution puts beside a package: the README, the licence and the
# changes, in share/doc/tarnix.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT Runtime)

install(TARGETS tarnix EXPORT tarnixTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime
                NAMELINK_COMPONENT Development
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)

if(TARGET demotnx)
  install(TARGETS demotnx RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
endif()

set(TARNIX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tarnix)
install(EXPORT tarnixTargets NAMESPACE tarnix:: DESTINATION ${TARNIX_CMAKE_DIR}
        COMPONENT Development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/tarnixConfig.cmake.in
  ${PROJECT_BINARY_DIR}/tarnixConfig.cmake
  INSTALL_DESTINATION ${TARNIX_CMAKE_DIR})
# 5.x accepts any request for 5.y with y up to the installed minor version.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tarnixConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/tarnixConfig.cmake ${PROJECT_BINARY_DIR}/tarnixConfigVersion.cmake
        DESTINATION ${TARNIX_CMAKE_DIR} COMPONENT Development)

# pkg-config: the paths are taken relative to where the .pc file lies, so
# that the package works at whatever prefix it is installed to (also with
# cmake --install --prefix); absolute install folders are written as given.
set(TARNIX_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE ${CMAKE_INSTALL_LIBDIR})
  set(TARNIX_PC_PREFIX ${CMAKE_INSTALL_PREFIX})
else()
  file(RELATIVE_PATH TARNIX_PC_PREFIX /${TARNIX_PC_DIR} /)
  set(TARNIX_PC_PREFIX "\${pcfiledir}/${TARNIX_PC_PREFIX}")
  string(REGEX REPLACE "/$" "" TARNIX_PC_PREFIX "${TARNIX_PC_PREFIX}")
endif()
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE ${CMAKE_INSTALL_${kind}})
    set(TARNIX_PC_${kind} ${CMAKE_INSTALL_${kind}})
  else()
    set(TARNIX_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/cmake/tarnix.pc.in ${PROJECT_BINARY_DIR}/tarnix.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tarnix.pc DESTINATION ${TARNIX_PC_DIR} COMPONENT Development)
