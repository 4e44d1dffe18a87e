#!/usr/bin/python3
"""Processor share of an idle meter, both channels measuring on the default bench.

usage: bench/bench_idle.py [PATH_TO_TESSALINE] [SECONDS]

Runs bench/idle_cpu.py on the executable with a window of SECONDS (default 20) after its settling
time, and prints its figures and the share of one core the meter used over the window (target
at most 5 %). A benchmark, not a test.
"""
import os
import re
import subprocess
import sys

import benchexe

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
EXE = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, 'build/release/src/main/tessaline')
SECONDS = sys.argv[2] if len(sys.argv) > 2 else '20'
TARGET = 5


def main():
    out = subprocess.run([sys.executable, os.path.join(HERE, 'idle_cpu.py'), EXE, '--seconds',
                          SECONDS, '--threads'], capture_output=True, text=True, timeout=600)
    print(out.stdout, end='')
    m = re.search(r'= ([0-9.]+) % of a core', out.stdout)
    if out.returncode != 0 or not m:
        sys.exit('idle_cpu.py gave no figure: ' + (out.stderr.strip()[-300:] or 'no output'))
    share = float(m.group(1))
    print('idle share %.1f %% of a core (target at most %d %%)' % (share, TARGET))
    benchexe.ratio('idle.cpu', share, '<=', TARGET,
                   '%% of a core used by the idle meter over %s s (both channels measuring) '
                   'vs one core\'s time' % SECONDS)


if __name__ == '__main__':
    main()
