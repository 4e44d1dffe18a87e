#!/usr/bin/python3
"""Pulse analysis, automatic gating, buffered readings and the CCDF statistics on the running
meter (pyvisa over the raw socket, the bench control through tools/bench.py).

Channel B's Pellin sensor on its peak path, triggered on its own signal (INT2): the trace spans
100 us from the trigger, so the pulses are chosen to put a few edges in it. The CCDF cases plug
a Quiggle sensor into B with a noise-like input.

usage: test_peak_analysis.py PATH_TO_TESSALINE

One meter serves the suite (a fresh data directory, free loopback ports); it is stopped with
SIGTERM at the end.
"""
import math
import time

from meter import main
from test_bench_control import PeakChannelB

INVALID = 9.91e37
PERIOD, WIDTH = 40e-6, 10e-6   # two rising edges in the 100 us trace


class PeakAnalysis(PeakChannelB):
    # ---- helpers ----
    def refused(self, command, number, text=None):
        """`command` (a query too) queues exactly one error `number`, with `text` when given."""
        self.inst.write(command)
        errors = self.errors()
        self.assertEqual(1, len(errors), '%s: %s' % (command, errors))
        self.assertTrue(errors[0].startswith(number + ','), '%s: %s' % (command, errors))
        if text is not None:
            self.assertIn(text, errors[0])

    def accepted(self, command):
        self.inst.write(command)
        self.assertEqual([], self.errors(), command)

    def triggered_pulses(self, delay=0.0):
        self.control.pulse('B', PERIOD, WIDTH)
        self.accepted('TRIG2:SOUR INT2;:INIT2:CONT ON;:TRIG:DEL %g' % delay)
        self.settle()

    def settle(self):
        """A few captures of the current input: the transition record is refreshed."""
        time.sleep(2.0)

    def setUp(self):
        self.inst.clear()   # nothing a failed case left unread
        self.accepted('*RST')
        time.sleep(1.0)
        self.addCleanup(self.control.pulse, 'B', 1e-3, 100e-6)
        self.addCleanup(self.control.power, 'B', 0)

    # ---- the cases ----
    def test_1_reset_values(self):
        cases = [('TRAC2:DEF:TRAN:REF?', [10.0, 90.0]), ('TRAC2:DEF:DUR:REF?', [50.0]),
                 ('TRAC:DEF:TRAN:REF?', [10.0, 90.0]), ('SENS2:BUFF:COUN?', [1.0]),
                 ('SENS2:SWE1:AUTO?', [0.0]), ('SENS2:SWE2:AUTO?', [0.0])]
        for query, expected in cases:
            self.assertEqual(expected, [float(v) for v in self.q(query).split(',')], query)
        self.assertEqual('AVER', self.q('SENS2:BUFF:MTYP?'))
        self.assertEqual([], self.errors())

    def test_2_without_edges(self):
        # A CW input never triggers INT2: the record holds no edges since the reset.
        self.control.cw('B')
        self.accepted('TRIG2:SOUR INT2')
        self.settle()
        self.assertEqual(INVALID, self.num('TRAC2:MEAS:PULS1:FREQ?'))
        self.assertEqual(INVALID, self.num('TRAC2:MEAS:PULS1:PER?'))
        self.assertEqual(0.0, self.num('TRAC2:MEAS:TRAN1:POS:DUR?'))
        self.assertEqual([], self.errors())
        # Free run refuses the analysis.
        self.accepted('TRIG2:SOUR IMM;:INIT2:CONT ON')
        self.refused('TRAC2:MEAS:PULS1:FREQ?', '-221')

    def test_3_pulse_analysis(self):
        # The trace starts at the rising trigger edge (high), or 15 us after it (low).
        for delay in (0.0, 15e-6):
            with self.subTest(delay=delay):
                self.triggered_pulses(delay)
                period = self.num('TRAC2:MEAS:PULS1:PER?')
                self.assertAlmostEqual(PERIOD, period, delta=0.5e-6)
                self.assertAlmostEqual(1.0 / period, self.num('TRAC2:MEAS:PULS1:FREQ?'), delta=1.0)
                self.assertAlmostEqual(WIDTH, self.num('TRAC2:MEAS:PULS1:DUR?'), delta=0.5e-6)
                self.assertAlmostEqual(25.0, self.num('TRAC2:MEAS:PULS1:DCYC?'), delta=1.5)
                self.assertAlmostEqual(PERIOD - WIDTH, self.num('TRAC2:MEAS:PULS1:SEP?'), delta=0.5e-6)
                # Two rising edges: the fourth has no record.
                self.assertEqual(0.0, self.num('TRAC2:MEAS:TRAN4:POS:DUR?'))
                rising = self.num('TRAC2:MEAS:TRAN1:POS:OCC?')
                falling = self.num('TRAC2:MEAS:TRAN1:NEG:OCC?')
                self.assertEqual(delay > 0.0, rising < falling, (rising, falling))
                # Half the top lies 3 dB below it.
                top = self.num('TRAC2:MEAS:REF? 100')
                self.assertAlmostEqual(top - 3.0103, self.num('TRAC2:MEAS:REF? 50'), delta=0.05)
                # The crossings at 50 %: every edge in the trace, then zeros.
                instants = [float(v) for v in self.q('TRAC2:MEAS:INST:REF? 50').split(',')]
                self.assertEqual(10, len(instants))
                edges = sorted(t for t in instants if t != 0.0)
                self.assertGreaterEqual(len(edges), 4, instants)
                self.assertIn(min(abs(edges[0] - rising), abs(edges[0] - falling)) < 0.5e-6, [True], edges)
                for a, b in zip(edges, edges[1:]):
                    self.assertIn(round((b - a) / WIDTH) * WIDTH, (WIDTH, PERIOD - WIDTH), edges)
                self.assertEqual([], self.errors())

    def test_4_reference_levels(self):
        self.triggered_pulses()
        self.refused('TRAC:MEAS:REF? 130', '-114')
        self.refused('TRAC2:DEF:TRAN:REF 90,10', '-114')
        self.refused('TRAC2:DEF:DUR:REF 101', '-114')
        self.accepted('TRAC2:DEF:TRAN:REF 20,80')
        self.assertEqual('+2.00000000E+001,+8.00000000E+001', self.q('TRAC2:DEF:TRAN:REF?'))
        self.accepted('TRAC2:DEF:TRAN:REF')
        self.assertEqual('+1.00000000E+001,+9.00000000E+001', self.q('TRAC2:DEF:TRAN:REF?'))
        self.accepted('TRAC2:DEF:DUR:REF 40')
        self.assertEqual(40.0, self.num('TRAC2:DEF:DUR:REF?'))

    def test_5_automatic_gating(self):
        self.triggered_pulses()
        self.refused('SENS2:SWE1:AUTO:REF1 10.05', '-222', 'number of decimal points exceeded; no change')
        self.accepted('SENS2:SWE1:AUTO:REF2 40')
        self.refused('SENS2:SWE1:AUTO:REF1 60', '-222', 'upper limit exceeded; no change')
        self.assertEqual(0.0, self.num('SENS2:SWE1:AUTO:REF1?'))
        self.accepted('SENS2:SWE1:AUTO:REF1 59.9')
        self.accepted('SENS2:SWE1:AUTO:REF1 10;REF2 20')
        self.assertEqual(20.0, self.num('SENS2:SWE1:AUTO:REF2?'))
        # Gate 1 on the first whole pulse: its start r + w x 10 %, its end f - w x 20 %.
        rising = self.num('TRAC2:MEAS:TRAN1:POS:OCC?')
        falling = [self.num('TRAC2:MEAS:TRAN%d:NEG:OCC?' % n) for n in (1, 2)]
        width = self.num('TRAC2:MEAS:PULS1:DUR?')
        end = falling[0] if falling[0] > rising else falling[1]
        self.accepted('SENS2:SWE1:AUTO ONCE')
        start = self.num('SENS2:SWE1:OFFS:TIME?')
        self.assertAlmostEqual(rising + width * 0.1, start, delta=1e-9)
        self.assertAlmostEqual(end - width * 0.2 - start, self.num('SENS2:SWE1:TIME?'), delta=1e-9)
        # Perpetual gating on gate 2 leaves gate 1 off.
        self.accepted('SENS2:SWE2:AUTO ON')
        self.assertEqual(1.0, self.num('SENS2:SWE2:AUTO?'))
        self.assertEqual(0.0, self.num('SENS2:SWE1:AUTO?'))
        self.accepted('SENS2:SWE2:AUTO OFF')
        self.assertEqual(0.0, self.num('SENS2:SWE2:AUTO?'))
        # A trace that stays high after its trigger has no falling edge.
        self.control.pulse('B', 1e-3, 500e-6)
        self.settle()
        self.refused('SENS2:SWE1:AUTO ONCE', '-221', 'Auto Once failed')

    def test_6_buffered_readings(self):
        self.control.pulse('B', 20e-6, 5e-6)   # whole periods in gate 1's 100 us
        self.accepted('TRIG2:SOUR IMM;:INIT2:CONT ON')
        self.refused('SENS2:BUFF:COUN 100', '-221', 'Invalid acquisition mode.')
        self.assertEqual(1.0, self.num('SENS2:BUFF:COUN?'))
        self.accepted('TRIG2:SOUR EXT;:INIT2:CONT OFF')
        # The type is taken quoted or bare, and its answer is taken back.
        for command in ('"PTAV"', 'MIN', 'aver', '"PEAK"'):
            self.accepted('SENS2:BUFF:MTYP ' + command)
            answer = self.q('SENS2:BUFF:MTYP?')
            self.assertEqual(command.strip('"').upper(), answer, command)
            self.accepted('SENS2:BUFF:MTYP ' + answer)
        for command in ('"RMS"', 'RMS'):
            self.refused('SENS2:BUFF:MTYP ' + command, '-224')
        self.assertEqual('PEAK', self.q('SENS2:BUFF:MTYP?'))
        self.accepted('SENS2:BUFF:COUN 10')
        self.assertEqual(10.0, self.num('SENS2:BUFF:COUN?'))
        self.assertEqual('0', self.q('INIT2:CONT?'))
        self.assertEqual('0', self.q('TRAC2:STAT?'))
        self.accepted('INIT2:CONT ON')
        for _ in range(10):
            self.control.trigger()
            time.sleep(0.3)
        time.sleep(1.0)
        peaks = [float(v) for v in self.q('FETC2?').split(',')]
        self.assertEqual(10, len(peaks))
        for v in peaks:
            self.assertAlmostEqual(0.0, v, delta=0.2)
        self.accepted('SENS2:BUFF:MTYP "AVER"')
        averages = [float(v) for v in self.q('FETC2?').split(',')]
        self.assertEqual(10, len(averages))
        for v in averages:
            self.assertAlmostEqual(10.0 * math.log10(0.25), v, delta=0.3)
        self.assertEqual([], self.errors())

    def test_7_ccdf(self):
        self.refused('PST1:CCDF:TAB?', '-241')
        self.control.plug('B', 'quiggle')
        self.addCleanup(self.control.plug, 'B', 'pellin')
        self.control.power('B', -10)
        self.control.noise('B', 10)
        deadline = time.time() + 120
        self.accepted('TRIG2:SOUR IMM;:INIT2:CONT ON')
        while True:   # the Quiggle sensor's connection
            answer = self.q('PST2:CCDF:COUN?;:SYST:ERR?')
            if answer.endswith('"No error"'):
                break
            self.assertLess(time.time(), deadline, answer)
            time.sleep(1)
        # A reset with the sensor connected, then the carrier's frequency (the reset sets 50 MHz).
        self.accepted('*RST')
        self.accepted('TRIG2:SOUR IMM;:INIT2:CONT ON;:SENS2:FREQ 1e9')
        self.accepted('PST2:CCDF:COUN 150e6')
        self.assertEqual(100000000.0, self.num('PST2:CCDF:COUN?'))
        self.refused('PST2:CCDF:COUN 99999999', '-222')
        self.assertEqual(100000000.0, self.num('PST2:CCDF:COUN?'))
        self.refused('PST2:CCDF:PROB? 50.1', '-220')
        self.assertEqual('1', self.q('PST2:CCDF:CONT?'))
        deadline = time.time() + 120
        table = self.q('PST2:CCDF:TAB?').split(',')
        while table[9] != '+100000000':   # the first whole capture since the count changed
            self.assertLess(time.time(), deadline, table)
            time.sleep(1)
            table = self.q('PST2:CCDF:TAB?').split(',')
        self.assertEqual(10, len(table))
        # The statistics' average is the channel's own average reading of the same input, and both
        # read the input's average power.
        self.assertAlmostEqual(-10.0, self.num('FETC2?'), delta=0.1)
        self.assertAlmostEqual(-10.0, float(table[0]), delta=0.3)
        self.assertAlmostEqual(self.num('FETC2?'), float(table[0]), delta=0.3)
        self.assertAlmostEqual(10.0, float(table[8]), delta=0.5)
        self.assertEqual('+100000000', table[9])
        self.accepted('PST2:CCDF:RESTart')
        table = self.q('PST2:CCDF:TAB?').split(',')
        self.assertAlmostEqual(10.0, float(table[8]), delta=0.5)
        trace = self.inst.query_binary_values('PST2:CCDF:DATa?', datatype='f', is_big_endian=True)
        self.assertEqual(501, len(trace))
        self.assertTrue(all(a >= b for a, b in zip(trace, trace[1:])), 'the CCDF falls')
        self.assertAlmostEqual(float(table[1]), trace[0], delta=1.5)
        # No CCDF window is shown.
        self.refused('PST2:CCDF:STOR:REF', '-221', 'Requires CCDF expanded window')
        self.refused('PST:CCDF:MARK2:X 25', '-221', 'Requires CCDF window')
        self.refused('PST:CCDF:MARK:DATa?', '-221', 'Requires CCDF window')
        self.refused('PST:CCDF:MARK2:Y?', '-221', 'Requires CCDF window')
        self.assertEqual([], self.errors())


if __name__ == '__main__':
    main(verbosity=2)
