#!/usr/bin/python3
"""FETCh? answers per second in free run at the NORMal speed, against the channel's readings.

usage: bench/bench_fetch.py [PATH_TO_TESSALINE] [SECONDS]

The meter (on free loopback ports, a fresh data directory and its bench control) gets a sensor on
channel A at -10 dBm and stays in its power-up free run (continuous initiation, trigger source
IMMediate, the NORMal speed, whose channel makes 20 readings a second). In one run it then measures
three windows of SECONDS each (default 10), the median of each figure kept:
- how many FETC? answers a pyvisa-py client gets per second (each waits for a fresh reading);
- how many different readings those answers carry per second (the channel's rate as seen here);
and prints both with their ratios to the nominal 20 readings a second (target 0.9 for the
answers). A benchmark, not a test: it passes or fails nothing.
"""
import os
import signal
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, 'tools'))
import bench  # noqa: E402
import benchexe  # noqa: E402

EXE = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, 'build/release/src/main/tessaline')
SECONDS = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
NOMINAL = 20.0   # readings a second of a channel at the NORMal speed


def start(raw, bench_port, data):
    proc = subprocess.Popen([EXE, '--data-dir', data, '--socket-port', str(raw), '--telnet-port',
                             str(benchexe.free_port()), '--log-port', '0', '--http-port', '0',
                             '--bench-port', str(bench_port), '--bench-set', 'sensor.a=w-series',
                             '--bench-set', 'input.a=cw', '--bench-set', 'input.a.power=-10'],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    deadline = time.time() + 30
    log = b''
    while b'ready:' not in log:
        line = proc.stdout.readline()
        if not line or time.time() > deadline:
            proc.kill()
            raise RuntimeError('no ready line: ' + log.decode(errors='replace'))
        log += line
    return proc


def main():
    import pyvisa
    tmp = tempfile.mkdtemp(prefix='tess-bench-fetch-')
    raw, bench_port = benchexe.free_port(), benchexe.free_port()
    proc = start(raw, bench_port, os.path.join(tmp, 'data'))
    try:
        with bench.Bench(bench_port) as b:
            print('bench:', b.status().get('sensor.a.front', '?'), b.status().get('input.a', '?'))
        rm = pyvisa.ResourceManager('@py')
        inst = rm.open_resource(f'TCPIP::127.0.0.1::{raw}::SOCKET', read_termination='\n',
                                write_termination='\n', timeout=20000)
        # The power-up state is the free run: continuous initiation, IMMediate, NORMal.
        inst.write('FORM ASC;:UNIT1:POW W')
        deadline = time.time() + 60
        while True:   # until the sensor is connected and measuring
            try:
                if abs(float(inst.query('FETC?'))) < 1e30:
                    break
            except Exception:
                pass
            if time.time() > deadline:
                raise RuntimeError('channel A gives no reading')
            time.sleep(0.5)
        inst.write('*CLS')   # the refusals of the wait above; the run's own are reported after it
        rates, seens = [], []
        for _ in range(benchexe.ROUNDS):
            answers, values = 0, []
            begin = time.perf_counter()
            while time.perf_counter() - begin < SECONDS:
                values.append(inst.query('FETC?'))
                answers += 1
            elapsed = time.perf_counter() - begin
            distinct = 1 + sum(1 for a, b in zip(values, values[1:]) if a != b)
            rates.append(answers / elapsed)
            seens.append(distinct / elapsed)
            print(f'FETC? answers: {answers} in {elapsed:.2f} s = {rates[-1]:.2f}/s; '
                  f'readings seen: {distinct} = {seens[-1]:.2f}/s')
        errors = inst.query('SYST:ERR?')
        inst.close()
        rm.close()
        rate, seen = benchexe.median(rates), benchexe.median(seens)
        print(f'medians: answers {rate:.2f}/s, readings seen {seen:.2f}/s')
        print(f'channel at NORMal: {NOMINAL:.0f} readings/s')
        print(f'ratio answers/readings: {rate / NOMINAL:.3f} (target 0.9); '
              f'seen/readings: {seen / NOMINAL:.3f}; first error after the run: {errors}')
        benchexe.ratio('fetch.norm', rate / NOMINAL, '>=', 0.9,
                       'FETC? answers/s at NORMal vs 20 readings/s')
    finally:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=15)
        finally:
            if proc.poll() is None:
                proc.kill()
            shutil.rmtree(tmp, ignore_errors=True)


if __name__ == '__main__':
    main()
