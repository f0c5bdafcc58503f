/* The string and memory functions a plug-in DLL calls or the compiler
 * emits, written out so that no C runtime DLL is needed. Built with
 * -fno-builtin: the loops below must not become calls to themselves. */
#include <stddef.h>

void* memcpy(void* to, const void* from, size_t count) {
    unsigned char* d = (unsigned char*)to;
    const unsigned char* s = (const unsigned char*)from;
    while (count-- != 0) *d++ = *s++;
    return to;
}

void* memmove(void* to, const void* from, size_t count) {
    unsigned char* d = (unsigned char*)to;
    const unsigned char* s = (const unsigned char*)from;
    if (d < s) {
        while (count-- != 0) *d++ = *s++;
    } else {
        while (count-- != 0) d[count] = s[count];
    }
    return to;
}

void* memset(void* to, int value, size_t count) {
    unsigned char* d = (unsigned char*)to;
    while (count-- != 0) *d++ = (unsigned char)value;
    return to;
}

int memcmp(const void* a, const void* b, size_t count) {
    const unsigned char* x = (const unsigned char*)a;
    const unsigned char* y = (const unsigned char*)b;
    for (; count != 0; --count, ++x, ++y) {
        if (*x != *y) return *x < *y ? -1 : 1;
    }
    return 0;
}

size_t strlen(const char* text) {
    size_t length = 0;
    while (text[length] != '\0') ++length;
    return length;
}

/* Copies at most `count` characters and fills the rest of `to` with NULs. */
char* strncpy(char* to, const char* from, size_t count) {
    size_t i = 0;
    for (; i < count && from[i] != '\0'; ++i) to[i] = from[i];
    for (; i < count; ++i) to[i] = '\0';
    return to;
}
