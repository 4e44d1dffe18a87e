#!/usr/bin/python3
"""Fails when a linked executable has a weak reference of the project that resolved to nothing.

A weak reference that no object and no shared library defines links silently to address 0; every
call through it is then a null call or a feature that is quietly absent. This check lists the
undefined weak symbols of an executable (nm types w and v) and keeps those that are the project's:

  - names reserved to the implementation are left out: those beginning with "__" or with "_" and
    an upper-case letter (the C start files' _ITM_*/__gmon_start__, the C++ ABI's __cxa_*, the
    sanitizer runtimes' __asan_*/__ubsan_* options), except C++ mangled names ("_Z...");
  - of the mangled names, the compiler's thread-local init functions and wrappers (_ZTH, _ZTW;
    null means "no dynamic initialisation") and names in the std, __gnu_cxx and __cxxabiv1
    namespaces are left out;
  - a name that one of the shared libraries the executable loads defines is resolved when the
    program starts, so it is left out too.

What remains is compared with the allow-list (--allow FILE), the nulls that are known and still
to be resolved. Its lines are "SYMBOL  REASON": the mangled symbol as nm prints it, then at least
one word on why it is null and who resolves it; "#" starts a comment. The check fails (status 1)
on a null that is not in the list and on a listed symbol that is no longer a null reference of
the executable, so that the list only shrinks. A malformed list fails with status 2.

Usage: tools/null_refs.py EXECUTABLE [--allow FILE] [--nm NM] [--stamp FILE]
--stamp writes FILE (empty) when the check passes, for builds that track the check as an output.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys

RESERVED = re.compile(r'^(__|_[A-Z])')
MANGLED = re.compile(r'^_Z')
COMPILER_MANGLED = re.compile(r'^_Z(TH|TW|St|NSt|NKSt|N9__gnu_cxx|NK9__gnu_cxx|N10__cxxabiv1)')
ALLOW_LINE = re.compile(r'^(\S+)\s+(\S.*)$')


def run(cmd):
    return subprocess.run(cmd, check=True, capture_output=True, text=True).stdout


def undefined_weak(nm, path):
    """The undefined weak symbols of an object or executable."""
    names = set()
    for line in run([nm, '--no-sort', path]).splitlines():
        parts = line.split()
        if len(parts) == 2 and parts[0] in ('w', 'v'):
            names.add(parts[1])
    return names


def loaded_libraries(path):
    """The shared libraries the dynamic loader finds for the executable (none for a static one)."""
    try:
        out = subprocess.run(['ldd', path], capture_output=True, text=True, timeout=60).stdout
    except (OSError, subprocess.TimeoutExpired):
        return []
    libs = []
    for line in out.splitlines():
        m = re.search(r'=>\s*(/\S+)', line) or re.match(r'\s*(/\S+)', line)
        if m and os.path.isfile(m.group(1)):
            libs.append(m.group(1))
    return libs


def shared_definitions(nm, libs):
    defined = set()
    for lib in libs:
        try:
            out = run([nm, '-D', '--defined-only', lib])
        except subprocess.CalledProcessError:
            continue
        for line in out.splitlines():
            parts = line.split()
            if len(parts) == 3:
                defined.add(parts[2].split('@')[0])
    return defined


def is_project_symbol(name):
    if MANGLED.match(name):
        return not COMPILER_MANGLED.match(name)
    return not RESERVED.match(name)


def null_references(nm, path):
    """The executable's undefined weak symbols that are the project's and that nothing defines."""
    candidates = {n for n in undefined_weak(nm, path) if is_project_symbol(n)}
    if candidates:
        candidates -= shared_definitions(nm, loaded_libraries(path))
    return candidates


def read_allow_list(path):
    """{symbol: reason}; raises ValueError on a line without a reason or a symbol listed twice."""
    entries = {}
    with open(path, encoding='utf-8') as f:
        for number, raw in enumerate(f, 1):
            line = raw.split('#', 1)[0].strip()
            if not line:
                continue
            m = ALLOW_LINE.match(line)
            if not m:
                raise ValueError(f'{path}:{number}: "{line}" has no reason after the symbol')
            if m.group(1) in entries:
                raise ValueError(f'{path}:{number}: {m.group(1)} is listed twice')
            entries[m.group(1)] = m.group(2)
    return entries


def demangled(names):
    names = sorted(names)
    filt = shutil.which('c++filt')
    if not filt or not names:
        return {n: n for n in names}
    out = subprocess.run([filt], input='\n'.join(names) + '\n', capture_output=True, text=True).stdout.splitlines()
    if len(out) != len(names):
        return {n: n for n in names}
    return dict(zip(names, out))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument('executable')
    ap.add_argument('--allow', help='the allow-list of known nulls')
    ap.add_argument('--nm', default='nm')
    ap.add_argument('--stamp', help='written when the check passes')
    args = ap.parse_args()
    exe = os.path.basename(args.executable)

    allowed = {}
    if args.allow:
        try:
            allowed = read_allow_list(args.allow)
        except (OSError, ValueError) as e:
            print(f'null_refs: {e}', file=sys.stderr)
            return 2
    try:
        nulls = null_references(args.nm, args.executable)
    except (OSError, subprocess.CalledProcessError) as e:
        print(f'null_refs: {exe}: cannot read its symbols: {e}', file=sys.stderr)
        return 2

    new = nulls - allowed.keys()
    stale = allowed.keys() - nulls
    if new:
        names = demangled(new)
        print(f'null_refs: {exe} has {len(new)} weak reference(s) that nothing defines (linked to null):',
              file=sys.stderr)
        for n in sorted(new):
            print(f'  {n}' + (f'  ({names[n]})' if names[n] != n else ''), file=sys.stderr)
        print('  Define each, link the library that defines it, or make the reference a plain one.',
              file=sys.stderr)
    if stale:
        print(f'null_refs: {exe}: {len(stale)} allow-list entr{"y is" if len(stale) == 1 else "ies are"} '
              f'no longer a null reference; remove {"it" if len(stale) == 1 else "them"} from {args.allow}:',
              file=sys.stderr)
        for n in sorted(stale):
            print(f'  {n}', file=sys.stderr)
    if new or stale:
        return 1
    if args.stamp:
        with open(args.stamp, 'w', encoding='utf-8'):
            pass
    return 0


if __name__ == '__main__':
    sys.exit(main())
