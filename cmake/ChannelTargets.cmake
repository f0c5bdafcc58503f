# One place for the flags every target of this project gets.

# The same warnings on every target of ours; errors when ODE_CHANNELS_WERROR
# is on (the presets and CI), so that a newer compiler's new warning does
# not stop a user's plain build.
function(channel_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  endif()
  set_target_properties(${target} PROPERTIES COMPILE_WARNING_AS_ERROR ${ODE_CHANNELS_WERROR})
endfunction()

# Sanitizers, when the sanitize preset asks. Plug-ins leave out the vptr
# check: it makes a virtual call through a class of another library refer to
# that library's typeinfo, so the command library would no longer load
# without the float channel library.
function(channel_sanitize target)
  cmake_parse_arguments(ARG "PLUGIN" "" "" ${ARGN})
  if(ODE_CHANNELS_SANITIZE)
    set(flags -fsanitize=address,undefined -fsanitize=float-cast-overflow
              -fno-sanitize-recover=all -fno-omit-frame-pointer)
    if(ARG_PLUGIN)
      list(APPEND flags -fno-sanitize=vptr)
    endif()
    target_compile_options(${target} PRIVATE ${flags})
    target_link_options(${target} PRIVATE ${flags})
  endif()
endfunction()

# The run path of a binary, the same in the build and the installed tree:
# relative to the binary itself, and exactly the given entries (the path
# CMake computes for the build tree may end in an empty entry, which the
# loader reads as the current directory).
function(channel_run_path target path)
  set_target_properties(${target} PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "${path}")
endfunction()

# The Windows cross build: a plug-in (or the frame's objects) links its own
# small runtime (windows/msvc_runtime/plugin_runtime) in place of the one
# the other modules take from the C runtime DLLs, and is built without
# exceptions (nothing of it throws), so it imports KERNEL32 and the host's
# libraries only.
function(channel_plugin_runtime target)
  if(ODE_CHANNELS_MSVC_RUNTIME_STANDIN)
    get_target_property(libraries ${target} LINK_LIBRARIES)
    if(libraries)
      list(REMOVE_ITEM libraries msvc_runtime)
      set_property(TARGET ${target} PROPERTY LINK_LIBRARIES "${libraries}")
    endif()
    target_link_libraries(${target} PRIVATE plugin_runtime)
    target_compile_options(${target} PRIVATE -fno-exceptions)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      # SafeSEH-clean on x86: every object is clang's or llvm-dlltool's, and
      # as the plug-in has no exception handler at all the linker marks the
      # image NO_SEH (no handler of it may ever be dispatched).
      target_link_options(${target} PRIVATE LINKER:/safeseh)
    endif()
  endif()
endfunction()

# A channel plug-in: a shared library named after its type GUID, without a
# prefix, in the plug-in folder (GUID.so; on Windows GUID.dll, its import
# library GUID.lib beside it).
# A DLL of the Windows stand-ins that imports the C runtime through
# mingw's import libraries: on x86 their GNU-made objects carry no SafeSEH
# table, so the DLL links with /safeseh:no (stand-ins and tests only, never
# released).
function(windows_stand_in_link target)
  if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
    target_link_options(${target} PRIVATE LINKER:/safeseh:no)
  endif()
endfunction()

function(add_channel_plugin target guid)
  cmake_parse_arguments(ARG "" "OUTPUT_DIR" "SOURCES" ${ARGN})
  if(NOT ARG_OUTPUT_DIR)
    set(ARG_OUTPUT_DIR ${PLUGIN_DIR})
  endif()
  add_library(${target} SHARED ${ARG_SOURCES})
  # The frame's objects and headers, and the declared interfaces.
  target_link_libraries(${target} PRIVATE module_frame)
  target_compile_definitions(${target} PRIVATE BUILDING_CHANNEL_PLUGIN)
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME ${guid} SUFFIX ${CMAKE_SHARED_LIBRARY_SUFFIX}
    LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIR}
    RUNTIME_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIR}
    ARCHIVE_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIR})
  if(NOT WIN32)
    # The SONAME is the file name, so a library linked against this one
    # names it by its GUID (a DLL's import library names the DLL itself).
    set_target_properties(${target} PROPERTIES NO_SONAME OFF)
    channel_run_path(${target} "$ORIGIN:$ORIGIN/../stand-ins")
  endif()
  channel_warnings(${target})
  channel_sanitize(${target} PLUGIN)
  channel_plugin_runtime(${target})
endfunction()
