#!/usr/bin/python3
"""Resident memory of the meter before and after each of a row of loads: its growth per load.

usage: bench/bench_memory.py [PATH_TO_TESSALINE] [SECONDS]

One meter (free loopback ports, a fresh data directory, the default bench, its bench control) in
a network namespace of its own with its own port mapper (tools/own_portmapper.sh), for the VXI-11
load. Each load runs for SECONDS (default 10) after its set-up; VmRSS is read just before and
just after it:
- trace: `TRAC2:DATA? HRES` blocks of channel B's captured trace over the raw socket;
- display: "/display.bmp" over HTTP, a request per connection;
- web: every file of the embedded web pages in turn, a request per connection;
- vxi11: `lxi benchmark` (*IDN? over VXI-11 on "inst0");
- ccdf: channel B on a Quiggle sensor with a noise-like input in free run, its CCDF table and
  trace read in turn while the captures accumulate.
Prints each load's figures and its growth in MB (2^20 bytes; target at most 5). A benchmark, not
a test.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, 'tools'))
import bench  # noqa: E402
import benchexe  # noqa: E402
from bench_trace_data import Client  # noqa: E402

EXE = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, 'build/release/src/main/tessaline')
SECONDS = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
OWN_PORTMAPPER = os.path.join(ROOT, 'tools', 'own_portmapper.sh')
INSIDE = 'TESS_BENCH_MEMORY_NAMESPACE'
WEB = os.path.join(ROOT, 'web', 'files')
TARGET_MB = 5


def rss_kib(pid):
    with open('/proc/%d/status' % pid) as f:
        for line in f:
            if line.startswith('VmRSS:'):
                return int(line.split()[1])
    raise RuntimeError('no VmRSS for %d' % pid)


def until_done(step):
    """Runs STEP over and over for SECONDS; how many times."""
    n, begin = 0, time.monotonic()
    while time.monotonic() - begin < SECONDS:
        step()
        n += 1
    return n


class Loads:
    def __init__(self, raw, http, control):
        self.raw, self.http, self.control = raw, http, control
        self.scpi = Client(raw)

    def ask(self, command):
        self.scpi.write(command)
        return self.scpi.line('*OPC?;:SYST:ERR?')

    def setup_trace(self):
        self.ask('*RST')
        for c in ('SENS2:DET:FUNC NORM', 'INIT2:CONT OFF', 'TRIG2:SOUR INT2', 'TRAC2:STAT ON'):
            self.ask(c)
        self.scpi.write('INIT2')
        time.sleep(2)
        self.scpi.block('TRAC2:DATA? HRES')

    def trace(self):
        return '%d blocks' % until_done(lambda: self.scpi.block('TRAC2:DATA? HRES'))

    def display(self):
        return '%d pictures' % until_done(lambda: benchexe.http_get(self.http, '/display.bmp'))

    def web(self):
        paths = sorted('/' + os.path.relpath(os.path.join(d, f), WEB)
                       for d, _, files in os.walk(WEB) for f in files)
        state = {'i': 0}

        def step():
            benchexe.http_get(self.http, paths[state['i'] % len(paths)])
            state['i'] += 1
        return '%d requests over %d files' % (until_done(step), len(paths))

    def vxi11(self):
        def step():
            out = subprocess.run(['lxi', 'benchmark', '-a', '127.0.0.1', '-c', '1000'],
                                 capture_output=True, text=True, timeout=300).stdout
            if not re.search(r'requests/second', out):
                raise RuntimeError('lxi benchmark gave no rate:\n' + out[-400:])
        return '%d *IDN? round trips' % (1000 * until_done(step))

    def setup_ccdf(self):
        self.control.plug('B', 'quiggle')
        self.control.power('B', -10)
        self.control.noise('B', 10)
        self.ask('TRIG2:SOUR IMM;:INIT2:CONT ON')
        deadline = time.time() + 120
        while not self.scpi.line('PST2:CCDF:COUN?;:SYST:ERR?').endswith('"No error"'):
            if time.time() > deadline:
                raise RuntimeError('channel B gives no CCDF')
            time.sleep(1)

    def ccdf(self):
        def step():
            self.scpi.line('PST2:CCDF:TAB?')
            self.scpi.block('PST2:CCDF:DATa?')
        n = until_done(step)
        table = self.scpi.line('PST2:CCDF:TAB?').split(',')
        return '%d table and trace reads (%s samples accumulated)' % (n, table[-1])


def main():
    tmp = tempfile.mkdtemp(prefix='tess-bench-memory-')
    raw, http, bench_port = benchexe.free_port(), benchexe.free_port(), benchexe.free_port()
    rows = []
    proc = None
    try:
        proc = benchexe.meter_on_peak_path(EXE, os.path.join(tmp, 'data'), raw, '--http-port', http,
                                           '--bench-port', bench_port)
        with bench.Bench(bench_port) as control:
            loads = Loads(raw, http, control)
            plan = [('trace', loads.setup_trace, loads.trace, 'TRAC2:DATA? HRES reads'),
                    ('display', None, loads.display, '/display.bmp requests'),
                    ('web', None, loads.web, 'web page requests'),
                    ('vxi11', None, loads.vxi11, 'VXI-11 *IDN? queries'),
                    ('ccdf', loads.setup_ccdf, loads.ccdf, 'CCDF accumulation and reads')]
            for name, setup, load, label in plan:
                if setup:
                    setup()
                before = rss_kib(proc.pid)
                done = load()
                after = rss_kib(proc.pid)
                growth = (after - before) / 1024.0
                print('%-8s %s in %.0f s: RSS %d KiB, then %d KiB (%+.2f MB)'
                      % (name, done, SECONDS, before, after, growth), flush=True)
                rows.append((name, growth, before, label))
            loads.scpi.close()
    finally:
        if proc is not None:
            benchexe.stop(proc)
        shutil.rmtree(tmp, ignore_errors=True)
    for name, growth, before, label in rows:
        benchexe.ratio('memory.' + name, growth, '<=', TARGET_MB,
                       'RSS growth (MB) over %g s of %s vs RSS before it (%.1f MB)'
                       % (SECONDS, label, before / 1024.0))


if __name__ == '__main__':
    if os.environ.get(INSIDE) != '1':
        os.environ[INSIDE] = '1'
        os.execv(OWN_PORTMAPPER, [OWN_PORTMAPPER, sys.executable, os.path.abspath(__file__)]
                 + sys.argv[1:])
    main()
