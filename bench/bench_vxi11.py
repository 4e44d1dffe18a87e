#!/usr/bin/python3
"""*IDN? round trips per second over VXI-11 against the same meter's raw socket and against a
minimal C VXI-11 server.

usage: bench/bench_vxi11.py [PATH_TO_TESSALINE] [COUNT]

The script runs in a network namespace of its own with its own port mapper
(tools/own_portmapper.sh), so that no other meter on the host answers for "inst0". In one run,
alternated three times, the median of each kept:
- `lxi benchmark -a 127.0.0.1` (VXI-11 on "inst0") against the meter (free loopback ports, fresh
  data directory, registered with that port mapper);
- `lxi benchmark -r` against the meter's raw socket;
- `lxi benchmark -a 127.0.0.1` against bench_vxi11_server of the same build (Sun RPC on
  libtirpc, registered with the port mapper the same way, answering device_read with a reply the
  size of the meter's *IDN? answer), in a namespace nested in this one, with a port mapper of
  its own, since the meter holds the core program's registration here.
Prints the rates and the ratios of VXI-11 to the raw socket (target at least 0.7) and to the C
server. A benchmark, not a test.
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_idn import EXE, COUNT, ROOT, identity  # noqa: E402
import benchexe  # noqa: E402

OWN_PORTMAPPER = os.path.join(ROOT, 'tools', 'own_portmapper.sh')
INSIDE = 'TESS_BENCH_VXI11_NAMESPACE'


def rate(*args):
    out = subprocess.run(['lxi', 'benchmark', '-a', '127.0.0.1', '-c', COUNT, *args],
                         capture_output=True, text=True, timeout=600).stdout
    m = re.search(r'([0-9.]+)\s*requests/second', out)
    if not m:
        raise RuntimeError('lxi benchmark gave no rate:\n' + out[-400:])
    return float(m.group(1))


def reference_round(size):
    """In a namespace of its own: the C server's VXI-11 rate."""
    out = subprocess.run([OWN_PORTMAPPER, sys.executable, os.path.abspath(__file__), EXE, COUNT,
                          '--reference', str(size)], capture_output=True, text=True, timeout=600)
    m = re.search(r'^reference ([0-9.]+)$', out.stdout, re.M)
    if out.returncode != 0 or not m:
        raise RuntimeError('the C VXI-11 round failed: ' + (out.stdout + out.stderr)[-400:])
    return float(m.group(1))


def reference(size):
    server, _ = benchexe.server(EXE, 'bench_vxi11_server', size)
    try:
        print('reference %.1f' % rate(), flush=True)
    finally:
        benchexe.stop(server)


def main():
    data = tempfile.mkdtemp(prefix='tess-bench-')
    port = benchexe.free_port()
    meter = subprocess.Popen([EXE, '--data-dir', os.path.join(data, 'data'), '--socket-port',
                              str(port), '--telnet-port', '0', '--log-port', '0', '--http-port',
                              '0'], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    try:
        for line in meter.stdout:
            if b'ready' in line:
                break
        threading.Thread(target=lambda: [None for _ in meter.stdout], daemon=True).start()
        size = len(identity(port))
        vxis, raws, refs = benchexe.alternate(lambda: rate(), lambda: rate('-r', '-p', str(port)),
                                              lambda: reference_round(size))
    finally:
        meter.send_signal(signal.SIGTERM)
        meter.wait(timeout=15)
        shutil.rmtree(data, ignore_errors=True)
    vxi, raw, ref = map(benchexe.median, (vxis, raws, refs))
    rounds = lambda xs: ' '.join('%.0f' % x for x in xs)
    print(f'VXI-11            {vxi:10.1f} *IDN? round trips/s  ({rounds(vxis)})')
    print(f'raw socket        {raw:10.1f} *IDN? round trips/s  ({rounds(raws)})')
    print(f'C VXI-11 server   {ref:10.1f} round trips/s  ({rounds(refs)})')
    print(f'ratio to the raw socket       {vxi / raw:8.3f} (target at least 0.7)')
    print(f'ratio to the C VXI-11 server  {vxi / ref:8.3f}')
    benchexe.ratio('vxi11', vxi / raw, '>=', 0.7,
                   'VXI-11 *IDN? round trips/s vs the meter\'s raw socket')
    benchexe.ratio('vxi11.rpc', vxi / ref, None, None,
                   'VXI-11 *IDN? round trips/s vs C VXI-11 server (bench_vxi11_server)')


if __name__ == '__main__':
    if '--reference' in sys.argv:
        reference(int(sys.argv[sys.argv.index('--reference') + 1]))
    elif os.environ.get(INSIDE) != '1':
        os.environ[INSIDE] = '1'
        os.execv(OWN_PORTMAPPER, [OWN_PORTMAPPER, sys.executable, os.path.abspath(__file__)]
                 + sys.argv[1:])
    else:
        main()
