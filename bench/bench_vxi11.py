#!/usr/bin/python3
"""*IDN? round trips per second over VXI-11 against the same meter's raw socket.

usage: bench/bench_vxi11.py [PATH_TO_TESSALINE] [COUNT]

In one run, against one meter (free loopback ports, fresh data directory, registered with the
host's port mapper, which tools/rpcbind.sh starts when none answers): `lxi benchmark -a
127.0.0.1` (VXI-11 on "inst0") and `lxi benchmark -r` (raw socket), alternated, the best of
three each; both rates and their ratio (target at least 0.45). A benchmark, not a test.
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_idn import EXE, COUNT, ROOT, ROUNDS, free_port  # noqa: E402
import benchexe  # noqa: E402


def rate(*args):
    out = subprocess.run(['lxi', 'benchmark', '-a', '127.0.0.1', '-c', COUNT, *args],
                         capture_output=True, text=True, timeout=600).stdout
    m = re.search(r'([0-9.]+)\s*requests/second', out)
    if not m:
        raise RuntimeError('lxi benchmark gave no rate:\n' + out)
    return float(m.group(1))


def main():
    subprocess.run([os.path.join(ROOT, 'tools', 'rpcbind.sh')], check=True)
    data = tempfile.mkdtemp(prefix='tess-bench-')
    port = free_port()
    meter = subprocess.Popen([EXE, '--data-dir', os.path.join(data, 'data'), '--socket-port',
                              str(port), '--telnet-port', '0', '--log-port', '0', '--http-port',
                              '0'], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    try:
        for line in meter.stdout:
            if b'ready' in line:
                break
        vxi = raw = 0.0
        for _ in range(ROUNDS):
            vxi = max(vxi, rate())
            raw = max(raw, rate('-r', '-p', str(port)))
    finally:
        meter.send_signal(signal.SIGTERM)
        meter.wait(timeout=15)
        shutil.rmtree(data, ignore_errors=True)
    print(f'VXI-11      {vxi:10.1f} *IDN? round trips/s')
    print(f'raw socket  {raw:10.1f} *IDN? round trips/s')
    print(f'ratio       {vxi / raw:10.3f} (target at least 0.45)')
    benchexe.ratio('vxi11', vxi / raw, '>=', 0.45, 'VXI-11 *IDN? round trips/s vs raw socket')


if __name__ == '__main__':
    main()
