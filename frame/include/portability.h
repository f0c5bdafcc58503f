/* The one C++ runtime facility the plug-in libraries use: allocation that
 * answers null instead of throwing. Everything else in them is plain C. */
#ifndef PORTABILITY_H
#define PORTABILITY_H

#include <new>

/* Allocates and constructs one T with the non-throwing global allocator;
 * null when the allocator is exhausted (nothing is constructed then). */
#define PLUGIN_NEW_NOTHROW(T) (new (std::nothrow) T)

#endif
