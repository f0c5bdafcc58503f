# Install rules of the whole project. The installed tree mirrors the build
# tree, so that channel-host finds ../plugins and ../stand-ins and every
# library finds its neighbours through $ORIGIN run paths, wherever the tree
# is moved:
#   <prefix>/lib/ode-channels/plugins/    the two channel plug-ins
#   <prefix>/lib/ode-channels/stand-ins/  stand-ins for what a real host
#                                         brings (never copy these beside one)
#   <prefix>/lib/ode-channels/bin/channel-host
#   <prefix>/bin/channel-host             relative symbolic link to the above
#   <prefix>/share/ode-channels/scenes/   sample scenes
#   <prefix>/share/doc/ode-channels/      documentation
set(ODE_CHANNELS_ROOT ${CMAKE_INSTALL_LIBDIR}/ode-channels)

install(TARGETS ode_command ode_info_value LIBRARY DESTINATION ${ODE_CHANNELS_ROOT}/plugins)
install(TARGETS Corvane ode_companions ode_controls float_channel LIBRARY DESTINATION ${ODE_CHANNELS_ROOT}/stand-ins)
install(TARGETS channel-host RUNTIME DESTINATION ${ODE_CHANNELS_ROOT}/bin)
# The host library needs only the system's libraries; the others find it
# beside themselves or in ../stand-ins.
set_target_properties(Corvane PROPERTIES INSTALL_RPATH "$ORIGIN")

file(RELATIVE_PATH ODE_CHANNELS_HOST_LINK /${CMAKE_INSTALL_BINDIR} /${ODE_CHANNELS_ROOT}/bin/channel-host)
install(CODE "
  set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/channel-host\")
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(REMOVE \"\${link}\")
  file(CREATE_LINK ${ODE_CHANNELS_HOST_LINK} \"\${link}\" SYMBOLIC)
  message(STATUS \"Installing: \${link} -> ${ODE_CHANNELS_HOST_LINK}\")
")

file(GLOB ODE_CHANNELS_SCENES ${PROJECT_SOURCE_DIR}/scenes/*.json)
install(FILES ${ODE_CHANNELS_SCENES} DESTINATION ${CMAKE_INSTALL_DATADIR}/ode-channels/scenes)
file(GLOB ODE_CHANNELS_DOCS ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${ODE_CHANNELS_DOCS} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/ode-channels)

# The stand-in host SDK, for building the plug-ins alone against it
# (ODE_CHANNELS_SDK_DIR): not part of a plain install, only of
#   cmake --install BUILD --component sdk --prefix SDK
install(FILES contract/corvane.h contract/float_channel.h contract/ode_companions.h
              contract/platform/guid.h contract/platform/plugin_export.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT sdk EXCLUDE_FROM_ALL)
install(TARGETS Corvane float_channel LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT sdk EXCLUDE_FROM_ALL)
