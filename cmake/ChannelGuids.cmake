# The type GUIDs of the channel libraries, which are also their file names:
# spelt here once. Programs and tests get the file names from the generated
# header channel_library_names.h (target ode_channels::library_names).
set(ODE_CHANNELS_COMMAND_GUID 7A1C3E52-8B04-4D6F-9E21-3C5B7D9F0A18)
set(ODE_CHANNELS_INFO_VALUE_GUID 3F8E2B61-C947-4A05-B6D3-81E4F2A07C95)
set(ODE_CHANNELS_FLOAT_CHANNEL_GUID 5D27A9C0-1E63-4B8F-A4C7-0F92E6B3D158)
