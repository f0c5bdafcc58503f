/* What the entry points share: the module's static initialisers and its
 * list of functions to run at exit. C linkage: the program entry point is
 * C, which may call main. */
#ifndef MODULE_RUNTIME_H
#define MODULE_RUNTIME_H

#ifdef __cplusplus
extern "C" {
#endif

/* Runs the module's C initialisers, then its C++ ones (static
 * constructors, in the order the linker laid them out). 0 when a C
 * initialiser failed; nothing more is run then. With `ownExitList`
 * (a DLL), atexit keeps the module's own list, run at detach; otherwise
 * (a program) it hands functions to the C runtime's, run by exit(). */
int RunModuleInitializers(int ownExitList);

/* Runs a DLL's exit list in reverse order of registration. */
void RunModuleExitList(void);

#ifdef __cplusplus
}
#endif

#endif
