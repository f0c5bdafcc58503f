/* Every module that uses floating point refers to _fltused; MSVC's static
 * runtime defines it. */
int _fltused = 0x9875;
