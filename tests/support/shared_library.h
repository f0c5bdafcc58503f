// A built library opened by its file name as the host opens plug-ins
// (RTLD_NOW | RTLD_LOCAL), and lookups of its symbols by name.
#ifndef SHARED_LIBRARY_H
#define SHARED_LIBRARY_H

#include <dlfcn.h>

#include <string>

namespace testing_support {

class SharedLibrary {
public:
    explicit SharedLibrary(const std::string& path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        if (handle_ == nullptr) error_ = dlerror();
    }
    ~SharedLibrary() {
        if (handle_ != nullptr) dlclose(handle_);
    }
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    bool IsOpen() const { return handle_ != nullptr; }
    const std::string& Error() const { return error_; }

    // Null when the library (or what it depends on) defines no such symbol.
    void* Symbol(const char* name) const { return handle_ == nullptr ? nullptr : dlsym(handle_, name); }
    template <class Function>
    Function FunctionNamed(const char* name) const {
        return reinterpret_cast<Function>(Symbol(name));
    }

private:
    void* handle_;
    std::string error_;
};

}  // namespace testing_support

#endif
