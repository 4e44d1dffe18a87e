#!/usr/bin/python3
"""Lists every weak declaration of the firmware and where its target is defined.

For each declaration marked [[gnu::weak]], __attribute__((weak)) or #pragma weak in the source
directories (and in the sources the generators wrote into the build tree) it prints the file and
line, the symbol,
the CMake targets that reference it weakly and the targets that define it, taken from `nm -C` on
the objects of a built tree, and puts it in one category:

  linked       the target is defined in the declaring target or in one it links (directly or
               transitively): the reference can be a plain one
  cycle        defined only in a target that links the declaring one: a plain reference would
               be a dependency cycle
  unlinked     defined only in targets with no link path either way (they meet in the program)
  tests        defined only by test programs (a stand-in of the test's own)
  nowhere      defined in no target at all
  unused       defined somewhere, referenced by no object
  definition   a weak definition (a default body another definition may replace)

Usage: tools/weak_refs.py [--build build/test] [--source DIR] [--summary] [--category NAME ...] [--dir PREFIX ...]
The build tree must have been built (the objects are read); the link graph is taken from the
target_link_libraries() and tess_test() calls of the CMake lists.
"""
import argparse
import collections
import concurrent.futures
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCE_DIRS = ['src', 'manager', 'framework', 'platform', 'sim', 'generated', 'gui']
SOURCE_EXT = ('.cpp', '.cc', '.c', '.h', '.hpp')
WEAK = re.compile(r'\[\[\s*gnu::weak\s*\]\]|__attribute__\s*\(\(\s*weak\s*\)\)')
ATTRS = re.compile(r'\[\[[^\]]*\]\]|__attribute__\s*\(\((?:[^()]|\([^()]*\))*\)\)')
NM_LINE = re.compile(r'^(.+?\.o):\s*([0-9a-fA-F]*)\s+(\w)\s+(.+)$')
CATEGORIES = ['linked', 'cycle', 'unlinked', 'tests', 'nowhere', 'unused', 'definition']


def strip_comments(text):
    """Blanks comments, string and character literals and preprocessor lines, keeping offsets."""
    out = list(text)
    i, n = 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if line_start and c == '#':
            j = i
            while j < n and (text[j] != '\n' or text[j - 1] == '\\'):
                j += 1
            for k in range(i, j):
                if out[k] != '\n':
                    out[k] = ' '
            i = j
            continue
        if c == '\n':
            line_start = True
            i += 1
            continue
        if not c.isspace():
            line_start = False
        if text.startswith('//', i):
            j = text.find('\n', i)
            j = n if j < 0 else j
            for k in range(i, j):
                out[k] = ' '
            i = j
        elif text.startswith('/*', i):
            j = text.find('*/', i + 2)
            j = n if j < 0 else j + 2
            for k in range(i, j):
                if out[k] != '\n':
                    out[k] = ' '
            i = j
        elif c in '"\'':
            # Keep extern "C" recognisable; blank other literals.
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == '\\' else 1
            if text[i:j + 1] != '"C"':
                for k in range(i + 1, min(j, n)):
                    if out[k] != '\n':
                        out[k] = ' '
            i = j + 1
        else:
            i += 1
    return ''.join(out)


def scopes(code):
    """For each '{' and '}', the scope it opens or closes: a list of (offset, +1/-1, name)."""
    events = []
    last = 0
    for m in re.finditer(r'[{};]', code):
        ch = m.group()
        if ch == '{':
            head = code[last:m.start()]
            name = None
            ns = re.search(r'\bnamespace\s*([\w:]*)\s*$', head)
            cls = re.search(r'\b(?:class|struct|union)\s+(?:\[\[[^\]]*\]\]\s*)?(\w+)\s*(?:final\s*)?(?::[^{;]*)?$', head)
            if ns:
                name = ns.group(1) or '(anonymous namespace)'
            elif cls:
                name = cls.group(1)
            events.append((m.start(), 1, name))
        elif ch == '}':
            events.append((m.start(), -1, None))
        last = m.end()
    return events


def qualifier_at(events, pos):
    stack = []
    for off, kind, name in events:
        if off >= pos:
            break
        if kind == 1:
            stack.append(name)
        elif stack:
            stack.pop()
    return '::'.join(s for s in stack if s)


