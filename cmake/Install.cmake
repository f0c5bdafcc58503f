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
set(ODE_CHANNELS_ROOT lib/ode-channels)

install(TARGETS ode_command ode_info_value LIBRARY DESTINATION ${ODE_CHANNELS_ROOT}/plugins)
install(TARGETS Corvane ode_companions float_channel LIBRARY DESTINATION ${ODE_CHANNELS_ROOT}/stand-ins)
install(TARGETS channel-host RUNTIME DESTINATION ${ODE_CHANNELS_ROOT}/bin)
# The host library needs only the system's libraries; the others find it
# beside themselves or in ../stand-ins.
set_target_properties(Corvane PROPERTIES INSTALL_RPATH "$ORIGIN")

install(CODE [[
  set(link "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin/channel-host")
  file(MAKE_DIRECTORY "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin")
  file(REMOVE "${link}")
  file(CREATE_LINK ../lib/ode-channels/bin/channel-host "${link}" SYMBOLIC)
  message(STATUS "Installing: ${link} -> ../lib/ode-channels/bin/channel-host")
]])

file(GLOB ODE_CHANNELS_SCENES ${PROJECT_SOURCE_DIR}/scenes/*.json)
install(FILES ${ODE_CHANNELS_SCENES} DESTINATION share/ode-channels/scenes)
file(GLOB ODE_CHANNELS_DOCS ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${ODE_CHANNELS_DOCS} DESTINATION share/doc/ode-channels)
