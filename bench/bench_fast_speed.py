#!/usr/bin/python3
"""Fast speed on both channels: results reaching the fast buffers per second against what the
simulated hardware produced per second.

usage: bench/bench_fast_speed.py [BUILD_DIR] [SECONDS] [COUNT]

Runs bench/fast_speed_bench from the build directory (default build/release, else build/test; it
is built only where the tests are): channel A a W-series sensor on a CW signal at -10 dBm,
channel B a Pellin sensor in peak mode on -20 dBm pulses (10 us period, 2.5 us wide) triggered on
its own input, both at fast speed in continuous initiation, for SECONDS (default 10); channel B's
trigger count, the readings of one fast-buffer transfer, is COUNT (default 10). From the same
run it prints:
- CW: the results reaching channel A's fast buffer per second against the chop pairs the
  simulated motherboard latched per second, with the pairs the CW engine found overwritten;
- peak: the readings reaching channel B's fast buffer per second against the acquisitions of
  its simulated DSP per second, with the readings the DSP's queue lost because the host fell
  behind;
and each ratio; three runs, the median of each ratio (target 0.98 or better). A benchmark, not
a test: it passes or fails nothing.
"""
import os
import subprocess
import sys

import benchexe

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TARGET = 0.98


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else None
    seconds = sys.argv[2] if len(sys.argv) > 2 else '10'
    count = sys.argv[3] if len(sys.argv) > 3 else '10'
    exe = benchexe.find('fast_speed_bench', build)
    cws, peaks = [], []
    for _ in range(benchexe.ROUNDS):
        cw, peak = run(exe, seconds, count)
        cws.append(cw)
        peaks.append(peak)
    cw, peak = benchexe.median(cws), benchexe.median(peaks)
    print('median ratios: CW %.4f, peak %.4f (target %.2f)' % (cw, peak, TARGET))
    benchexe.ratio('fast.cw', cw, '>=', TARGET,
                   'FAST A fast-buffer results/s vs chop pairs/s')
    benchexe.ratio('fast.peak', peak, '>=', TARGET,
                   'FAST B fast-buffer readings/s vs DSP acquisitions/s')


def run(exe, seconds, count):
    """One run of the program; its CW and peak ratios."""
    out = subprocess.run([exe], capture_output=True, text=True, timeout=600, cwd=ROOT,
                         env=dict(os.environ, TESS_BENCH_SECONDS=seconds, TESS_BENCH_PEAK_COUNT=count))
    if out.returncode != 0:
        sys.exit((out.stdout + out.stderr).strip()[-4000:] or 'fast_speed_bench failed')
    figures = {}
    for line in out.stdout.splitlines():
        parts = line.split()
        if parts and parts[0] in ('cw', 'peak') and len(parts) in (5, 6):
            figures[parts[0]] = [float(p) for p in parts[1:]]
    if set(figures) != {'cw', 'peak'}:
        sys.exit('no figures in the output:\n' + out.stdout[-4000:])
    took, results, pairs, overwritten = figures['cw']
    cw = results / pairs if pairs else 0.0
    print('CW   (channel A, %.1f s): %8.1f results/s into the fast buffer, %8.1f chop pairs/s, '
          '%d pairs overwritten; ratio %.4f (target %.2f)'
          % (took, results / took, pairs / took, int(overwritten), cw, TARGET))
    took, readings, acquisitions, per_transfer, lost = figures['peak']
    peak = readings / acquisitions if acquisitions else 0.0
    print('peak (channel B, %.1f s, %d readings a transfer): %8.1f readings/s into the fast buffer, '
          '%8.1f acquisitions/s, %d readings lost; ratio %.4f (target %.2f)'
          % (took, int(per_transfer), readings / took, acquisitions / took, int(lost),
             peak, TARGET))
    return cw, peak


if __name__ == '__main__':
    main()
