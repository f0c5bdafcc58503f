// Opens one plug-in library by its path as the host does and asks for its
// type; the exit status tells whether that worked. Run by the library tests
// in an empty environment.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include "corvane.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 3;
    }
    auto getType = reinterpret_cast<TypeDescriptor* (*)()>(dlsym(library, "GetType"));
    if (getType == nullptr || dlsym(library, "InitDLL") == nullptr) return 4;
    if (std::strcmp(getType()->typeName, "ODE Info Value") != 0) return 5;
    return 0;
}
