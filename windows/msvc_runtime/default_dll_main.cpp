/* The DllMain of a DLL that defines none: accepts every notification. The
 * linker takes it from the library only when the module lacks its own. */
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
