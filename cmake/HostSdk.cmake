# The host libraries the plug-ins link: this project's stand-ins by default,
# or a host SDK's when ODE_CHANNELS_SDK_DIR names one (its include/ holds
# corvane.h, float_channel.h, ode_companions.h and what they include; its
# lib/ the host core library Corvane and the float channel library).
# Either way the plug-ins see three targets:
#   ode_channels::contract       the declared interfaces' headers
#   ode_channels::host           the host core library Corvane
#   ode_channels::float_channel  the float channel library
if(ODE_CHANNELS_SDK_DIR)
  find_path(ODE_CHANNELS_SDK_INCLUDE corvane.h PATHS ${ODE_CHANNELS_SDK_DIR}/include NO_DEFAULT_PATH REQUIRED)
  find_library(ODE_CHANNELS_SDK_HOST NAMES Corvane PATHS ${ODE_CHANNELS_SDK_DIR}/lib NO_DEFAULT_PATH REQUIRED)
  find_library(ODE_CHANNELS_SDK_FLOAT
    NAMES ${ODE_CHANNELS_FLOAT_CHANNEL_GUID}${CMAKE_SHARED_LIBRARY_SUFFIX} ${ODE_CHANNELS_FLOAT_CHANNEL_GUID}
    PATHS ${ODE_CHANNELS_SDK_DIR}/lib NO_DEFAULT_PATH REQUIRED)
  add_library(ode_channels_contract INTERFACE)
  target_include_directories(ode_channels_contract INTERFACE ${ODE_CHANNELS_SDK_INCLUDE})
  add_library(ode_channels::contract ALIAS ode_channels_contract)
  add_library(ode_channels::host SHARED IMPORTED)
  add_library(ode_channels::float_channel SHARED IMPORTED)
  foreach(pair "host;ODE_CHANNELS_SDK_HOST" "float_channel;ODE_CHANNELS_SDK_FLOAT")
    list(GET pair 0 name)
    list(GET pair 1 variable)
    if(WIN32)
      set_target_properties(ode_channels::${name} PROPERTIES IMPORTED_IMPLIB ${${variable}})
    else()
      set_target_properties(ode_channels::${name} PROPERTIES IMPORTED_LOCATION ${${variable}})
    endif()
    set_target_properties(ode_channels::${name} PROPERTIES INTERFACE_LINK_LIBRARIES ode_channels::contract)
  endforeach()
  message(STATUS "Plug-ins alone, against the host SDK in ${ODE_CHANNELS_SDK_DIR}")
endif()
# Without an SDK, contract/ defines ode_channels::contract and stand-ins/ the
# two libraries.
