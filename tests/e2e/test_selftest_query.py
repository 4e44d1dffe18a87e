#!/usr/bin/python3
"""*TST? on the running meter with its bench (W-series sensors on both channels), reached with
pyvisa over the raw socket: 0 and an empty error queue with every input in its window; 1, the -330
report of the failing row with its fault text and the questionable status bit 9 with one input out
of its window or one path broken; 0 with the calibrator test switched off and its reading out of
its window; both channels measuring again after every run; a *TST? that
arrives while the front panel's self test runs waiting for it. Each group of cases has its own
meter; name groups to run only those.

usage: test_selftest_query.py PATH_TO_TESSALINE [SelfTestQuery | SelfTestFaults | SelfTestFromThePanel ...]
"""
import os
import time

from meter import MeterSession, bench, main
from test_front_panel_menus import differing, pixels

AREA = (0, 30, 235, 210)   # the measurement windows, where the self-test page shows

ROWS = ['Test Voltages Fault', 'Calibrator Fault', 'Fan Fault', 'Battery Fault',
        'ChA Peak Path Fault', 'ChA CW Path Fault', 'ChA DAP Fault',
        'ChB Peak Path Fault', 'ChB CW Path Fault', 'ChB DAP Fault']

# Single faults: the bench commands that make one, those that end it, and the rows that fail.
# Faults on different rows that leave every other row alone share one run (a run takes the ten
# tests' time); the rows still show which fault made which row fail.
FAULT_RUNS = [
    {
        'make': ['testadc 8 0 on',       # the calibrator's level: REF_TP1 with the reference on
                 'testadc 5 0',          # the fan supply
                 'testadc 10 0',         # the battery monitor
                 'fault path-a peak',
                 'fault path-b cw'],
        'end': ['testadc 8 1.69 on', 'testadc 5 1.5384615', 'testadc 10 0.85', 'fault clear'],
        'fails': ['Calibrator Fault', 'Fan Fault', 'Battery Fault', 'ChA Peak Path Fault',
                  'ChB CW Path Fault'],
    },
    {
        # The CW path is the motherboard's own: only the rows that need the DSP fail.
        'make': ['fault dsp-b silent'],
        'end': ['fault clear'],
        'fails': ['ChB Peak Path Fault', 'ChB DAP Fault'],
        # The peak path test's zero gets no statistics from the DSP and says so.
        'others': ['-231,"Data questionable;ZERO ERROR ChB"'],
    },
]


class SelfTestMeter(MeterSession):
    """One meter per group."""

    meter_options = dict(bench=True, args=('--bench-set', 'sensor.b=w-series'))
    bench_client = False   # each test has its own
    timeout = 600000

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # A meter's zeros are taken without power at its sensors; the path tests zero the
        # channels, so the sensors sit at a level below the zero windows for the whole class.
        with bench.Bench(cls.port) as control:
            for channel in ('A', 'B'):
                control.command(f'input {channel} cw')
                control.power(channel, -60)
        # The bench's sensors are detected in their own time (a detection returns the panel to
        # its start menu): both channels have theirs before a test starts.
        deadline = time.time() + 60
        while (int(cls.inst.query('STAT:DEV:COND?')) & 6) != 6:
            assert time.time() < deadline, 'both sensors are detected'
            time.sleep(0.5)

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

    def run_self_test(self):
        """*TST?'s answer, the -330 fault texts in report order and every other error."""
        answer = self.q('*TST?')
        faults, others = self.reports()
        return answer, faults, others