def first_outside_templates(s, chars):
    """The index and character of the first of `chars` outside template brackets, or
    (len(s), None)."""
    depth = 0
    for i, c in enumerate(s):
        if c == '<':
            depth += 1
        elif c == '>':
            depth -= 1
        elif c in chars and depth == 0:
            return i, c
    return len(s), None


def declared_name(stmt):
    """The symbol a declaration statement names (qualified as written)."""
    s = ATTRS.sub(' ', stmt)
    s = re.sub(r'\s+', ' ', s).strip()
    s = re.sub(r'^extern\s+"C"\s*', '', s)
    # A declaring macro of the symbol alone (SCPI_FORMATTER(name)): the argument is the symbol.
    m = re.fullmatch(r'([A-Z][A-Z0-9_]*)\s*\(\s*(\w+)\s*\)\s*;?', s)
    if m:
        return m.group(2)
    i, c = first_outside_templates(s, '(=;{')
    if c == '(':
        before = s[:i].rstrip()
        m = re.search(r'((?:\w+::)*~?\w+|operator\s*\S+)$', before)
        if m:
            return m.group(1).replace(' ', '')
        m = re.match(r'\(\s*\*\s*(\w+)\s*\)', s[i:])
        if m:
            return m.group(1)
        return None
    s = re.split(r'[=;{]', s)[0]
    s = re.sub(r'\[[^\]]*\]', '', s).strip()
    m = re.search(r'((?:\w+::)*\w+)\s*$', s)
    return m.group(1) if m else None


def find_declarations(path, rel):
    try:
        text = open(path, encoding='utf-8', errors='replace').read()
    except OSError:
        return []
    if not WEAK.search(text) and '#pragma weak' not in text and not re.search(r'#\s*pragma\s+weak', text):
        return []
    code = strip_comments(text)
    events = None
    found = []
    # #pragma weak NAME makes an earlier or later declaration of NAME weak.
    for m in re.finditer(r'^[ \t]*#[ \t]*pragma[ \t]+weak[ \t]+(\w+)', text, re.M):
        found.append({'file': rel, 'line': text.count('\n', 0, m.start()) + 1,
                      'symbol': m.group(1), 'definition': False})
    # Macros whose expansion is a weak declaration of their argument: each use declares one.
    for m in re.finditer(r'^[ \t]*#[ \t]*define[ \t]+(\w+)\((\w+)\)([^\n]*)', text, re.M):
        if not WEAK.search(m.group(3)):
            continue
        # The declared name is the argument with whatever the expansion pastes to it (AFUN_##name).
        paste = re.search(r'(\w*)\s*##\s*' + m.group(2) + r'\b(?:\s*##\s*(\w*))?', m.group(3))
        prefix, suffix = (paste.group(1), paste.group(2) or '') if paste else ('', '')
        for use in re.finditer(r'^[ \t]*' + m.group(1) + r'\((\w+)\)[ \t]*;?', code, re.M):
            found.append({'file': rel, 'line': text.count('\n', 0, use.start()) + 1,
                          'symbol': prefix + use.group(1) + suffix, 'definition': False})
            code = code[:use.start()] + ' ' * (use.end() - use.start()) + code[use.end():]
    seen_stmt = set()
    for m in WEAK.finditer(code):
        pos = m.start()
        start = max(code.rfind(';', 0, pos), code.rfind('{', 0, pos), code.rfind('}', 0, pos)) + 1
        # A parameter list may hold no ';' but an attribute may follow it: run to the end.
        end_semi = code.find(';', m.end())
        end_brace = code.find('{', m.end())
        ends = [e for e in (end_semi, end_brace) if e >= 0]
        end = min(ends) if ends else len(code)
        if start in seen_stmt:
            continue
        seen_stmt.add(start)
        stmt = code[start:end + 1]
        if events is None:
            events = scopes(code)
        name = declared_name(stmt)
        if name is None:
            continue
        qual = qualifier_at(events, pos)
        if qual and not name.startswith(qual + '::'):
            name = qual + '::' + name
        line = text.count('\n', 0, pos) + 1
        found.append({'file': rel, 'line': line, 'symbol': name,
                      'definition': end < len(code) and code[end] == '{' and
                      not re.search(r'=\s*$', code[start:end])})
    return found


