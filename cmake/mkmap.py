#!/usr/bin/env python3
"""Writes the map file of a program (its functions and source lines) in the
layout the exception reporter converts into its symbol files.

usage: mkmap.py <program> <map file>

Addresses are offsets from the start of the program image. Function names are
demangled without their parameter lists."""
import re
import subprocess
import sys


def strip_params(name):
    name = re.sub(r'\[abi:[^\]]*\]', '', name)
    for suffix in (' const', ' volatile', ' &&', ' &', ' noexcept'):
        while name.endswith(suffix):
            name = name[: -len(suffix)]
    if not name.endswith(')'):
        return name
    depth = 0
    for i in range(len(name) - 1, -1, -1):
        c = name[i]
        if c == ')':
            depth += 1
        elif c == '(':
            depth -= 1
            if depth == 0:
                return name[:i] if i > 0 else name
    return name


def publics(program):
    out = subprocess.run(['nm', '-C', '-n', '--defined-only', program], capture_output=True, text=True, check=True).stdout
    seen = {}
    for line in out.splitlines():
        parts = line.split(' ', 2)
        if len(parts) != 3 or parts[1] not in 'TtWw':
            continue
        addr = int(parts[0], 16)
        if addr == 0 or addr > 0xFFFFFFFF:
            continue
        seen.setdefault(addr, strip_params(parts[2].strip()))
    return sorted(seen.items())


def lines(program):
    proc = subprocess.run(['readelf', '--debug-dump=decodedline', program], capture_output=True, text=True)
    rows = {}
    row_re = re.compile(r'^\S+\s+(\d+|-)\s+0x([0-9a-fA-F]+)')
    for line in proc.stdout.splitlines():
        m = row_re.match(line)
        if not m:
            continue
        addr = int(m.group(2), 16)
        if addr == 0 or addr > 0xFFFFFFFF:
            continue
        # Rows at one address: the last one describes the code there; an
        # end-of-sequence mark never hides a real row.
        if m.group(1) == '-' and addr in rows:
            continue
        rows[addr] = m.group(1)
    merged = []
    for addr, num in sorted(rows.items()):
        if merged and merged[-1][1] == num:
            continue
        merged.append((addr, num))
    return merged


def main():
    program, target = sys.argv[1], sys.argv[2]
    out = []
    out.append('')
    out.append(' Start         Length     Name                   Class')
    out.append('')
    out.append('')
    out.append('  Address         Publics by Name')
    out.append('')
    for addr, name in publics(program):
        out.append(' 0001:%08X       %s' % (addr, name))
    out.append('')
    out.append('')
    rows = lines(program)
    if rows:
        out.append('Line numbers for %s(%s) segment .text' % (program.rsplit('/', 1)[-1], program))
        out.append('')
        for i in range(0, len(rows), 4):
            cols = []
            for addr, num in rows[i:i + 4]:
                cols.append('%6s 0001:%08X' % (num, addr))
            out.append(''.join(cols))
        out.append('')
    out.append('Bound resource files')
    out.append('')
    with open(target + '.tmp', 'w', encoding='latin-1', errors='replace', newline='\r\n') as f:
        f.write('\n'.join(out) + '\n')
    import os
    os.replace(target + '.tmp', target)


if __name__ == '__main__':
    main()
