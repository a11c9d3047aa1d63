# SPDX-License-Identifier: MIT
# The set-up script's package lists against what this build really used: every
# program, library configuration and packaging tool that configuring found
# (the compiler, CMake and Ninja, CLI11, nlohmann-json, GoogleTest, gzip, the
# tools CPack builds the Debian package with, the test tools) must come from
# a package that `tools/setup.sh --tests` installs, from a direct dependency
# of one, or from an essential package of every Debian system. A file that
# no Debian package owns (a tool installed by hand) is named and left out.
#
# Inputs: SETUP (tools/setup.sh), BASH, DPKG_QUERY, FOUND (NAME=PATH items
# separated by |, PATH a file or a CMake package folder).
cmake_minimum_required(VERSION 3.25)

if(NOT DPKG_QUERY OR NOT BASH)
  message("SKIPPED: no dpkg-query: not a Debian system")
  return()
endif()

function(fail text)
  message(FATAL_ERROR "${text}")
endfunction()

execute_process(COMMAND "${BASH}" "${SETUP}" --list --tests OUTPUT_VARIABLE listed RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR listed STREQUAL "")
  fail("${SETUP} --list --tests failed (${rc})")
endif()
string(REPLACE "\n" ";" listed "${listed}")
list(FILTER listed EXCLUDE REGEX "^$")

# The packages a listed one depends on directly (all alternatives), and the
# essential and required ones that every Debian system has.
set(accepted ${listed})
execute_process(COMMAND "${DPKG_QUERY}" -W "-f=\${Depends}, \${Pre-Depends}\n" ${listed}
                OUTPUT_VARIABLE depends ERROR_QUIET)
string(REGEX REPLACE "\\([^)]*\\)|:[a-z0-9]+" "" depends "${depends}")
string(REGEX REPLACE "[ \t\n,|]+" ";" depends "${depends}")
list(APPEND accepted ${depends})
execute_process(COMMAND "${DPKG_QUERY}" -W "-f=\${Package} \${Essential} \${Priority}\n"
                OUTPUT_VARIABLE base ERROR_QUIET)
string(REGEX MATCHALL "[^\n]+ (yes [^\n]*|[^\n]* required)\n" base "${base}")
foreach(line IN LISTS base)
  string(REGEX REPLACE " .*" "" name "${line}")
  list(APPEND accepted "${name}")
endforeach()
list(REMOVE_DUPLICATES accepted)

# The package owning PATH, following symbolic links (alternatives) until a
# path is owned, and trying both sides of the merged /usr.
function(owner_of path out)
  set(${out} "" PARENT_SCOPE)
  foreach(hop RANGE 8)
    set(tries "${path}")
    if(path MATCHES "^/usr(/(bin|sbin|lib[^/]*)/.*)$")
      list(APPEND tries "${CMAKE_MATCH_1}")
    elseif(path MATCHES "^/(bin|sbin|lib[^/]*)/")
      list(APPEND tries "/usr${path}")
    endif()
    foreach(try IN LISTS tries)
      execute_process(COMMAND "${DPKG_QUERY}" -S "${try}" OUTPUT_VARIABLE found RESULT_VARIABLE rc ERROR_QUIET)
      if(rc EQUAL 0 AND found MATCHES "^([^:\n]+(:[a-z0-9]+)?(, [^:\n]+)*): ")
        string(REGEX REPLACE ":[a-z0-9]+" "" names "${CMAKE_MATCH_1}")
        string(REPLACE ", " ";" names "${names}")
        set(${out} "${names}" PARENT_SCOPE)
        return()
      endif()
    endforeach()
    if(NOT IS_SYMLINK "${path}")
      return()
    endif()
    file(READ_SYMLINK "${path}" target)
    if(NOT IS_ABSOLUTE "${target}")
      get_filename_component(dir "${path}" DIRECTORY)
      set(target "${dir}/${target}")
    endif()
    set(path "${target}")
  endforeach()
endfunction()

set(checked 0)
set(unowned)
set(wrong)
string(REPLACE "|" ";" found_items "${FOUND}")
list(FILTER found_items EXCLUDE REGEX "^$")
foreach(item IN LISTS found_items)
  if(NOT item MATCHES "^([^=]+)=(.*)$")
    fail("not NAME=PATH: ${item}")
  endif()
  set(name "${CMAKE_MATCH_1}")
  set(path "${CMAKE_MATCH_2}")
  if(path STREQUAL "" OR path MATCHES "NOTFOUND$")
    continue()
  endif()
  # A CMake package is owned through its configuration file.
  if(IS_DIRECTORY "${path}")
    file(GLOB configs "${path}/*Config.cmake" "${path}/*-config.cmake")
    list(GET configs 0 path)
  endif()
  owner_of("${path}" owners)
  if(owners STREQUAL "")
    list(APPEND unowned "${name} (${path})")
    continue()
  endif()
  set(ok FALSE)
  foreach(owner IN LISTS owners)
    if(owner IN_LIST accepted)
      set(ok TRUE)
    endif()
  endforeach()
  if(NOT ok)
    list(APPEND wrong "${name}: ${path} comes from ${owners}")
  endif()
  math(EXPR checked "${checked} + 1")
endforeach()

if(unowned)
  string(REPLACE ";" ", " unowned "${unowned}")
  message(STATUS "not from a Debian package, not checked: ${unowned}")
endif()
if(wrong)
  string(REPLACE ";" "\n  " wrong "${wrong}")
  fail("the build used packages that tools/setup.sh does not install:\n  ${wrong}\nadd them to its lists")
endif()
if(checked EQUAL 0)
  fail("nothing the build found is owned by a Debian package")
endif()
message(STATUS "${checked} tools and libraries the build found come from the packages of tools/setup.sh")
