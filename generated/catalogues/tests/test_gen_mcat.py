#!/usr/bin/env python3
"""gen_mcat.py refuses malformed catalogue tables and lays out maps and texts as the module reads them."""
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
GEN = os.path.join(HERE, '..', 'gen_mcat.py')

GOOD = 'message a\n  english "A"\n'
BAD = {
    'text before message': 'english "x"\n',
    'no default text': 'message a\n  french "x"\n',
    'default language without text': 'message a default german\n  english "x"\n',
    'unknown language': 'message a\n  english "x"\n  klingon "y"\n',
    'unknown default': 'message a default klingon\n  english "x"\n',
    'defined twice': GOOD + GOOD,
    'second text of a language': 'message a\n  english "x"\n  english "y"\n',
    'unquoted text': 'message a\n  english x\n',
    'bad escape': 'message a\n  english "\\q"\n',
    'bare quote inside': 'message a\n  english "a"b"\n',
    'bad name': 'message 9a\n  english "x"\n',
    'empty table': '# nothing\n',
}


def run(text, d):
    tbl = os.path.join(d, 't.tbl')
    with open(tbl, 'w') as f:
        f.write(text)
    return subprocess.run([sys.executable, GEN, tbl, os.path.join(d, 'o.h'),
                           os.path.join(d, 'o.cpp'), 'o.h'], capture_output=True, text=True)


def main():
    failures = []
    with tempfile.TemporaryDirectory() as d:
        for name, text in BAD.items():
            r = run(text, d)
            if r.returncode != 1 or 'line' not in r.stderr and 'no message' not in r.stderr:
                failures.append(f'{name}: rc={r.returncode} stderr={r.stderr!r}')
        # Variants: default first (index 0), others by code; shared maps for equal language sets.
        r = run('message a\n  english "E"\n  language2 "V2"\n  language1 "V1"\n'
                'message b\n  english "F"\n  language1 "W1"\n  language2 "W2"\n'
                'message c\n  english "say \\"hi\\"\\n"\n', d)
        if r.returncode != 0:
            failures.append(f'good table refused: {r.stderr!r}')
        else:
            with open(os.path.join(d, 'o.cpp')) as f:
                src = f.read()
            maps = re.findall(r'const uint8_t (map\d+)\[52\] = \{([^}]*)\}', src)
            if len(maps) != 2:
                failures.append(f'expected two shared maps, got {len(maps)}')
            else:
                entries = [int(x) for x in maps[0][1].split(',')]
                if entries[0] != 9 or entries[9] != 0 or entries[32] != 1 or entries[33] != 2 \
                        or entries.count(255) != 52 - 4:
                    failures.append(f'variant map wrong: {entries}')
            if 'texts_a[] = {"E", "V1", "V2"}' not in src:
                failures.append('texts of a not in map order')
            if '{"say \\"hi\\"\\012"}' not in src:
                failures.append('escapes not carried into the C text')
            if 'node_c = {map1, 2, texts_c}' not in src:
                failures.append('identifiers do not follow table order')
    for f in failures:
        print('FAIL', f)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
