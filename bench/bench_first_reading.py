#!/usr/bin/python3
"""Seconds from the meter's start to its first FETC1? reading, on the default bench.

usage: bench/bench_first_reading.py [PATH_TO_TESSALINE] [STARTS]

Starts the meter STARTS times (default 3) on free loopback ports with a fresh data directory each
time. From the launch of the process a client connects to the raw socket as soon as it listens
and asks FETC1?; an answer that is not a valid reading, or none within a second (the query then
waits for a reading), makes it ask again on a fresh connection. Prints each start's time and
their median (target at most 10 s). A benchmark, not a test.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

import benchexe

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
EXE = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, 'build/release/src/main/tessaline')
STARTS = int(sys.argv[2]) if len(sys.argv) > 2 else 3
LIMIT = 120   # seconds a start may take before the run fails
TARGET = 10


def reading(port):
    """The answer of one FETC1? on a fresh connection as a number, or None: no connection, no
    answer within a second, or one that is not a valid reading."""
    try:
        answer = benchexe.ask(port, 'FETC1?', timeout=1)
    except OSError:   # ConnectionError included
        return None
    try:
        value = float(answer)
    except ValueError:
        return None
    return value if abs(value) < 1e30 else None


def first_reading():
    """Seconds from the launch of a fresh meter to its first FETC1? reading, the reading, and
    the seconds to the ready line of its log."""
    tmp = tempfile.mkdtemp(prefix='tess-bench-first-')
    raw = benchexe.free_port()
    begin = time.monotonic()
    proc = subprocess.Popen([EXE, '--data-dir', os.path.join(tmp, 'data'), '--socket-port',
                             str(raw), '--telnet-port', str(benchexe.free_port()), '--log-port', '0',
                             '--http-port', '0'],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    ready = []

    def drain():
        for line in proc.stdout:
            if not ready and b'ready' in line:
                ready.append(time.monotonic() - begin)
    threading.Thread(target=drain, daemon=True).start()
    try:
        while True:
            value = reading(raw)
            elapsed = time.monotonic() - begin
            if value is not None:
                return elapsed, value, ready[0] if ready else float('nan')
            if proc.poll() is not None:
                raise RuntimeError('the meter ended with status %d' % proc.returncode)
            if elapsed > LIMIT:
                raise RuntimeError('no FETC1? reading within %d s' % LIMIT)
            time.sleep(0.02)
    finally:
        benchexe.stop(proc)
        shutil.rmtree(tmp, ignore_errors=True)


def main():
    times = []
    for n in range(STARTS):
        elapsed, value, ready = first_reading()
        times.append(elapsed)
        print('start %d: ready line after %.2f s, first FETC1? reading %s after %.2f s'
              % (n + 1, ready, value, elapsed), flush=True)
    median = benchexe.median(times)
    print('median %.2f s (target at most %d s)' % (median, TARGET))
    benchexe.ratio('first.fetch', median, '<=', TARGET,
                   'seconds to the first FETC1? reading (default bench, median of %d starts) '
                   'vs the meter\'s launch' % STARTS)


if __name__ == '__main__':
    main()
