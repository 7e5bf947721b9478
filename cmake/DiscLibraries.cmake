# The disc image and archive libraries. Only their headers are used at build
# time: the core loads them on first use (src/drives/DiscLibraries.cpp), so
# the programs start without them. Their sonames are taken from the libraries
# found here, and the Debian packages that install them from dpkg, for the
# core's messages and for the package's Depends (dpkg-shlibdeps cannot see a
# library that is not linked).
find_package(PkgConfig REQUIRED)

# ocat_runtime_library(VAR MODULE NAME): the pkg-config MODULE whose shared
# library is libNAME. Makes the imported target PkgConfig::VAR (headers and
# link line, for code that may link it: tests) and sets VAR_SONAME,
# VAR_PACKAGE and VAR_DEPENDS (the package at least as new as the headers).
function(ocat_runtime_library var module name)
  pkg_check_modules(${var} REQUIRED IMPORTED_TARGET GLOBAL ${module})
  find_library(${var}_FILE NAMES ${name} HINTS ${${var}_LIBRARY_DIRS} NO_CACHE REQUIRED)
  file(REAL_PATH "${${var}_FILE}" real)
  if(NOT "${real}" STREQUAL "${${var}_NAMES_OF}")
    execute_process(COMMAND ${CMAKE_OBJDUMP} -p "${real}" OUTPUT_VARIABLE dump
                    RESULT_VARIABLE failed ERROR_QUIET)
    if(failed OR NOT dump MATCHES "SONAME +([^ \t\r\n]+)")
      message(FATAL_ERROR "No SONAME found in ${real} (${CMAKE_OBJDUMP} -p)")
    endif()
    set(soname ${CMAKE_MATCH_1})
    set(package "")
    find_program(OCAT_DPKG_QUERY dpkg-query)
    if(OCAT_DPKG_QUERY)
      execute_process(COMMAND ${OCAT_DPKG_QUERY} -S "${real}" OUTPUT_VARIABLE owner
                      RESULT_VARIABLE failed ERROR_QUIET)
      if(NOT failed AND owner MATCHES "^([^:, ]+)")
        set(package ${CMAKE_MATCH_1})
      endif()
    endif()
    if(package STREQUAL "")
      # Debian's rule for library packages: libfoo.so.N is in libfooN, or
      # libfoo-N when the name ends in a digit.
      string(REGEX MATCH "^(.*)\\.so\\.([^.]+)" _ "${soname}")
      if(CMAKE_MATCH_1 MATCHES "[0-9]$")
        set(package "${CMAKE_MATCH_1}-${CMAKE_MATCH_2}")
      else()
        set(package "${CMAKE_MATCH_1}${CMAKE_MATCH_2}")
      endif()
      message(STATUS "${soname}: no package owns ${real}; taken to be ${package}")
    endif()
    set(${var}_NAMES_OF "${real}" CACHE INTERNAL "")
    set(${var}_SONAME ${soname} CACHE INTERNAL "")
    set(${var}_PACKAGE ${package} CACHE INTERNAL "")
  endif()
  set(${var}_DEPENDS "${${var}_PACKAGE} (>= ${${var}_VERSION})" CACHE INTERNAL "")
endfunction()

ocat_runtime_library(OCAT_LIBCDIO libcdio cdio)
ocat_runtime_library(OCAT_LIBISO9660 libiso9660 iso9660)
ocat_runtime_library(OCAT_LIBUDFREAD libudfread udfread)
ocat_runtime_library(OCAT_LIBARCHIVE libarchive archive)
set(OCAT_DISC_LIBRARY_DEPENDS
  ${OCAT_LIBARCHIVE_DEPENDS} ${OCAT_LIBCDIO_DEPENDS} ${OCAT_LIBISO9660_DEPENDS} ${OCAT_LIBUDFREAD_DEPENDS})
configure_file(${CMAKE_CURRENT_LIST_DIR}/DiscLibraryNames.h.in
               ${PROJECT_BINARY_DIR}/generated/DiscLibraryNames.h @ONLY)
