#!/usr/bin/python3
"""*IDN? round trips per second: the meter's raw-socket service against a minimal echo server.

usage: bench/bench_idn.py [PATH_TO_TESSALINE] [COUNT]

Runs `lxi benchmark -r` against the meter (started on a free loopback port with a fresh data
directory) and against a loopback server that answers every line at once, in the same run, and
prints both rates and their ratio. A benchmark, not a test: it passes or fails nothing.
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

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
EXE = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, 'build/release/src/main/tessaline')
COUNT = sys.argv[2] if len(sys.argv) > 2 else '2000'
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
        meter_rate = rate(port)
        echo_rate = rate(listener.getsockname()[1])
    finally:
        meter.send_signal(signal.SIGTERM)
        meter.wait(timeout=15)
        listener.close()
        shutil.rmtree(data, ignore_errors=True)
    print(f'meter  {meter_rate:10.1f} *IDN? round trips/s')
    print(f'echo   {echo_rate:10.1f} round trips/s')
    print(f'ratio  {meter_rate / echo_rate:10.3f} (target at least 0.9)')


if __name__ == '__main__':
    main()
