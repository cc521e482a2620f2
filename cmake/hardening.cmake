# SPDX-License-Identifier: GPL-3.0-or-later
# Release and RelWithDebInfo builds, and so the Debian package, are hardened
# as a distribution's packages are, and carry no build paths.
#
# A packager's own flags are respected: CXXFLAGS and LDFLAGS (which CMake
# reads on the first configure) and CPPFLAGS come after these on the command
# line, so they win, and a hardening flag that the packager's flags already
# name in any form is left out rather than fought over.

string(APPEND CMAKE_CXX_FLAGS " $ENV{CPPFLAGS}")
set(packager_flags "${CMAKE_CXX_FLAGS} ${CMAKE_EXE_LINKER_FLAGS}")

# Puts `flag` in front of the flags in `variable` unless the packager's
# flags match `pattern`.
macro(harden variable flag pattern)
  if(NOT packager_flags MATCHES "${pattern}")
    string(PREPEND ${variable} "${flag} ")
  endif()
endmacro()

string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type)
if(build_type STREQUAL "RELEASE" OR build_type STREQUAL "RELWITHDEBINFO")
  harden(CMAKE_CXX_FLAGS -fstack-protector-strong "stack-protector")
  harden(CMAKE_CXX_FLAGS -D_FORTIFY_SOURCE=2 "_FORTIFY_SOURCE")
  harden(CMAKE_CXX_FLAGS "-Wformat -Werror=format-security" "format-security")
  harden(CMAKE_CXX_FLAGS -fstack-clash-protection "stack-clash-protection")
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|i.86")
    harden(CMAKE_CXX_FLAGS -fcf-protection "cf-protection")
  endif()
  harden(CMAKE_EXE_LINKER_FLAGS "-Wl,-z,relro" "relro")
  harden(CMAKE_EXE_LINKER_FLAGS "-Wl,-z,now" "z,now")
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  include(CheckPIESupported)
  check_pie_supported()
  # The same binaries whichever directory they are built in.
  string(APPEND CMAKE_CXX_FLAGS " -ffile-prefix-map=${PROJECT_SOURCE_DIR}=."
         " -ffile-prefix-map=${PROJECT_BINARY_DIR}=.")
  set(KEYTOOLS_HARDENED ON)
endif()
