# SPDX-License-Identifier: GPL-3.0-or-later
# A 32-bit x86 build on a 64-bit Debian machine: the native compiler with
# -m32 and Debian's i386 libraries through multiarch
# (scripts/install-deps --i386 installs them).
#
#   cmake -S . -B build-i386 --toolchain cmake/i386-toolchain.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT -m32)
set(CMAKE_CXX_FLAGS_INIT -m32)
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -m32)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
# pkg-config must describe the i386 libraries, not the machine's own.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig)
# The machine runs i386 programs itself: tests run without an emulator.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
