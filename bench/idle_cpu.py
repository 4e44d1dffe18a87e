#!/usr/bin/python3
"""Processor time of an idle meter: starts `tessaline` on free ports with a fresh data
directory (the default bench: both channels measuring), waits for the ready line, lets it settle,
then reads utime + stime of the process over a window.

  bench/idle_cpu.py PATH/TO/tessaline [--seconds N] [--settle N] [--threads] [--world ideal]

Prints the share of one core used over the window and the resident memory before and after it; --threads adds a line per thread (by name); --world ideal runs the ideal world instead of the
default physical one."""
import argparse
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                'tests', 'e2e'))
import meter  # noqa: E402

TICK = os.sysconf('SC_CLK_TCK')


def cpu_ticks(path):
    with open(path) as f:
        fields = f.read().rsplit(')', 1)[1].split()
    return int(fields[11]) + int(fields[12])   # utime, stime (fields 14 and 15)


def rss_kib(pid):
    with open('/proc/%d/status' % pid) as f:
        for line in f:
            if line.startswith('VmRSS:'):
                return int(line.split()[1])
    return 0


def thread_ticks(pid):
    out = {}
    base = '/proc/%d/task' % pid
    for tid in os.listdir(base):
        try:
            with open(os.path.join(base, tid, 'comm')) as f:
                name = f.read().strip()
            out[int(tid)] = (name, cpu_ticks(os.path.join(base, tid, 'stat')))
        except OSError:
            pass
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('exe')
    ap.add_argument('--seconds', type=float, default=30)
    ap.add_argument('--settle', type=float, default=5)
    ap.add_argument('--threads', action='store_true')
    ap.add_argument('--world', choices=('physical', 'ideal'), default='physical')
    args = ap.parse_args()
    meter.EXE = args.exe
    m = meter.Meter(ready_timeout=120, physical=args.world == 'physical')
    try:
        time.sleep(args.settle)
        pid = m.proc.pid
        stat = '/proc/%d/stat' % pid
        t0, c0, th0, r0 = time.monotonic(), cpu_ticks(stat), thread_ticks(pid), rss_kib(pid)
        time.sleep(args.seconds)
        t1, c1, th1, r1 = time.monotonic(), cpu_ticks(stat), thread_ticks(pid), rss_kib(pid)
        used = (c1 - c0) / TICK
        print('idle meter: %.2f CPU-s over %.1f s = %.1f %% of a core'
              % (used, t1 - t0, 100.0 * used / (t1 - t0)))
        print('resident memory: %d KiB, then %d KiB (%+d KiB)' % (r0, r1, r1 - r0))
        if args.threads:
            per = {}
            for tid, (name, ticks) in th1.items():
                before = th0.get(tid, (name, 0))[1]
                per[name] = per.get(name, 0) + ticks - before
            for name, ticks in sorted(per.items(), key=lambda kv: -kv[1]):
                if ticks:
                    print('  %-16s %6.2f CPU-s' % (name, ticks / TICK))
    finally:
        m.stop()


if __name__ == '__main__':
    main()
