#!/usr/bin/python3
"""One flushSync of a busy screen through the simulated LCD controller against a recording driver.

usage: bench/bench_lcd_flush.py [BUILD_DIR] [PASSES]

Runs the bench_lcd_flush program of a build (default build/release), which renders the same
display list through both drivers in one run and prints both times, their ratio and the share of
the display task's 100 ms cycle. A benchmark, not a test: it passes or fails nothing.
"""
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, 'build/release')
PASSES = sys.argv[2] if len(sys.argv) > 2 else '50'
EXE = os.path.join(BUILD, 'bench/bench_lcd_flush')

if not os.path.exists(EXE):
    sys.exit(f'{EXE} not built (cmake --build {BUILD} --target bench_lcd_flush)')
sys.exit(subprocess.call([EXE, PASSES]))
