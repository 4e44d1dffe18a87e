#!/usr/bin/python3
"""One flushSync of a busy screen through the simulated LCD controller against a recording driver.

usage: bench/bench_lcd_flush.py [BUILD_DIR] [PASSES]

Runs the bench_lcd_flush program of a build (default build/release), which renders the same
display list through both drivers in one run and prints both times, their ratio and the share of
the display task's 100 ms cycle; three runs, the median of their shares. A benchmark, not a
test: it passes or fails nothing.
"""
import os
import re
import subprocess
import sys

import benchexe

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, 'build/release')
PASSES = sys.argv[2] if len(sys.argv) > 2 else '50'
EXE = os.path.join(BUILD, 'bench/bench_lcd_flush')

if not os.path.exists(EXE):
    sys.exit(f'{EXE} not built (cmake --build {BUILD} --target bench_lcd_flush)')
shares = []
for _ in range(benchexe.ROUNDS):
    out = subprocess.run([EXE, PASSES], capture_output=True, text=True, timeout=600)
    sys.stdout.write(out.stdout)
    if out.returncode != 0:
        sys.exit(out.stderr.strip() or 'bench_lcd_flush failed')
    share = re.search(r'share of the 100 ms display cycle: ([0-9.]+)', out.stdout)
    if not share:
        sys.exit('bench_lcd_flush printed no share of the display cycle')
    shares.append(float(share.group(1)))
print('median share of the display cycle: %g' % benchexe.median(shares))
benchexe.ratio('lcd.flush', benchexe.median(shares), '<=', 0.1,
               'render pass of a busy screen vs 100 ms frame')
