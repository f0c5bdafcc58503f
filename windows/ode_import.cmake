# The ODE DLL's name as the command library imports it: a build setting, so
# that the plug-in imports the very DLL the host's companion plug-ins use
# (two ODE DLLs in one process would not share bodies). ODE's own CMake
# build names its double-precision DLL ode_double.dll with MSVC, the default.
set(ODE_CHANNELS_WINDOWS_ODE_DLL "ode_double.dll" CACHE STRING
    "File name of the ODE DLL (double precision) that the command library and the stand-in companions import")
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
  get_filename_component(_stem "${ODE_CHANNELS_WINDOWS_ODE_DLL}" NAME_WE)
  set(ODE_IMPORT_DEF ${_import_dir}/${_stem}.def)
  set(ODE_IMPORT_LIBRARY ${_import_dir}/${_stem}.lib)
  execute_process(COMMAND ${ODE_CHANNELS_READOBJ} --coff-exports ${ODE_PACKAGE_DLL}
                  OUTPUT_VARIABLE _exports RESULT_VARIABLE _status)
  string(REGEX MATCHALL "\n  Name: [A-Za-z0-9_@?$]+" _names "${_exports}")
  if(NOT _status EQUAL 0 OR NOT _names)
    message(FATAL_ERROR "Could not read the exports of ${ODE_PACKAGE_DLL}")
  endif()
  set(_def "LIBRARY ${ODE_CHANNELS_WINDOWS_ODE_DLL}\nEXPORTS\n")
  foreach(_name IN LISTS _names)
    string(REPLACE "\n  Name: " "" _name "${_name}")
    string(APPEND _def "  ${_name}\n")
  endforeach()
  file(MAKE_DIRECTORY ${_import_dir})
  file(WRITE ${ODE_IMPORT_DEF} "${_def}")
  execute_process(COMMAND ${CMAKE_DLLTOOL} -m ${ODE_CHANNELS_DLLTOOL_MACHINE} -d ${ODE_IMPORT_DEF} -l ${ODE_IMPORT_LIBRARY}
                  RESULT_VARIABLE _status)
  if(NOT _status EQUAL 0)
    message(FATAL_ERROR "${CMAKE_DLLTOOL} could not make ${ODE_IMPORT_LIBRARY}")
  endif()
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ODE_PACKAGE_DLL})
  foreach(_configuration IN LISTS _ode_configurations)
    set_target_properties(ODE::ODE PROPERTIES IMPORTED_IMPLIB_${_configuration} ${ODE_IMPORT_LIBRARY})
  endforeach()
elseif(NOT _ode_package_name STREQUAL ODE_CHANNELS_WINDOWS_ODE_DLL)
  # A native build links ODE's own import library, which names the DLL
  # that ODE's build made.
  message(FATAL_ERROR "ODE's package names its DLL ${_ode_package_name}, not ${ODE_CHANNELS_WINDOWS_ODE_DLL}: "
                      "build ODE under that name, or set ODE_CHANNELS_WINDOWS_ODE_DLL=${_ode_package_name}")
endif()
