#!/usr/bin/python3
"""*IDN? round trips per second against a minimal echo server, and the write-then-query pair.

usage: bench/bench_idn.py [PATH_TO_TESSALINE] [COUNT]

In one run, against the meter (started on a free loopback port with a fresh data directory):
- `lxi benchmark -r` against the meter and against a loopback server that answers every line at
  once: both rates and their ratio (target at least 0.9);
- a default pyvisa-py client (Nagle on): the time of write('*ESE 0') followed by query('*IDN?')
  against a lone query('*IDN?'), and their ratio (target at most 2).
Each figure is the best of three alternated runs. A benchmark, not a test: it passes or fails
nothing.
"""
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

import benchexe

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
EXE = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, 'build/release/src/main/tessaline')
COUNT = sys.argv[2] if len(sys.argv) > 2 else '2000'
ROUNDS = 3
ANSWER = b'Quantrel Technologies,Q7732A,SIM0000001,A2.06.01\n'


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def echo_server(listener):
    while True:
        try:
            conn, _ = listener.accept()
        except OSError:
            return
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        buf = b''
        with conn:
            while True:
                data = conn.recv(65536)
                if not data:
                    break
                buf += data
                while b'\n' in buf:
                    _, buf = buf.split(b'\n', 1)
                    conn.sendall(ANSWER)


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


def main():
    listener = socket.socket()
    listener.bind(('127.0.0.1', 0))
    listener.listen(1)
    threading.Thread(target=echo_server, args=(listener,), daemon=True).start()

    data = tempfile.mkdtemp(prefix='tess-bench-')
    port = free_port()
    meter = subprocess.Popen([EXE, '--data-dir', os.path.join(data, 'data'), '--socket-port',
                              str(port), '--telnet-port', '0'],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    try:
        for line in meter.stdout:
            if b'ready' in line:
                break
        # Alternated and the best of each kept, so that load from elsewhere on the machine
        # weighs on both sides alike.
        meter_rate = echo_rate = 0.0
        lone = pair = float('inf')
        for _ in range(ROUNDS):
            meter_rate = max(meter_rate, rate(port))
            echo_rate = max(echo_rate, rate(listener.getsockname()[1]))
            one, two = pair_and_lone(port)
            lone, pair = min(lone, one), min(pair, two)
    finally:
        meter.send_signal(signal.SIGTERM)
        meter.wait(timeout=15)
        listener.close()
        shutil.rmtree(data, ignore_errors=True)
    print(f'meter  {meter_rate:10.1f} *IDN? round trips/s')
    print(f'echo   {echo_rate:10.1f} round trips/s')
    print(f'ratio  {meter_rate / echo_rate:10.3f} (target at least 0.9)')
    print(f'lone query        {lone * 1e3:8.3f} ms')
    print(f'write then query  {pair * 1e3:8.3f} ms')
    print(f'ratio  {pair / lone:10.3f} (target at most 2)')
    benchexe.ratio('idn.raw', meter_rate / echo_rate, '>=', 0.9,
                   'raw *IDN? round trips/s vs loopback echo server')
    benchexe.ratio('idn.pair', pair / lone, '<=', 2,
                   'pyvisa write-then-query vs lone query (time)')


if __name__ == '__main__':
    main()