def plain_name(demangled):
    s = demangled.replace('(anonymous namespace)', '{anon}')
    i, c = first_outside_templates(s, '(')
    if c is not None:
        s = s[:i]
    return s.replace('{anon}', '(anonymous namespace)')


def run_nm(objs):
    out = subprocess.run(['nm', '-C', '-A'] + objs, capture_output=True, text=True).stdout
    rows = []
    for line in out.splitlines():
        m = NM_LINE.match(line)
        if m:
            rows.append((m.group(1), m.group(3), plain_name(m.group(4))))
    return rows


def read_targets(build):
    """Target name -> list of (object path, source path), from CMakeFiles/<target>.dir."""
    targets = collections.defaultdict(list)
    for dirpath, dirnames, filenames in os.walk(build):
        if os.path.basename(dirpath) == 'CMakeFiles':
            for d in dirnames:
                if not d.endswith('.dir'):
                    continue
                tdir = os.path.join(dirpath, d)
                target = d[:-4]
                reldir = os.path.relpath(os.path.dirname(dirpath), build)
                for p, _, fs in os.walk(tdir):
                    for f in fs:
                        if not f.endswith('.o'):
                            continue
                        obj = os.path.join(p, f)
                        objrel = os.path.relpath(obj, tdir)[:-2].replace('__', '..')
                        src = os.path.normpath(os.path.join(ROOT, reldir, objrel))
                        if not os.path.exists(src):
                            src = os.path.normpath(os.path.join(build, reldir, objrel))
                        targets[target].append((obj, src))
    return targets


def read_graph(known):
    """Target -> set of targets it links directly, from the target_link_libraries() and
    tess_test(... LIBS ...) calls of the CMake lists (add_dependencies() is not a link)."""
    graph = collections.defaultdict(set)
    for dirpath, dirnames, files in os.walk(ROOT):
        dirnames[:] = [d for d in dirnames if d not in ('build', '.git')]
        if 'CMakeLists.txt' not in files:
            continue
        text = open(os.path.join(dirpath, 'CMakeLists.txt'), encoding='utf-8').read()
        text = re.sub(r'#[^\n]*', '', text)
        for m in re.finditer(r'\b(target_link_libraries|tess_test)\s*\(([^()]*(?:\([^()]*\)[^()]*)*)\)', text):
            words = re.sub(r'\$<[A-Z_]+:[A-Z_]+,([\w:]+)>', r'\1', m.group(2)).split()
            if not words:
                continue
            target = words[0]
            if m.group(1) == 'tess_test':
                if 'LIBS' not in words:
                    continue
                words = words[words.index('LIBS'):]
            for w in words[1:]:
                w = w.strip('"')
                if w in known and w != target:
                    graph[target].add(w)
    return graph


def closure(graph, target, memo):
    if target in memo:
        return memo[target]
    memo[target] = set()
    seen, todo = set(), [target]
    while todo:
        t = todo.pop()
        for d in graph.get(t, ()):
            if d not in seen:
                seen.add(d)
                todo.append(d)
    memo[target] = seen
    return seen


def header_users(build):
    """Header path -> set of object paths that include it, from the build's dependency log."""
    out = subprocess.run(['ninja', '-C', build, '-t', 'deps'], capture_output=True, text=True).stdout
    users = collections.defaultdict(set)
    obj = None
    for line in out.splitlines():
        if not line.startswith(' ') and ': #deps' in line:
            obj = os.path.normpath(os.path.join(build, line.split(': #deps')[0]))
        elif obj and line.strip():
            users[os.path.normpath(line.strip())].add(obj)
    return users


