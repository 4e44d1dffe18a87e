#!/usr/bin/python3
"""Compute time of the simulated DSP per peak acquisition against the capture time it simulates.

usage: bench/bench_dsp_model.py [BUILD_DIR] [COUNT] [SAMPLES]

Runs bench/dsp_model_bench from the build directory (default build/release, else build/test):
continuous peak acquisitions of SAMPLES samples at 100 MSa/s (default 100000, 1 ms) through the
DSP command layer, COUNT of them (default 200) for each of a CW, a pulsed and a noise-like
envelope, the four gates, the display trace and the transition times fetched after each.
Prints, per envelope and from the same run, the model's time per acquisition computing it and
answering its fetches, the acquisition time it simulates and the ratio of the model's time to
it; over three runs, the median of each run's worst ratio (target at most 0.1). A benchmark,
not a test.
"""
import os
import subprocess
import sys

import benchexe

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else None
    count = sys.argv[2] if len(sys.argv) > 2 else '200'
    samples = sys.argv[3] if len(sys.argv) > 3 else '100000'
    exe = benchexe.find('dsp_model_bench', build)
    worsts = []
    for _ in range(benchexe.ROUNDS):
        out = subprocess.run([exe, count, samples], capture_output=True, text=True, timeout=600,
                             cwd=ROOT)
        if out.returncode != 0:
            sys.exit(out.stderr.strip() or 'dsp_model_bench failed')
        print('%-8s %6s %12s %12s %12s %8s'
              % ('envelope', 'acqs', 'acquire us', 'answer us', 'capture us', 'ratio'))
        worst = 0.0
        for line in out.stdout.splitlines():
            parts = line.split()
            if len(parts) != 6:
                continue
            name, n = parts[0], int(float(parts[1]))
            compute, answer, capture, ratio = (float(p) for p in parts[2:])
            worst = max(worst, ratio)
            print('%-8s %6d %12.2f %12.2f %12.2f %8.4f' % (name, n, compute, answer, capture, ratio))
        if worst == 0.0:
            sys.exit('dsp_model_bench printed no figures')
        worsts.append(worst)
    worst = benchexe.median(worsts)
    print('worst ratio of each run %s; median %.4f (target <= 0.1)'
          % (' '.join('%.4f' % w for w in worsts), worst))
    benchexe.ratio('dsp.model', worst, '<=', 0.1,
                   'DSP model time per acquisition (worst) vs capture')


if __name__ == '__main__':
    main()
