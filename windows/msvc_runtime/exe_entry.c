/* The entry point of a console program: the C runtime's arguments and
 * environment, the static initialisers, then main, whose result is the
 * exit code; exit() runs the exit list. C, which may call main. */
#include <stdlib.h>

#include "module_runtime.h"

/* The C runtime DLL's start-up interface (the Windows SDK declares it in
 * corecrt_startup.h; mingw's header leaves these out). */
enum { kConsoleApp = 1, kUnexpandedArguments = 1 };
__declspec(dllimport) void __cdecl _set_app_type(int type);
__declspec(dllimport) int __cdecl _configure_narrow_argv(int mode);
__declspec(dllimport) int __cdecl _initialize_narrow_environment(void);
__declspec(dllimport) int* __cdecl __p___argc(void);
__declspec(dllimport) char*** __cdecl __p___argv(void);

int main(int argc, char** argv);

int mainCRTStartup(void) {
    _set_app_type(kConsoleApp);
    if (_configure_narrow_argv(kUnexpandedArguments) != 0 || _initialize_narrow_environment() != 0) exit(255);
    if (!RunModuleInitializers(0)) exit(255);
    exit(main(*__p___argc(), *__p___argv()));
}
