// A class's virtual table read out of a loaded library, laid out as the
// Itanium C++ ABI lays it out, and what the loader says about its slots.
#ifndef VTABLE_READER_H
#define VTABLE_READER_H

#include <dlfcn.h>
#include <link.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace testing_support {

// The words of a _ZTV symbol. Offset to top and type information come
// first, so slot 0 (the complete-object destructor, for a class with a
// virtual one) is the third word.
class VirtualTableReader {
public:
    static constexpr size_t kFirstSlot = 2;

    explicit VirtualTableReader(const void* symbol) : words_(static_cast<void* const*>(symbol)) {}

    bool Found() const { return words_ != nullptr; }
    void* TypeInfo() const { return words_[1]; }
    void* Slot(size_t index) const { return words_[kFirstSlot + index]; }

    // The size the symbol table gives the table; compared with
    // BytesFor(slots) it shows that nothing follows the last slot. Empty
    // when the loader knows no symbol there.
    std::optional<size_t> SymbolBytes() const {
        Dl_info where{};
        void* entry = nullptr;
        if (dladdr1(words_, &where, &entry, RTLD_DL_SYMENT) == 0 || entry == nullptr) return std::nullopt;
        return static_cast<const ElfW(Sym)*>(entry)->st_size;
    }
    static size_t BytesFor(size_t slots) { return (kFirstSlot + slots) * sizeof(void*); }

private:
    void* const* words_;
};

// The loader's name for the symbol at an address, or null.
inline const char* SymbolNameAt(const void* address) {
    Dl_info where{};
    return dladdr(address, &where) == 0 ? nullptr : where.dli_sname;
}

// The file name, without its folder, of the library an address lies in;
// empty when it lies in none.
inline std::string LibraryFileAt(const void* address) {
    Dl_info where{};
    if (dladdr(address, &where) == 0 || where.dli_fname == nullptr) return std::string();
    return std::filesystem::path(where.dli_fname).filename().string();
}

// Whether the loader's name for a slot names the expected function. The
// name may be another symbol at the same address: a complete-object
// destructor shares its code with the base-object one (D1 and D2).
inline bool NamesTheSlot(const char* named, const std::string& expected) {
    if (named == nullptr) return false;
    const std::string name = named;
    if (name == expected) return true;
    const size_t at = expected.rfind("D1Ev");
    return at != std::string::npos && at + 4 == expected.size() && name == expected.substr(0, at) + "D2Ev";
}

}  // namespace testing_support

#endif
