# Sourced by the Windows checks: what a DLL imports, read from its import
# table with mingw's objdump (wine would load a DLL with a missing import).
#   pe_imports DLL      one line "DLL_NAME FUNCTION" per imported function
#   ode_imports DLL     those of ODE's functions (dBody..., dWorld...)
pe_imports() {
  x86_64-w64-mingw32-objdump -p "$1" | awk '
    /^\tDLL Name: / { dll = $3; next }
    /^The Export Tables/ { dll = "" }
    dll != "" && /^\t[0-9a-f]+\t +[0-9]+ +[^ ]+$/ { print dll " " $3 }
  ' | LC_ALL=C sort -u
}
ode_imports() { pe_imports "$1" | grep -E ' d[A-Z][A-Za-z0-9]*$' || true; }
