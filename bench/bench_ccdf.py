#!/usr/bin/python3
"""Host time of the CCDF engine per capture against the capture period it keeps up with.

usage: bench/bench_ccdf.py [BUILD_DIR] [COUNT]

Runs bench/ccdf_bench from the build directory (default build/release, else build/test): COUNT
(default 50) fetches of a capture from channel A's simulated board, each with its merge into the
accumulated histogram and the statistics, and COUNT lookup builds, in the same run. Prints the
mean and worst time of each and their share of one capture period (10^8 samples at 100 MSa/s;
target at most 5 % for the fetch); three runs, the median of their mean fetch times. A
benchmark, not a test.
"""
import os
import subprocess
import sys

import benchexe

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else None
    count = sys.argv[2] if len(sys.argv) > 2 else '50'
    exe = benchexe.find('ccdf_bench', build)
    shares = []
    for _ in range(benchexe.ROUNDS):
        out = subprocess.run([exe, count], capture_output=True, text=True, timeout=600, cwd=ROOT)
        if out.returncode != 0:
            sys.exit(out.stderr.strip() or 'ccdf_bench failed')
        rows, capture = {}, None
        for line in out.stdout.splitlines():
            parts = line.split()
            if len(parts) == 4 and parts[0] in ('fetch', 'lookup'):
                rows[parts[0]] = (int(parts[1]), float(parts[2]), float(parts[3]))
            elif len(parts) == 2 and parts[0] == 'capture':
                capture = float(parts[1])
        if capture is None or 'fetch' not in rows or 'lookup' not in rows:
            sys.exit('ccdf_bench printed no figures')
        print('%-7s %6s %12s %12s %10s' % ('what', 'runs', 'mean us', 'worst us', 'of period'))
        for name in ('fetch', 'lookup'):
            n, mean, worst = rows[name]
            print('%-7s %6d %12.1f %12.1f %9.3f%%' % (name, n, mean, worst, 100.0 * mean / capture))
        shares.append(rows['fetch'][1] / capture)
    share = benchexe.median(shares)
    print('capture period %.0f us; fetch %.3f %% of it, the median of three runs (target <= 5 %%)'
          % (capture, 100.0 * share))
    benchexe.ratio('ccdf.fetch', share, '<=', 0.05,
                   'CCDF fetch and merge time vs capture period')


if __name__ == '__main__':
    main()
