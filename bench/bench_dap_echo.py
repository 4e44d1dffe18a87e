#!/usr/bin/python3
"""Echo exchanges per second through the host-to-DSP link against a bare reference loop.

usage: bench/bench_dap_echo.py [BUILD_DIR] [COUNT]

Runs bench/dap_echo_bench from the build directory (default build/release, else build/test):
echo exchanges (0x4000, then 0x4001 -> 0x8000) with the simulated DSP, and in the same run a
bare loop of the same bus accesses plus one semaphore hand-off each way between two threads.
Three runs (link, bare loop, link, ...); prints both rates of each and the median of their ratios
(target at least 0.5). A benchmark, not a test.
"""
import os
import subprocess
import sys

import benchexe

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else None
    count = sys.argv[2] if len(sys.argv) > 2 else '2000'
    exe = benchexe.find('dap_echo_bench', build)
    ratios = []
    for _ in range(benchexe.ROUNDS):
        out = subprocess.run([exe, count], capture_output=True, text=True, timeout=600, cwd=ROOT)
        if out.returncode != 0:
            sys.exit(out.stderr.strip() or 'dap_echo_bench failed')
        rates = {}
        for line in out.stdout.splitlines():
            parts = line.split()
            if len(parts) >= 2 and parts[0] in ('link', 'reference', 'ratio'):
                rates[parts[0]] = float(parts[1])
        if set(rates) != {'link', 'reference', 'ratio'}:
            sys.exit('dap_echo_bench printed no figures')
        print('link: %8.0f exchanges/s   reference: %8.0f exchanges/s   ratio: %.3f'
              % (rates['link'], rates['reference'], rates['ratio']))
        ratios.append(rates['ratio'])
    print('median ratio: %.3f (target >= 0.5)' % benchexe.median(ratios))
    benchexe.ratio('dap.echo', benchexe.median(ratios), '>=', 0.5,
                   'DSP link echoes/s vs bare bus loop')


if __name__ == '__main__':
    main()
