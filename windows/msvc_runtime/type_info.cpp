/* type_info's virtual table, to which the compiler's run-time type
 * descriptors point; MSVC's static runtime defines it in every module. Its
 * one slot, the deleting destructor, is never called: type descriptors are
 * static data. */
namespace {
void* TypeInfoDeletingDestructor(void* self, unsigned) { return self; }
}  // namespace

extern "C" void* const TypeInfoVirtualTable[1] __asm__("??_7type_info@@6B@") = {
    reinterpret_cast<void*>(&TypeInfoDeletingDestructor)};