def is_test_target(target, sources):
    return target.startswith('test_') or target.startswith('bench_') or \
        any('/tests/' in s for _, s in sources[:1])


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument('--build', default=os.path.join(ROOT, 'build', 'test'))
    ap.add_argument('--source', default=ROOT,
                    help='the source tree whose declarations are listed (default: this one)')
    ap.add_argument('--summary', action='store_true', help='print only the counts')
    ap.add_argument('--category', action='append', choices=CATEGORIES)
    ap.add_argument('--dir', action='append', help='only declarations under this path prefix')
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    if not os.path.isdir(os.path.join(build, 'CMakeFiles')):
        sys.exit(f'weak_refs: {build} is not a configured build tree')

    # Declarations: the source directories, then what the generators wrote into the build tree.
    decls = []
    source = os.path.abspath(args.source)
    for top in SOURCE_DIRS:
        for dirpath, _, files in os.walk(os.path.join(source, top)):
            for f in sorted(files):
                if f.endswith(SOURCE_EXT):
                    p = os.path.join(dirpath, f)
                    decls += find_declarations(p, os.path.relpath(p, source))
    for dirpath, _, files in os.walk(os.path.join(build, 'generated')):
        if 'CMakeFiles' in dirpath:
            continue
        for f in sorted(files):
            if f.endswith(SOURCE_EXT):
                p = os.path.join(dirpath, f)
                decls += find_declarations(p, os.path.relpath(p, ROOT))

    targets = read_targets(build)
    graph = read_graph(set(targets))
    users = header_users(build)
    obj_target = {}
    source_objs = collections.defaultdict(set)
    for t, objs in targets.items():
        for o, s in objs:
            obj_target[os.path.normpath(o)] = t
            source_objs[s].add(os.path.normpath(o))
    defined = collections.defaultdict(set)    # symbol -> targets defining it
    weakref = collections.defaultdict(set)    # (object, symbol) weakly referenced
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        jobs = [pool.submit(run_nm, [o for o, _ in objs]) for objs in targets.values() if objs]
        for job in jobs:
            for obj, kind, name in job.result():
                obj = os.path.normpath(obj)
                if kind in 'TDBRVWGSu':
                    defined[name].add(obj_target.get(obj, '?'))
                elif kind in 'wvU':
                    weakref[obj].add(name)
    tests = {t for t in targets if is_test_target(t, targets[t])}
    memo = {}

    rows = []
    for d in decls:
        src = os.path.join(ROOT, d['file'])
        objs = source_objs.get(os.path.normpath(src), set()) | users.get(os.path.normpath(src), set())
        referencing = {obj_target[o] for o in objs if o in obj_target and d['symbol'] in weakref.get(o, ())}
        prod_ref = referencing - tests or referencing
        definers = defined.get(d['symbol'], set())
        prod_def = definers - tests
        if d['definition']:
            cat = 'definition'
        elif not definers:
            cat = 'nowhere'
        elif not prod_def:
            cat = 'tests'
        elif not prod_ref:
            cat = 'unused'
        else:
            cats = set()
            for r in prod_ref:
                below = closure(graph, r, memo) | {r}
                if prod_def & below:
                    cats.add('linked')
                elif any(r in closure(graph, x, memo) for x in prod_def):
                    cats.add('cycle')
                else:
                    cats.add('unlinked')
            cat = 'linked' if cats == {'linked'} else 'cycle' if 'cycle' in cats else \
                'unlinked' if 'unlinked' in cats else 'linked'
        rows.append(dict(d, category=cat, declared=sorted(prod_ref), defined=sorted(prod_def or definers)))

    if args.category:
        rows = [r for r in rows if r['category'] in args.category]
    if args.dir:
        rows = [r for r in rows if any(r['file'].startswith(p) for p in args.dir)]

    def area(f):
        parts = f.split('/')
        if parts[0] == 'build':
            parts = parts[2:]
        if parts[0] == 'src' and parts[1] == 'display' and len(parts) > 3:
            return '/'.join(parts[:3])
        return '/'.join(parts[:2]) if len(parts) > 2 else parts[0]

    if not args.summary:
        for r in sorted(rows, key=lambda r: (r['category'], r['file'], r['line'])):
            print(f"{r['category']:<10} {r['file']}:{r['line']}  {r['symbol']}  "
                  f"declared:{','.join(r['declared']) or '-'}  defined:{','.join(r['defined']) or '-'}")
        print()
    per_area = collections.defaultdict(collections.Counter)
    for r in rows:
        per_area[area(r['file'])][r['category']] += 1
    total = collections.Counter(r['category'] for r in rows)
    print(f"{'directory':<34}" + ''.join(f'{c:>11}' for c in CATEGORIES) + f"{'total':>8}")
    for a in sorted(per_area):
        c = per_area[a]
        print(f'{a:<34}' + ''.join(f'{c[k]:>11}' for k in CATEGORIES) + f'{sum(c.values()):>8}')
    print(f"{'all':<34}" + ''.join(f'{total[k]:>11}' for k in CATEGORIES) + f'{sum(total.values()):>8}')


if __name__ == '__main__':
    main()
