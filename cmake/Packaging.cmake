# Installation and packaging: the shared library with its public headers, a
# CMake package (find_package(LyxService63S) -> LyxService63S::LyxService63S),
# a pkg-config file, the lyxsvc executable and the schema folder, which an
# installed lyxsvc init finds relative to itself. The test `packaging`
# installs the build into a scratch prefix and builds a small outside client
# against it.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(LYX_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/LyxService63S)
set(LYX_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/LyxService63S)
set(LYX_INSTALL_SCHEMADIR ${CMAKE_INSTALL_DATADIR}/LyxService63S/schema)
set(LYX_INSTALL_CONSOLEDIR ${CMAKE_INSTALL_DATADIR}/LyxService63S/console)

# The public headers: the business class, the component registry and the
# database class handed to sibling components, with every project header
# they include, found by following their #include "..." lines.
function(lyx_header_closure out)
  set(pending ${ARGN})
  set(seen)
  while(pending)
    list(POP_FRONT pending header)
    if(header IN_LIST seen)
      continue()
    endif()
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${header})
      message(FATAL_ERROR "public header ${header} not found")
    endif()
    list(APPEND seen ${header})
    file(STRINGS ${PROJECT_SOURCE_DIR}/${header} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" included "${line}")
      list(APPEND pending ${included})
    endforeach()
  endwhile()
  list(SORT seen)
  set(${out} ${seen} PARENT_SCOPE)
endfunction()
lyx_header_closure(LYX_PUBLIC_HEADERS interface/main.h interface/components.h database/cdatabase.h)
foreach(header IN LISTS LYX_PUBLIC_HEADERS)
  get_filename_component(subdir ${header} DIRECTORY)
  install(FILES ${header} DESTINATION ${LYX_INSTALL_INCLUDEDIR}/${subdir} COMPONENT Development)
endforeach()

# Clients of the headers need C++20 too.
target_compile_features(LyxService63S PUBLIC cxx_std_20)

install(TARGETS LyxService63S EXPORT LyxService63STargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime NAMELINK_COMPONENT Development
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
install(EXPORT LyxService63STargets NAMESPACE LyxService63S::
        DESTINATION ${LYX_INSTALL_CMAKEDIR} COMPONENT Development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/LyxService63SConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/LyxService63SConfig.cmake
                              INSTALL_DESTINATION ${LYX_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/LyxService63SConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/LyxService63SConfig.cmake
              ${PROJECT_BINARY_DIR}/LyxService63SConfigVersion.cmake
        DESTINATION ${LYX_INSTALL_CMAKEDIR} COMPONENT Development)

# pkg-config: libdir and includedir relative to the prefix, so that a moved
# installation still works.
file(RELATIVE_PATH _lyx_pc_to_prefix /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" _lyx_pc_to_prefix "${_lyx_pc_to_prefix}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/lyxservice63s.pc.in
               ${PROJECT_BINARY_DIR}/lyxservice63s.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/lyxservice63s.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT Development)

# lyxsvc: carries the component's internals itself (the static library) and
# finds the schema folder and the web console's files relative to its own folder.
file(RELATIVE_PATH _lyx_bin_to_schema /${CMAKE_INSTALL_BINDIR} /${LYX_INSTALL_SCHEMADIR})
file(RELATIVE_PATH _lyx_bin_to_console /${CMAKE_INSTALL_BINDIR} /${LYX_INSTALL_CONSOLEDIR})
target_compile_definitions(lyxsvc_core PRIVATE LYX_INSTALLED_SCHEMA_DIR="${_lyx_bin_to_schema}"
                                               LYX_INSTALLED_CONSOLE_DIR="${_lyx_bin_to_console}")
install(TARGETS lyxsvc RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
if(TARGET lyxsvc_man)
  install(FILES ${PROJECT_BINARY_DIR}/tools/lyxsvc.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT Runtime)
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/schema/ DESTINATION ${LYX_INSTALL_SCHEMADIR}
        COMPONENT Runtime)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/tools/lyxsvc/console/
        DESTINATION ${LYX_INSTALL_CONSOLEDIR}
        COMPONENT Runtime)

if(LYX_BUILD_TESTS)
  find_program(LYX_PKG_CONFIG pkg-config)
  add_test(NAME packaging
           COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR}
                   -DWORK_DIR=${PROJECT_BINARY_DIR}/packaging-test
                   -DCLIENT_DIR=${PROJECT_SOURCE_DIR}/tests/packaging
                   -DCXX=${CMAKE_CXX_COMPILER} -DNM=${CMAKE_NM} -DPKG_CONFIG=${LYX_PKG_CONFIG}
                   -DGENERATOR=${CMAKE_GENERATOR}
                   -DCMAKE_INSTALL_BINDIR=${CMAKE_INSTALL_BINDIR}
                   -DCMAKE_INSTALL_LIBDIR=${CMAKE_INSTALL_LIBDIR}
                   -DCMAKE_INSTALL_INCLUDEDIR=${CMAKE_INSTALL_INCLUDEDIR}
                   -DCMAKE_INSTALL_DATADIR=${CMAKE_INSTALL_DATADIR}
                   -DCMAKE_INSTALL_MANDIR=$<$<TARGET_EXISTS:lyxsvc_man>:${CMAKE_INSTALL_MANDIR}>
                   -P ${PROJECT_SOURCE_DIR}/tests/packaging/packaging_check.cmake)
  set_tests_properties(packaging PROPERTIES TIMEOUT 300)
endif()
