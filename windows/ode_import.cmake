# The ODE DLL's name: the command library imports nothing from ODE and
# finds it in the process at run time, trying this name first (when it is
# loaded and is a double-precision ODE) and then every loaded module; the
# stand-in companions and the smoke host import ODE under this name. ODE's
# own CMake build names its double-precision DLL ode_double.dll with MSVC,
# the default.
set(ODE_CHANNELS_WINDOWS_ODE_DLL "ode_double.dll" CACHE STRING
    "File name of the ODE DLL (double precision) that the command library tries first and the stand-ins import")
if(NOT ODE_CHANNELS_WINDOWS_ODE_DLL MATCHES "^[A-Za-z0-9_.+-]+\\.dll$")
  message(FATAL_ERROR "ODE_CHANNELS_WINDOWS_ODE_DLL must be a DLL's file name, not '${ODE_CHANNELS_WINDOWS_ODE_DLL}'")
endif()

get_target_property(_ode_configurations ODE::ODE IMPORTED_CONFIGURATIONS)
list(GET _ode_configurations 0 _ode_configuration)
get_target_property(ODE_PACKAGE_DLL ODE::ODE IMPORTED_LOCATION_${_ode_configuration})
get_filename_component(_ode_package_name "${ODE_PACKAGE_DLL}" NAME)

if(CMAKE_DLLTOOL)
  # The cross build: an import library for that name, made with llvm-dlltool
  # from a .def of every function the ODE DLL at hand exports. The tests
  # copy that DLL under the name (windows/smoke_host).
  find_program(ODE_CHANNELS_READOBJ NAMES llvm-readobj-14 llvm-readobj REQUIRED)
  set(_import_dir ${CMAKE_BINARY_DIR}/ode-import)
  execute_process(COMMAND ${ODE_CHANNELS_READOBJ} --coff-exports ${ODE_PACKAGE_DLL}
                  OUTPUT_VARIABLE _exports RESULT_VARIABLE _status)
  string(REGEX MATCHALL "\n  Name: [A-Za-z0-9_@?$]+" ODE_EXPORTED_NAMES "${_exports}")
  if(NOT _status EQUAL 0 OR NOT ODE_EXPORTED_NAMES)
    message(FATAL_ERROR "Could not read the exports of ${ODE_PACKAGE_DLL}")
  endif()
  # An import library naming ODE's DLL `dll_name`: its path in `out_var`.
  function(ode_import_library dll_name out_var)
    get_filename_component(stem "${dll_name}" NAME_WE)
    set(def ${_import_dir}/${stem}.def)
    set(library ${_import_dir}/${stem}.lib)
    set(text "LIBRARY ${dll_name}\nEXPORTS\n")
    foreach(name IN LISTS ODE_EXPORTED_NAMES)
      string(REPLACE "\n  Name: " "" name "${name}")
      string(APPEND text "  ${name}\n")
    endforeach()
    file(MAKE_DIRECTORY ${_import_dir})
    file(WRITE ${def} "${text}")
    execute_process(COMMAND ${CMAKE_DLLTOOL} -m ${ODE_CHANNELS_DLLTOOL_MACHINE} -d ${def} -l ${library} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${CMAKE_DLLTOOL} could not make ${library}")
    endif()
    set(${out_var} ${library} PARENT_SCOPE)
  endfunction()
  ode_import_library(${ODE_CHANNELS_WINDOWS_ODE_DLL} ODE_IMPORT_LIBRARY)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ODE_PACKAGE_DLL})
  foreach(_configuration IN LISTS _ode_configurations)
    set_target_properties(ODE::ODE PROPERTIES IMPORTED_IMPLIB_${_configuration} ${ODE_IMPORT_LIBRARY})
  endforeach()
endif()
# A native build links ODE's own import library (its stand-ins import the
# DLL that ODE's build made); the plug-ins import no ODE either way.
