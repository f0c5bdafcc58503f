/* Export and import of symbols across the host boundary.
 * Everything is built with hidden visibility; only declarations marked with
 * one of the *_API macros below leave a library. */
#ifndef PLUGIN_EXPORT_H
#define PLUGIN_EXPORT_H

#if defined(_WIN32)
#define PLUGIN_EXPORT __declspec(dllexport)
#define PLUGIN_IMPORT __declspec(dllimport)
#else
#define PLUGIN_EXPORT __attribute__((visibility("default")))
#define PLUGIN_IMPORT __attribute__((visibility("default")))
#endif

/* Each library defines its BUILDING_ macro while it compiles itself, and
 * imports the declarations of every other library. */
#if defined(BUILDING_CORVANE)
#define CORVANE_API PLUGIN_EXPORT
#else
#define CORVANE_API PLUGIN_IMPORT
#endif

#if defined(BUILDING_FLOAT_CHANNEL)
#define FLOAT_CHANNEL_API PLUGIN_EXPORT
#else
#define FLOAT_CHANNEL_API PLUGIN_IMPORT
#endif

#if defined(BUILDING_CHANNEL_PLUGIN)
#define CHANNEL_PLUGIN_API PLUGIN_EXPORT
#else
#define CHANNEL_PLUGIN_API PLUGIN_IMPORT
#endif

#endif
