#!/usr/bin/python3
"""*TST? on the running meter with its bench, reached with pyvisa over the raw socket: the answer,
the -330 reports in table order with their fault texts, the questionable status bit 9, both
channels measuring again afterwards, and a *TST? that arrives while the front panel's self test
runs waiting for it.

The bench's test-ADC inputs are those of the simulated motherboard as it starts (no bench control
sets them), so the voltage tests fail; which tests pass with every input in its window is shown by
the unit tests of the self test.

usage: test_selftest_query.py PATH_TO_TESSALINE
"""
import os
import sys
import time
import unittest

import test_scpi_lan
from test_bench_control import DrainedMeter
from test_front_panel_menus import differing, pixels
from test_scpi_lan import free_port

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools')
sys.path.insert(0, TOOLS)
import bench  # noqa: E402  (tools/bench.py)

AREA = (0, 30, 235, 210)   # the measurement windows, where the self-test page shows

FAULTS = ['Test Voltages Fault', 'Calibrator Fault', 'Fan Fault', 'Battery Fault',
          'ChA Peak Path Fault', 'ChA CW Path Fault', 'ChA DAP Fault',
          'ChB Peak Path Fault', 'ChB CW Path Fault', 'ChB DAP Fault']


class SelfTestQuery(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        import pyvisa
        cls.port = free_port()
        cls.meter = DrainedMeter(['--bench-port', str(cls.port)])
        cls.rm = pyvisa.ResourceManager('@py')
        cls.inst = cls.rm.open_resource(f'TCPIP::127.0.0.1::{cls.meter.raw}::SOCKET',
                                        read_termination='\n', write_termination='\n',
                                        timeout=120000)
        # The bench's sensors are detected in their own time (a detection returns the panel to
        # its start menu): both channels have theirs before a test starts.
        deadline = time.time() + 60
        while (int(cls.inst.query('STAT:DEV:COND?')) & 6) != 6:
            assert time.time() < deadline, 'both sensors are detected'
            time.sleep(0.5)

    @classmethod
    def tearDownClass(cls):
        cls.inst.close()
        cls.rm.close()
        assert cls.meter.stop() == 0

    def setUp(self):
        self.bench = bench.Bench(self.port)
        self.addCleanup(self.bench.close)
        self.q('*CLS')   # a query of nothing: only waits for the command to pass
        self.q('STAT:QUES?')

    def q(self, text):
        if text.endswith('?'):
            return self.inst.query(text)
        self.inst.write(text)
        return self.inst.query('*OPC?')

    def reports(self):
        """Empties the error queue: the texts of the -330 reports, and every other error."""
        faults, others = [], []
        for _ in range(100):
            e = self.q('SYST:ERR?')
            if e.startswith('+0,'):
                break
            prefix = '-330,"Self-test failed;'
            if e.startswith(prefix) and e.endswith('"'):
                faults.append(e[len(prefix):-1])
            else:
                others.append(e)
        return faults, others

    def assertChannelsMeasure(self):
        """Each channel answers a FETCh? with a number, within a bounded wait."""
        for n in (1, 2):
            deadline = time.time() + 60
            while True:
                answer = self.inst.query(f'FETC{n}?')
                try:
                    float(answer)
                    break
                except ValueError:
                    pass
                self.reports()
                self.assertLess(time.time(), deadline, f'channel {n} answers FETCh?: {answer}')
                time.sleep(0.5)

    def test_1_query_reports_each_failed_test_in_table_order(self):
        self.assertEqual('+1', self.q('*TST?'))
        faults, others = self.reports()
        self.assertEqual(FAULTS, faults, 'all ten ran, each failure reported once')
        self.assertEqual([], others)
        self.assertEqual(512, int(self.q('STAT:QUES?')) & 512, 'questionable bit 9')
        self.assertChannelsMeasure()

    def test_2_a_second_query_runs_the_same_table(self):
        self.assertEqual('+1', self.q('*TST?'))
        faults, _ = self.reports()
        self.assertEqual(FAULTS, faults)
        self.assertChannelsMeasure()

    def area(self):
        """The pixels of the measurement area as the LCD holds them now."""
        self.shots += 1
        name = f'selftest{self.shots}.bmp'
        self.bench.command(f'lcd {name}')
        rows = pixels(os.path.join(self.meter.data, name))
        x0, y0, x1, y1 = AREA
        return [p for row in rows[y0:y1] for p in row[x0:x1]]

    def test_3_query_during_the_front_panel_run_waits_for_it(self):
        self.shots = 0
        screens = [self.area()]   # the measurement screen
        # The SCPI session makes the meter remote, which locks the keys: each round starts with
        # Local. The panel acts on keys in its own time (a round that came too early, or one
        # overtaken by a notice, is pressed again); no query comes between the keys and the
        # page, which shows while the calibrator test keeps the run going for seconds.
        deadline = time.time() + 120
        wait = 3
        shown = False
        while not shown:
            self.assertLess(time.time(), deadline, 'the self-test page is shown')
            self.bench.command('key local')
            time.sleep(1)
            for key in ('system', 'soft6', 'soft3', 'soft2', 'soft2'):   # ... the information
                self.bench.command(f'key {key}')
                time.sleep(0.3)
            time.sleep(wait / 2)
            notice = self.area()
            self.bench.command('key soft2')   # Run
            until = time.time() + wait
            while not shown and time.time() < until:
                now = self.area()
                shown = differing(now, screens[0]) > 0.3 and differing(now, notice) > 0.1
                time.sleep(0.1)
            wait = min(wait * 2, 12)
        self.assertEqual('+1', self.q('*TST?'))
        faults, others = self.reports()
        # Both ran; overlapping runs would interleave their reports.
        self.assertEqual([], others)
        self.assertEqual(FAULTS + FAULTS, faults)
        self.bench.command('key local')
        time.sleep(1)
        self.bench.command('key soft5')   # Done on the termination menu
        self.assertChannelsMeasure()

if __name__ == '__main__':
    test_scpi_lan.EXE = sys.argv.pop(1)
    unittest.main()
