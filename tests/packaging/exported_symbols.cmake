# Part of the packaging test: the installed library exports the public API
# and nothing of the component's internals. The public names are read from
# the installed headers: what they mark LYX_EXPORT (classes and functions)
# and the types they define (which appear in the exported signatures). Every
# dynamic symbol that names something of namespace lyx may name only those;
# one that names nothing of lyx must be standard-library template code or
# an ELF marker. Every name marked LYX_EXPORT must be exported.

# The names the installed headers under include_dir declare in namespace lyx:
# <marked_out> those marked LYX_EXPORT, <types_out> the types defined there.
function(lyx_public_names include_dir marked_out types_out)
  file(GLOB_RECURSE headers ${include_dir}/*.h)
  set(marked)
  set(types)
  foreach(header IN LISTS headers)
    file(READ ${header} text)
    # class LYX_EXPORT Main {, class LYX_EXPORT ComponentCreationError : ...
    string(REGEX MATCHALL "(class|struct) LYX_EXPORT [A-Za-z_0-9]+" found "${text}")
    foreach(f IN LISTS found)
      string(REGEX REPLACE ".* " "" name "${f}")
      list(APPEND marked ${name})
    endforeach()
    # LYX_EXPORT std::string LoadComponentLibrary(
    string(REGEX MATCHALL "\nLYX_EXPORT [^;(]*[ *&]([A-Za-z_0-9]+)\\(" found "${text}")
    foreach(f IN LISTS found)
      string(REGEX REPLACE ".*[ *&]([A-Za-z_0-9]+)\\($" "\\1" name "${f}")
      list(APPEND marked ${name})
    endforeach()
    # Defined types: class/struct/enum X {, class X : base, using X = ...
    string(REGEX MATCHALL
           "(enum class|class|struct|enum) (LYX_EXPORT )?[A-Za-z_0-9]+ *(: *[A-Za-z_0-9:]+ *)?[:{]"
           found "${text}")
    foreach(f IN LISTS found)
      string(REGEX REPLACE "^(enum class|class|struct|enum) (LYX_EXPORT )?([A-Za-z_0-9]+).*"
                           "\\3" name "${f}")
      list(APPEND types ${name})
    endforeach()
    string(REGEX MATCHALL "using [A-Za-z_0-9]+ =" found "${text}")
    foreach(f IN LISTS found)
      string(REGEX REPLACE "using ([A-Za-z_0-9]+) =" "\\1" name "${f}")
      list(APPEND types ${name})
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES marked)
  list(REMOVE_DUPLICATES types)
  set(${marked_out} ${marked} PARENT_SCOPE)
  set(${types_out} ${marked} ${types} PARENT_SCOPE)
endfunction()

# Fails the test when library exports a symbol outside the public API of the
# headers under include_dir, or misses a name they mark LYX_EXPORT.
function(lyx_check_exported_symbols nm library include_dir)
  execute_process(COMMAND ${nm} -D --defined-only -C ${library} RESULT_VARIABLE rc
                  OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "packaging test: nm failed (${rc})\n${err}")
  endif()
  lyx_public_names(${include_dir} marked public)
  if(NOT marked)
    message(FATAL_ERROR "packaging test: the installed headers mark nothing LYX_EXPORT")
  endif()
  # One symbol a line, after its address and kind letter.
  string(REPLACE ";" "\\;" out "${out}")
  string(REPLACE "\n" ";" lines "${out}")
  set(count 0)
  set(outside)
  set(seen)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[0-9a-f]* *[A-Za-z] " "" symbol "${line}")
    if(symbol STREQUAL "")
      continue()
    endif()
    math(EXPR count "${count} + 1")
    string(REGEX MATCHALL "lyx::[A-Za-z_0-9]+" names "${symbol}")
    if(names)
      foreach(qualified IN LISTS names)
        string(REPLACE "lyx::" "" name "${qualified}")
        if(name IN_LIST public)
          list(APPEND seen ${name})
        else()
          list(APPEND outside "${symbol}")
          break()
        endif()
      endforeach()
    elseif(NOT symbol MATCHES "std::" AND
           NOT symbol MATCHES "^(_init|_fini|_edata|_end|__bss_start)$")
      list(APPEND outside "${symbol}")
    endif()
  endforeach()
  message(STATUS "exported symbols: ${count}")
  if(outside)
    list(LENGTH outside n)
    list(JOIN outside "\n  " listed)
    message(FATAL_ERROR "packaging test: ${n} exported symbols outside the public API:\n"
                        "  ${listed}")
  endif()
  foreach(name IN LISTS marked)
    if(NOT name IN_LIST seen)
      message(FATAL_ERROR "packaging test: ${name} is marked LYX_EXPORT but not exported")
    endif()
  endforeach()
endfunction()
