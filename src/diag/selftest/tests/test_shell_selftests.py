#!/usr/bin/python3
"""The self-test routines of the debug console on the running meter: the sensor confidence check
with a W-series sensor on the power reference and off it, the power-on test table, and the memory
tests over display memory and over unmapped bus addresses.


usage: test_shell_selftests.py PATH_TO_TESSALINE
"""
import os
import re
import socket
import sys
import threading
import time
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__))))))
sys.path.insert(0, os.path.join(ROOT, 'tests', 'e2e'))
sys.path.insert(0, os.path.join(ROOT, 'tools'))
import bench  # noqa: E402
import test_startup  # noqa: E402
from test_startup import Meter, query  # noqa: E402


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def console(port, line, timeout=120):
    """One console line; what came back until the next prompt (the routine may take a while)."""
    with socket.create_connection(('127.0.0.1', port), timeout=timeout) as s:
        got = b''
        while not got.endswith(b'-> '):
            got += s.recv(4096)
        s.sendall(line.encode() + b'\n')
        got = b''
        while not got.endswith(b'-> '):
            chunk = s.recv(4096)
            if not chunk:
                break
            got += chunk
        return got.decode(errors='replace')


def answer(text):
    m = re.search(r'value = (-?\d+) = ', text)
    if not m:
        raise AssertionError('no answer in %r' % text)
    return int(m.group(1))


class ShellSelfTests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.bench_port = free_port()
        cls.meter = Meter(console=True, extra_args=(
            '--bench-port', str(cls.bench_port),
            '--bench-set', 'sensor.a=w-series', '--bench-set', 'input.a=cw',
            '--bench-set', 'input.a.power=-10'))
        cls.meter.wait_for('ready:', timeout=60)
        cls.bench = bench.Bench(cls.bench_port)
        cls.wait_for_reading()

    @classmethod
    def tearDownClass(cls):
        cls.bench.close()
        assert cls.meter.stop() == 0

    @classmethod
    def wait_for_reading(cls):
        deadline = time.time() + 60
        while time.time() < deadline:
            try:
                if abs(float(query(cls.meter.raw, 'FETC?'))) < 1e30:
                    return
            except (ValueError, OSError):
                pass
            time.sleep(0.5)
        raise AssertionError('channel A gives no reading')

    def confidence_check(self, command='confidenceCheck', hold=0):
        """Runs the check and presses keys until it has ended; its answer. With `hold` the check
        must still be waiting for its key after that many seconds."""
        out = {}
        worker = threading.Thread(target=lambda: out.setdefault('text', console(self.meter.console, command)))
        worker.start()
        if hold:
            worker.join(hold)
            self.assertTrue(worker.is_alive(), 'the check did not wait for a key: %r' % out.get('text'))
        deadline = time.time() + 120
        while worker.is_alive() and time.time() < deadline:
            self.bench.key('up')
            worker.join(0.5)
        worker.join(5)
        self.assertFalse(worker.is_alive(), 'the confidence check did not end')
        console(self.meter.console, 'display_test_clean_up')
        return answer(out['text'])

    def errors(self):
        out = []
        for _ in range(20):
            e = query(self.meter.raw, 'SYST:ERR?')
            if e.startswith('+0,') or e.startswith('0,'):
                break
            out.append(e)
        return out

    def test_confidence_check_passes_on_the_reference_and_fails_off_it(self):
        self.errors()
        self.assertFalse(self.bench.calibrator())
        self.bench.reference(True, 'A')
        self.assertEqual(self.confidence_check(hold=3), 1)
        self.assertEqual(self.errors(), [])
        # The check switched the reference on for its readings only.
        self.assertFalse(self.bench.calibrator())
        # A channel in single measurement measures continuously for the check and is given back.
        self.assertEqual(int(query(self.meter.raw, 'INIT:CONT OFF;*OPC?')), 1)
        try:
            self.assertEqual(self.confidence_check(), 1)
            self.assertEqual(int(query(self.meter.raw, 'INIT:CONT?')), 0)
        finally:
            query(self.meter.raw, 'INIT:CONT ON;*OPC?')
        # Back on its -10 dBm input the sensor reads a tenth of the expected power.
        self.bench.reference(False, 'A')
        self.assertEqual(self.confidence_check(), 0)
        errors = self.errors()
        self.assertEqual(len(errors), 1, errors)
        self.assertIn('-330', errors[0])
        self.assertIn('Confidence Check Failed Ch. A', errors[0])
        self.wait_for_reading()

    def test_confidence_check_without_a_sensor_is_not_a_failure(self):
        self.errors()
        start = len(self.meter.output())
        self.bench.unplug('B')
        try:
            self.wait_after('Channel B: sensor disconnected', start)
            self.assertEqual(self.confidence_check('confidenceCheckB'), 0)
            self.assertEqual(self.errors(), [])
        finally:
            start = len(self.meter.output())
            self.bench.plug('B', 'pellin')
            self.wait_after('Channel B: sensor mode', start)

    def wait_after(self, text, start, timeout=60):
        deadline = time.time() + timeout
        while self.meter.output().find(text, start) < 0:
            if time.time() > deadline:
                self.fail('no %r in:\n%s' % (text, self.meter.output()[start:]))
            time.sleep(0.1)

    def test_power_on_self_test_answers_by_where_the_failures_lie(self):
        for mode in (0, 1, 2):
            self.assertEqual(answer(console(self.meter.console, 'powerOnSelfTest %d' % mode)), 0, mode)
        # (test-ADC input, its volts at the converter, answer): a supply among the first two tests,
        # the fan supply after them.
        cases = ((0, 1.5, 2), (5, 12.0 / 7.8, 1))
        for adc, volts, want in cases:
            self.bench.command('testadc %d 0' % adc)
            try:
                for mode in (0, 1, 2):
                    got = answer(console(self.meter.console, 'powerOnSelfTest %d' % mode))
                    self.assertEqual(got, want, (adc, mode))
            finally:
                self.bench.command('testadc %d %r' % (adc, volts))
        self.assertEqual(answer(console(self.meter.console, 'powerOnSelfTest 2')), 0)

    def test_memory_tests(self):
        text = console(self.meter.console, 'displayRAM_read_write_test')
        self.assertEqual(answer(text), 1, text)
        text = console(self.meter.console, 'RAM_test 0x7F000000 0x7F0000FF')
        self.assertEqual(answer(text), 0)
        self.assertIn('error at 0x7F000001', text)


if __name__ == '__main__':
    test_startup.EXE = sys.argv.pop(1)
    unittest.main()
