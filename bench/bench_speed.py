#!/usr/bin/python3
"""Readings per second through channel A at the NORMal, DOUBle and FAST speeds, in one run,
against the nominal 20, 40 and 200.

usage: bench/bench_speed.py [PATH_TO_TESSALINE] [SECONDS]

The meter (on free loopback ports, a fresh data directory and its bench control) gets a W-series
sensor on channel A at -10 dBm and stays in its power-up free run (continuous initiation, trigger
source IMMediate). For each speed in turn (set with SENSe:MRATe) it measures over three windows of
SECONDS each (default 10) how many FETC? answers a pyvisa-py client gets per second (each waits for
a fresh reading) and how many different readings those answers carry, and prints the medians with
their ratios to the speed's nominal rate (target 0.9). At FAST the free run's readings go to the fast buffer and FETC?
does not answer: bench/bench_fast_speed.py counts them there. A benchmark, not a test: it passes
or fails nothing.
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
SPEEDS = (('NORM', 20.0), ('DOUB', 40.0), ('FAST', 200.0))   # MRATe and nominal readings a second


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


def measure(inst, seconds):
    """FETC? answers and distinct readings per second over `seconds`."""
    answers, values = 0, []
    begin = time.perf_counter()
    while time.perf_counter() - begin < seconds:
        try:
            values.append(inst.query('FETC?'))
        except Exception:   # pyvisa's time-out: no fresh reading reached the window
            inst.clear()
            continue
        answers += 1
    elapsed = time.perf_counter() - begin
    distinct = (1 if values else 0) + sum(1 for a, b in zip(values, values[1:]) if a != b)
    return answers / elapsed, distinct / elapsed


def main():
    import pyvisa
    tmp = tempfile.mkdtemp(prefix='tess-bench-speed-')
    raw, bench_port = benchexe.free_port(), benchexe.free_port()
    proc = start(raw, bench_port, os.path.join(tmp, 'data'))
    try:
        with bench.Bench(bench_port) as b:
            print('bench:', b.status().get('sensor.a.front', '?'), b.status().get('input.a', '?'))
        rm = pyvisa.ResourceManager('@py')
        inst = rm.open_resource(f'TCPIP::127.0.0.1::{raw}::SOCKET', read_termination='\n',
                                write_termination='\n', timeout=20000)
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
        inst.timeout = 3000
        for mnemonic, nominal in SPEEDS:
            inst.write('*CLS')
            inst.write(f'MRAT {mnemonic}')
            setting = inst.query('SYST:ERR?')
            measure(inst, 1.0)   # the new speed's first readings
            windows = [measure(inst, SECONDS)]
            if windows[0][0] > 0:   # no more windows of FETC? refusals at FAST
                windows += [measure(inst, SECONDS) for _ in range(benchexe.ROUNDS - 1)]
            rate = benchexe.median([w[0] for w in windows])
            seen = benchexe.median([w[1] for w in windows])
            try:
                errors = inst.query('SYST:ERR?')
            except Exception:
                errors = 'no answer'
            if mnemonic == 'FAST' and rate == 0:
                print('FAST: no FETC? answers: in free run the readings go to the fast buffer, which '
                      'bench/bench_fast_speed.py measures')
                continue
            print(f'{mnemonic}: FETC? answers {rate:.2f}/s, readings seen {seen:.2f}/s, nominal '
                  f'{nominal:.0f}/s; ratio answers {rate / nominal:.3f}, seen {seen / nominal:.3f} '
                  f'(target 0.9); speed set: {setting}; first error after the run: {errors}')
            benchexe.ratio(f'speed.{mnemonic.lower()}', rate / nominal, '>=', 0.9,
                           f'FETC? answers/s at {mnemonic} vs {nominal:.0f} readings/s')
        inst.write('MRAT NORM')
        inst.close()
        rm.close()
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
