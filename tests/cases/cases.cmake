# The shared channel cases (tests/cases) as a static library over the
# minimal companions, for the Linux minimal-host test and the Windows smoke
# host alike. `companions` is the minimal companions' target of the build.
function(add_channel_cases target companions)
  set(dir ${PROJECT_SOURCE_DIR}/tests/cases)
  add_library(${target} STATIC ${dir}/case_support.cpp ${dir}/case_channels.cpp ${dir}/case_runner.cpp)
  target_include_directories(${target} PUBLIC ${dir})
  target_link_libraries(${target} PUBLIC ${companions}
    ode_channels::command_channel_headers ode_channels::info_value_channel_headers)
  channel_warnings(${target})
  if(NOT CMAKE_SYSTEM_NAME STREQUAL "Windows")
    # Written without the C++ standard library: make any such include an error.
    target_compile_options(${target} PRIVATE -nostdinc++)
    channel_sanitize(${target})
    # The plug-in classes are used through their headers, never linked.
    if(ODE_CHANNELS_SANITIZE)
      target_compile_options(${target} PRIVATE -fno-sanitize=vptr)
    endif()
  endif()
endfunction()
