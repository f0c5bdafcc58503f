#!/usr/bin/env python3
"""Checks the machine code of command 0 (add force) in the Windows command
DLL: the function the dispatch table of CallChannel holds for command 0 calls
ODE exactly once, through a pointer in the DLL's writable data (the table of
ODE's body functions filled at run time), calls no import stub directly, and
has as many conditional branches as its three null tests. Prints the
function. The x64 and x86 DLLs alike: on x86 the names are decorated for
__thiscall and the table and ODE's pointer are absolute addresses.

    windows/check-command0.py [BUILD_DIR]   (default build/windows-msvc)
"""
import re
import struct
import subprocess
import sys

build = sys.argv[1] if len(sys.argv) > 1 else "build/windows-msvc"
dll = f"{build}/plugins/7A1C3E52-8B04-4D6F-9E21-3C5B7D9F0A18.dll"
image = open(dll, "rb").read()
header = struct.unpack_from("<I", image, 0x3C)[0]
section_count = struct.unpack_from("<H", image, header + 6)[0]
optional_size = struct.unpack_from("<H", image, header + 20)[0]
machine = struct.unpack_from("<H", image, header + 4)[0]
x86 = machine == 0x14C
pointer = "<I" if x86 else "<Q"
image_base = struct.unpack_from("<I", image, header + 24 + 28)[0] if x86 else \
    struct.unpack_from("<Q", image, header + 24 + 24)[0]
sections = {}
for i in range(section_count):
    name, size, address, _, offset = struct.unpack_from("<8sIIII", image, header + 24 + optional_size + 40 * i)
    sections[name.rstrip(b"\0").decode()] = (image_base + address, size, offset)


def read_pointer(address):
    for start, size, offset in sections.values():
        if start <= address < start + size:
            return struct.unpack_from(pointer, image, offset + address - start)[0]
    raise SystemExit(f"FAIL address {address:#x} lies in no section")


objdump = "llvm-objdump-14"
lines = subprocess.run([objdump, "-d", "--no-show-raw-insn", dll], capture_output=True, text=True,
                       check=True).stdout.splitlines()
call_channel = "?CallChannel@Tev_ODE_Action@@UAEXXZ" if x86 else "?CallChannel@Tev_ODE_Action@@UEAAXXZ"
start = next(i for i, line in enumerate(lines) if f"<{call_channel}>:" in line)
if x86:  # calll *TABLE(,%reg,4)
    table = next(int(m.group(1)) for line in lines[start:start + 12]
                 if (m := re.search(r"calll\s+\*(\d+)\(,%e\w+,4\)", line)))
else:  # leaq TABLE(%rip), %reg, then an indexed call
    table = next(int(m.group(1), 16) for line in lines[start:start + 12]
                 if (m := re.search(r"leaq\s+-?\d+\(%rip\), %r\w+\s+# 0x([0-9a-f]+)", line)))
command0 = read_pointer(table)
first = next(i for i, line in enumerate(lines) if line.strip().startswith(f"{command0:x}:"))
body = []
for line in lines[first:]:
    body.append(line)
    if re.search(r"\sret[lq]\b", line):
        break
print("\n".join(body))

data_start, data_size, _ = sections[".data"]
# An absolute address, in decimal, on x86; relative to the next instruction,
# with the address in a comment, on x64.
indirect = r"calll\s+\*(\d+)$" if x86 else r"callq\s+\*-?\d+\(%rip\)\s+# (0x[0-9a-f]+)"
into_data = [line for line in body
             if (m := re.search(indirect, line.strip())) and data_start <= int(m.group(1), 0) < data_start + data_size]
direct = [line for line in body if re.search(r"call[lq]\s+0x[0-9a-f]+", line)]
branches = [line for line in body if re.search(r"\sj(?!mp)[a-z]+\s", line)]
failed = False
for what, found, expected in (("indirect calls through the DLL's data (ODE)", len(into_data), 1),
                              ("direct calls (import stubs)", len(direct), 0),
                              ("conditional branches", len(branches), 3)):
    ok = found == expected
    failed |= not ok
    print(f"{'ok  ' if ok else 'FAIL'} command 0: {found} {what}, expected {expected}")
sys.exit(1 if failed else 0)
