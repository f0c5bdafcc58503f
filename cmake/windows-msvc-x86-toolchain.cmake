# Cross build of 32-bit x86 Windows DLLs with the MSVC C++ ABI: the same
# route as the 64-bit build (cmake/windows-msvc-toolchain.cmake), for
# i686-pc-windows-msvc, over mingw's i686 headers and import libraries and
# the 32-bit ODE that scripts/setup-windows.sh builds.
set(ODE_CHANNELS_WINDOWS_ARCH x86)
include(${CMAKE_CURRENT_LIST_DIR}/windows-msvc-toolchain.cmake)
