# The packaging test (cmake -P): installs the build tree into a scratch
# prefix, checks that the installed library exports the public API only,
# creates a SQLite database with the installed lyxsvc init, then builds the
# outside client and its component library in this folder against the
# installation, the client once through find_package and once through
# pkg-config, and runs both.
# Variables: BUILD_DIR, WORK_DIR, CLIENT_DIR, CXX, NM, PKG_CONFIG, GENERATOR, and
# the build's install folders CMAKE_INSTALL_{BIN,LIB,INCLUDE,DATA}DIR, and
# CMAKE_INSTALL_MANDIR when the build makes the man page.
cmake_minimum_required(VERSION 3.25)

foreach(var BUILD_DIR WORK_DIR CLIENT_DIR CXX NM GENERATOR CMAKE_INSTALL_BINDIR
        CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_INCLUDEDIR CMAKE_INSTALL_DATADIR)
  if(NOT ${var})
    message(FATAL_ERROR "packaging test: ${var} is not set")
  endif()
endforeach()

# Runs a command; stops the test with its output when it fails. Its standard
# output is left in RUN_OUTPUT.
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "packaging test: ${what} failed (${rc})\n${out}\n${err}")
  endif()
  message(STATUS "${what}: ok")
  set(RUN_OUTPUT "${out}" PARENT_SCOPE)
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

run("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

foreach(path
    ${CMAKE_INSTALL_LIBDIR}/libLyxService63S.so.1
    ${CMAKE_INSTALL_LIBDIR}/cmake/LyxService63S/LyxService63SConfig.cmake
    ${CMAKE_INSTALL_LIBDIR}/pkgconfig/lyxservice63s.pc
    ${CMAKE_INSTALL_INCLUDEDIR}/LyxService63S/interface/main.h
    ${CMAKE_INSTALL_INCLUDEDIR}/LyxService63S/database/cdatabase.h
    ${CMAKE_INSTALL_BINDIR}/lyxsvc
    ${CMAKE_INSTALL_DATADIR}/LyxService63S/schema/sqlite/schema.sql
    ${CMAKE_INSTALL_DATADIR}/LyxService63S/console/index.html
    ${CMAKE_INSTALL_DATADIR}/LyxService63S/console/app.js)
  if(NOT EXISTS ${prefix}/${path})
    message(FATAL_ERROR "packaging test: ${path} was not installed")
  endif()
endforeach()
# The library is found by its SONAME.
find_program(READELF readelf)
if(READELF)
  run("readelf" ${READELF} -d ${prefix}/${CMAKE_INSTALL_LIBDIR}/libLyxService63S.so)
  if(NOT RUN_OUTPUT MATCHES "SONAME\\) *Library soname: \\[libLyxService63S\\.so\\.1\\]")
    message(FATAL_ERROR "packaging test: the library has no SONAME libLyxService63S.so.1")
  endif()
endif()

# The man page is installed (when the build makes it, CMAKE_INSTALL_MANDIR
# is set) and has a section for every command the installed lyxsvc lists.
if(CMAKE_INSTALL_MANDIR)
  set(man ${prefix}/${CMAKE_INSTALL_MANDIR}/man1/lyxsvc.1)
  if(NOT EXISTS ${man})
    message(FATAL_ERROR "packaging test: ${CMAKE_INSTALL_MANDIR}/man1/lyxsvc.1 was not installed")
  endif()
  file(READ ${man} man_page)
  run("lyxsvc --help" ${prefix}/${CMAKE_INSTALL_BINDIR}/lyxsvc --help)
  string(REGEX MATCH "\nSubcommands:\n.*" listed "${RUN_OUTPUT}")
  string(REGEX MATCHALL "\n  [a-z-]+" commands "${listed}")
  if(NOT commands)
    message(FATAL_ERROR "packaging test: lyxsvc --help lists no commands:\n${RUN_OUTPUT}")
  endif()
  foreach(command IN LISTS commands)
    string(STRIP "${command}" command)
    if(NOT man_page MATCHES "\.SS \"lyxsvc ${command}\"")
      message(FATAL_ERROR "packaging test: the man page has no section for lyxsvc ${command}")
    endif()
  endforeach()
endif()

# Only the public API leaves the library.
include(${CMAKE_CURRENT_LIST_DIR}/exported_symbols.cmake)
lyx_check_exported_symbols(${NM} ${prefix}/${CMAKE_INSTALL_LIBDIR}/libLyxService63S.so
                           ${prefix}/${CMAKE_INSTALL_INCLUDEDIR}/LyxService63S)

# The installed lyxsvc runs and takes the installed schema.
set(db ${WORK_DIR}/client.db)
set(ini ${WORK_DIR}/client.ini)
run("lyxsvc init" ${prefix}/${CMAKE_INSTALL_BINDIR}/lyxsvc init --sample --db ${db} --ini ${ini})
if(NOT RUN_OUTPUT MATCHES "schema folder ${prefix}/${CMAKE_INSTALL_DATADIR}/LyxService63S/schema")
  message(FATAL_ERROR "packaging test: lyxsvc init did not use the installed schema:\n${RUN_OUTPUT}")
endif()

run("configure the client with find_package" ${CMAKE_COMMAND} -S ${CLIENT_DIR}
    -B ${WORK_DIR}/client-cmake -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX}
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Release)
run("build the client with find_package" ${CMAKE_COMMAND} --build ${WORK_DIR}/client-cmake)
# The client names the settings file relative to the installed library's
# folder, where the component looks for it.
file(COPY ${ini} DESTINATION ${prefix}/${CMAKE_INSTALL_LIBDIR})
get_filename_component(ini_name ${ini} NAME)
set(component ${WORK_DIR}/client-cmake/liblyx_packaging_component.so)
run("run the client built with find_package" ${WORK_DIR}/client-cmake/lyx_packaging_client ${db}
    ${ini_name} ${component})

if(NOT PKG_CONFIG)
  message(FATAL_ERROR "packaging test: pkg-config is not installed")
endif()
set(ENV{PKG_CONFIG_PATH} ${prefix}/${CMAKE_INSTALL_LIBDIR}/pkgconfig)
run("pkg-config" ${PKG_CONFIG} --cflags --libs lyxservice63s)
separate_arguments(flags UNIX_COMMAND "${RUN_OUTPUT}")
run("build the client with pkg-config" ${CXX} -std=c++20 -Wall -Wextra -Wshadow -Wconversion
    -Werror -o ${WORK_DIR}/client-pc ${CLIENT_DIR}/main.cpp ${flags} -pthread)
set(ENV{LD_LIBRARY_PATH} ${prefix}/${CMAKE_INSTALL_LIBDIR})
run("run the client built with pkg-config" ${WORK_DIR}/client-pc ${db} ${ini_name} ${component})

file(REMOVE_RECURSE ${WORK_DIR})
