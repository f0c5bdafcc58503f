/* What the pieces of a plug-in DLL's own runtime share. */
#ifndef PLUGIN_RUNTIME_H
#define PLUGIN_RUNTIME_H

/* Called when the plug-in is unloaded before process exit, when set: the
 * delay-load resolver sets it once it holds a library, to release it. A
 * pointer, so that a plug-in without delay-load imports links no resolver
 * (nor the loader functions it imports). */
extern void (*g_PluginOnUnload)();

#endif
