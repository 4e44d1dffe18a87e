#!/usr/bin/python3
"""*IDN? round trips per second against a minimal C server, and the write-then-query pair.

usage: bench/bench_idn.py [PATH_TO_TESSALINE] [COUNT]

In one run, against the meter (started on a free loopback port with a fresh data directory):
- `lxi benchmark -r` against the meter and against bench_line_server of the same build, a C
  server answering every line at once with a reply the size of the meter's *IDN? answer: both
  rates and their ratio (target at least 0.8);
- a default pyvisa-py client (Nagle on): the time of write('*ESE 0') followed by query('*IDN?')
  against a lone query('*IDN?'), and their ratio (target at most 1.5).
The three figures are measured in alternated rounds (meter, C server, pyvisa pair: three times)
and the median of each is taken. A benchmark, not a test: it passes or fails nothing.
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

import benchexe

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
EXE = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, 'build/release/src/main/tessaline')
COUNT = sys.argv[2] if len(sys.argv) > 2 else '10000'


def rate(port):
    out = subprocess.run(['lxi', 'benchmark', '-r', '-a', '127.0.0.1', '-p', str(port), '-c',
                          COUNT], capture_output=True, text=True, timeout=600).stdout
    m = re.search(r'([0-9.]+)\s*requests/second', out)
    if not m:
        raise RuntimeError('lxi benchmark gave no rate:\n' + out)
    return float(m.group(1))


def pair_and_lone(port, rounds=500):
    """Seconds per lone query and per write-then-query pair of a default pyvisa-py client."""
    import pyvisa
    rm = pyvisa.ResourceManager('@py')
    inst = rm.open_resource(f'TCPIP::127.0.0.1::{port}::SOCKET', read_termination='\n',
                            write_termination='\n', timeout=10000)
    try:
        for _ in range(50):
            inst.query('*IDN?')
        t0 = time.perf_counter()
        for _ in range(rounds):
            inst.query('*IDN?')
        lone = (time.perf_counter() - t0) / rounds
        t0 = time.perf_counter()
        for _ in range(rounds):
            inst.write('*ESE 0')
            inst.query('*IDN?')
        pair = (time.perf_counter() - t0) / rounds
    finally:
        inst.close()
        rm.close()
    return lone, pair


def identity(port):
    """The meter's *IDN? answer with its newline."""
    return benchexe.ask(port, '*IDN?')


def main():
    data = tempfile.mkdtemp(prefix='tess-bench-')
    port = benchexe.free_port()
    meter = subprocess.Popen([EXE, '--data-dir', os.path.join(data, 'data'), '--socket-port',
                              str(port), '--telnet-port', '0'],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    reference = None
    try:
        for line in meter.stdout:
            if b'ready' in line:
                break
        threading.Thread(target=lambda: [None for _ in meter.stdout], daemon=True).start()
        answer = identity(port)
        reference, ref_port = benchexe.server(EXE, 'bench_line_server', len(answer))
        meter_rates, ref_rates, pairs = benchexe.alternate(
            lambda: rate(port), lambda: rate(ref_port), lambda: pair_and_lone(port))
    finally:
        meter.send_signal(signal.SIGTERM)
        meter.wait(timeout=15)
        if reference:
            benchexe.stop(reference)
        shutil.rmtree(data, ignore_errors=True)
    meter_rate, ref_rate = benchexe.median(meter_rates), benchexe.median(ref_rates)
    lone = benchexe.median([p[0] for p in pairs])
    pair = benchexe.median([p[1] for p in pairs])
    rounds = lambda xs, f: ' '.join(f % x for x in xs)
    print(f'*IDN? answer: {len(answer)} bytes')
    print(f'meter     {meter_rate:10.1f} *IDN? round trips/s  ({rounds(meter_rates, "%.0f")})')
    print(f'C server  {ref_rate:10.1f} round trips/s  ({rounds(ref_rates, "%.0f")})')
    print(f'ratio     {meter_rate / ref_rate:10.3f} (target at least 0.8)')
    print(f'lone query        {lone * 1e3:8.3f} ms  ({rounds([p[0] * 1e3 for p in pairs], "%.3f")})')
    print(f'write then query  {pair * 1e3:8.3f} ms  ({rounds([p[1] * 1e3 for p in pairs], "%.3f")})')
    print(f'ratio     {pair / lone:10.3f} (target at most 1.5)')
    benchexe.ratio('idn.raw', meter_rate / ref_rate, '>=', 0.8,
                   'raw *IDN? round trips/s vs C line server (bench_line_server)')
    benchexe.ratio('idn.pair', pair / lone, '<=', 1.5,
                   'pyvisa write-then-query time vs lone *IDN? query')


if __name__ == '__main__':
    main()
