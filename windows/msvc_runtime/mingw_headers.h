/* Forced into every translation unit of the cross build (clang for the
 * MSVC target over mingw-w64's C headers). Those headers take a compiler
 * without __GNUC__ for Microsoft's own and then define __attribute__ away,
 * which breaks clang's intrinsic headers under <windows.h>, and place
 * __declspec after declarators, which clang refuses. Their configuration
 * header is read first here and put right; its include guard keeps it so.
 * A native MSVC build uses the Windows SDK's headers and not this file. */
#ifndef MINGW_HEADERS_H
#define MINGW_HEADERS_H

#include <_mingw.h>

#undef __attribute__

#undef __MINGW_NOTHROW
#define __MINGW_NOTHROW __attribute__((__nothrow__))
#undef __MINGW_ATTRIB_NORETURN
#define __MINGW_ATTRIB_NORETURN __attribute__((__noreturn__))
#undef __MINGW_ATTRIB_CONST
#define __MINGW_ATTRIB_CONST __attribute__((__const__))
#undef __MINGW_ATTRIB_MALLOC
#define __MINGW_ATTRIB_MALLOC __attribute__((__malloc__))
#undef __MINGW_ATTRIB_PURE
#define __MINGW_ATTRIB_PURE __attribute__((__pure__))
#undef __MINGW_ATTRIB_DEPRECATED
#define __MINGW_ATTRIB_DEPRECATED __attribute__((__deprecated__))
#undef __MINGW_ATTRIB_DEPRECATED_MSG
#define __MINGW_ATTRIB_DEPRECATED_MSG(x) __attribute__((__deprecated__(x)))

/* Without __GNUC__ the infinities and NaN are data in mingw's static
 * library, which the C runtime DLLs do not export; the compiler's
 * constants are what MSVC's headers give. */
#include <math.h>
#undef HUGE_VAL
#define HUGE_VAL __builtin_huge_val()
#undef HUGE_VALF
#define HUGE_VALF __builtin_huge_valf()
#undef HUGE_VALL
#define HUGE_VALL __builtin_huge_vall()
#undef INFINITY
#define INFINITY __builtin_inff()
#undef NAN
#define NAN __builtin_nanf("")

/* Without __GNUC__ the variable-argument macros take the address of the
 * last named argument, which is not where clang's arguments are. */
#include <stdarg.h>
#undef va_start
#define va_start(list, last) __builtin_va_start(list, last)
#undef va_arg
#define va_arg(list, type) __builtin_va_arg(list, type)
#undef va_end
#define va_end(list) __builtin_va_end(list)
#undef va_copy
#define va_copy(to, from) __builtin_va_copy(to, from)

#endif
