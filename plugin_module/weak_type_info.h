/* A plug-in class's type information points at its base's, which the host
 * (Kel_Channel) or the float channel library (Tev_FloatChannel) defines
 * only when built with RTTI. PLUGIN_WEAK_BASE_TYPE_INFO(symbol), at file
 * scope in the source that defines the class, makes that one reference
 * weak: a host without RTTI loads the plug-in (the pointer is then null, and
 * such a host has no dynamic_cast to follow it); a host with RTTI binds it
 * as before, so dynamic_cast and typeid work across the boundary. ELF only:
 * under the MSVC C++ ABI each module carries its own copy of a base's type
 * descriptor. */
#ifndef WEAK_TYPE_INFO_H
#define WEAK_TYPE_INFO_H

#if defined(__ELF__)
#define PLUGIN_WEAK_BASE_TYPE_INFO(symbol) __asm__(".weak " #symbol)
#else
#define PLUGIN_WEAK_BASE_TYPE_INFO(symbol) static_assert(true, "no weak reference needed")
#endif

#endif
