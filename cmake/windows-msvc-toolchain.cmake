# Cross build of 64-bit Windows DLLs with the MSVC C++ ABI on Debian, with
# Debian's packages only: clang 14 for the x86_64-pc-windows-msvc target,
# lld-link, mingw-w64's C headers and import libraries for the C runtime
# DLLs (ucrtbase.dll, with vcruntime140.dll's import library made in the
# build), and ODE cross-built with mingw by scripts/setup-windows.sh.
#
# What MSVC's static runtime gives each module (entry points, atexit, the
# non-throwing operator new, type_info's virtual table, _fltused) comes from
# windows/msvc_runtime/; ODE_CHANNELS_MSVC_RUNTIME_STANDIN tells the project to use it.
# A native build with Microsoft's compiler uses none of this file.
#
# 32-bit x86 DLLs: cmake/windows-msvc-x86-toolchain.cmake sets
# ODE_CHANNELS_WINDOWS_ARCH to x86 and includes this file.
if(NOT DEFINED ODE_CHANNELS_WINDOWS_ARCH)
  set(ODE_CHANNELS_WINDOWS_ARCH x64)
endif()
if(ODE_CHANNELS_WINDOWS_ARCH STREQUAL "x64")
  set(CMAKE_SYSTEM_PROCESSOR AMD64)
  set(_target x86_64-pc-windows-msvc)
  set(MINGW_SYSROOT /usr/x86_64-w64-mingw32)
  # llvm-dlltool's machine for the import libraries made in the build.
  set(ODE_CHANNELS_DLLTOOL_MACHINE i386:x86-64)
  set(_arch_flags "")
  set(_ode_folder ode-0.16.2)
elseif(ODE_CHANNELS_WINDOWS_ARCH STREQUAL "x86")
  set(CMAKE_SYSTEM_PROCESSOR X86)
  set(_target i686-pc-windows-msvc)
  set(MINGW_SYSROOT /usr/i686-w64-mingw32)
  set(ODE_CHANNELS_DLLTOOL_MACHINE i386)
  # mingw's headers know the architecture by _X86_; SSE2 arithmetic, as on
  # x64, rather than x87's.
  set(_arch_flags "-D_X86_ -msse2")
  set(_ode_folder ode-0.16.2-x86)
else()
  message(FATAL_ERROR "ODE_CHANNELS_WINDOWS_ARCH is x64 or x86, not '${ODE_CHANNELS_WINDOWS_ARCH}'")
endif()
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_COMPILER_TARGET ${_target})
set(CMAKE_CXX_COMPILER_TARGET ${_target})
set(CMAKE_RC_COMPILER llvm-rc-14)
set(CMAKE_AR llvm-ar-14)
set(CMAKE_RANLIB llvm-ranlib-14)
set(CMAKE_MT llvm-mt-14)
set(CMAKE_DLLTOOL llvm-dlltool-14)

set(ODE_CHANNELS_MSVC_RUNTIME_STANDIN ON)

# ODE's install tree from the setup script's cache (the same folder the
# script names), found through ODE's own CMake package.
if(DEFINED ENV{ODE_CHANNELS_WINDOWS_CACHE})
  set(_windows_cache "$ENV{ODE_CHANNELS_WINDOWS_CACHE}")
elseif(DEFINED ENV{XDG_CACHE_HOME})
  set(_windows_cache "$ENV{XDG_CACHE_HOME}/ode-channels-windows")
else()
  set(_windows_cache "$ENV{HOME}/.cache/ode-channels-windows")
endif()
set(ODE_WINDOWS_PREFIX "${_windows_cache}/${_ode_folder}" CACHE PATH "ODE built for Windows (scripts/setup-windows.sh)")
list(APPEND CMAKE_PREFIX_PATH "${ODE_WINDOWS_PREFIX}")
set(CMAKE_FIND_ROOT_PATH "${ODE_WINDOWS_PREFIX}" "${MINGW_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# mingw's C headers in MSVC mode: the forced include puts their GNU-only
# configuration right. No math errno: sqrt would call a function that no
# C runtime DLL exports.
# <new> comes from windows/msvc_runtime/include: there is no C++ library.
get_filename_component(_runtime_dir "${CMAKE_CURRENT_LIST_DIR}/../windows/msvc_runtime" ABSOLUTE)
set(_header_flags "-isystem ${_runtime_dir}/include -isystem ${MINGW_SYSROOT}/include -include ${_runtime_dir}/mingw_headers.h")
set(CMAKE_C_FLAGS_INIT "-fms-extensions -fms-compatibility -D_UCRT -D__CRT__NO_INLINE -fno-math-errno ${_arch_flags} ${_header_flags}")
set(CMAKE_CXX_FLAGS_INIT "${CMAKE_C_FLAGS_INIT}")

# No default libraries (msvcrt.lib, oldnames.lib and the rest are MSVC's):
# every module names its C runtime import libraries itself.
set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "")
set(CMAKE_CXX_STANDARD_LIBRARIES "" CACHE STRING "")
set(_link_flags "-Xlinker /nodefaultlib")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_link_flags}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${_link_flags}")
if(ODE_CHANNELS_WINDOWS_ARCH STREQUAL "x86")
  # A 32-bit image links SafeSEH-clean by default, which lld-link refuses
  # for an object without a SafeSEH table, as are those of mingw's import
  # libraries (libucrtbase.a, libkernel32.a: made by GNU tools). The test
  # programs import the C runtime through them: /safeseh:no. The plug-ins
  # link SafeSEH-clean (channel_plugin_runtime); the stand-in DLLs say
  # /safeseh:no themselves (windows_stand_in_link).
  string(APPEND _link_flags " -Xlinker /safeseh:no")
endif()
set(CMAKE_EXE_LINKER_FLAGS_INIT "${_link_flags}")

# Compiler checks compile only: linking a program needs the runtime pieces
# that this project builds.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