class SelfTestQuery(SelfTestMeter):

    def test_1_healthy_bench_passes(self):
        self.assertEqual(('+0', [], []), self.run_self_test())
        self.assertEqual(0, int(self.q('STAT:QUES?')) & 512)
        self.assertChannelsMeasure()

    def test_2_supply_out_of_its_window_fails_the_voltage_row_only(self):
        # The rows after a failed one still run: the fault runs below fail rows after earlier
        # failed ones.
        self.bench.command('testadc 3 0')   # Plus5_VOLT reads 0 V
        try:
            answer, faults, others = self.run_self_test()
        finally:
            self.bench.command('testadc 3 1.1363636')
        self.assertEqual(('+1', ['Test Voltages Fault'], []), (answer, faults, others))
        self.assertEqual(512, int(self.q('STAT:QUES?')) & 512, 'questionable bit 9')
        self.assertChannelsMeasure()

    def test_3_disabled_calibrator_test_is_skipped_and_not_counted(self):
        # The reference's first test point out of its window fails the calibrator row (the first
        # of FAULT_RUNS); with the test switched off the reference is not touched and the row
        # does not count.
        self.q('SERV:BIST:CAL OFF')
        self.bench.command('testadc 8 0 on')
        try:
            result = self.run_self_test()
        finally:
            self.bench.command('testadc 8 1.69 on')
            self.q('SERV:BIST:CAL ON')
        self.assertEqual(('+0', [], []), result)
        self.assertEqual(0, int(self.q('STAT:QUES?')) & 512)
        self.assertChannelsMeasure()


class SelfTestFaults(SelfTestMeter):

    def test_3_single_faults_fail_their_rows(self):
        for case in FAULT_RUNS:
            with self.subTest(make=case['make']):
                for line in case['make']:
                    self.bench.command(line)
                try:
                    answer, faults, others = self.run_self_test()
                finally:
                    for line in case['end']:
                        self.bench.command(line)
                self.assertEqual('+1', answer)
                self.assertEqual(case['fails'], faults)
                self.assertEqual(case.get('others', []), others)
                self.assertChannelsMeasure()


class SelfTestFromThePanel(SelfTestMeter):

    def area(self):
        """The pixels of the measurement area as the LCD holds them now."""
        self.shots += 1
        name = f'selftest{self.shots}.bmp'
        self.bench.command(f'lcd {name}')
        rows = pixels(os.path.join(self.meter.data, name))
        x0, y0, x1, y1 = AREA
        return [p for row in rows[y0:y1] for p in row[x0:x1]]

    def settled(self, limit=10.0):
        """The measurement area once it has stayed the same for a second (the panel has drawn
        what its keys asked for), or as it is after `limit` seconds."""
        shots = [self.area()]
        end = time.time() + limit
        while time.time() < end:
            time.sleep(0.33)
            shots = shots[-2:] + [self.area()]
            if len(shots) == 3 and differing(shots[0], shots[2]) == 0 and differing(shots[1], shots[2]) == 0:
                break
        return shots[-1]

    def test_4_query_during_the_front_panel_run_waits_for_it(self):
        self.shots = 0
        self.bench.command('testadc 10 0')   # each run fails its battery row
        self.addCleanup(self.bench.command, 'testadc 10 0.85')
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
            # The notice as drawn: a panel slow to act on its keys must not show it only after Run.
            notice = self.settled()
            self.bench.command('key soft2')   # Run
            until = time.time() + wait
            last = None
            while not shown and time.time() < until:
                now = self.area()
                # The page holds while the run goes on: the frames between (the notice taken
                # down, the blank menu) must not count.
                shown = (last is not None and differing(now, last) == 0
                         and differing(now, screens[0]) > 0.3 and differing(now, notice) > 0.1)
                last = now
                time.sleep(0.3)
            wait = min(wait * 2, 12)
        # A battery out of its window fails one row in each run; overlapping runs would
        # interleave their rows and could not both report it once each.
        self.assertEqual('+1', self.q('*TST?'))
        faults, others = self.reports()
        self.assertEqual([], others)
        self.assertEqual(['Battery Fault', 'Battery Fault'], faults)
        self.bench.command('key local')
        time.sleep(1)
        self.bench.command('key soft5')   # Done on the termination menu
        self.assertChannelsMeasure()


if __name__ == '__main__':
    main()
