#!/usr/bin/python3
"""Frequency and cal-factor table correction, the fixed range, the sensor temperature, the V2P
table choice and CALibration over SCPI on the running meter, against the simulated bench
(pyvisa over the raw socket, the bench control through tools/bench.py).

usage: test_channel_corrections.py PATH_TO_TESSALINE
"""
import math
import time
import unittest

from meter import Meter, MeterSession, Session, main


class ChannelCorrections(MeterSession):
    """One meter: a W-series sensor on A and an A-type analog sensor on B, both on CW at -10 dBm."""

    meter_options = dict(bench=True, args=(
        '--bench-set', 'sensor.a=w-series', '--bench-set', 'input.a=cw', '--bench-set', 'input.a.power=-10',
        '--bench-set', 'sensor.b=analog-a', '--bench-set', 'input.b=cw', '--bench-set', 'input.b.power=-10'))
    timeout = 20000

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.session.reading('FETC?')
        cls.session.reading('FETC2?')

    def setUp(self):
        self.inst.write('*CLS')

    def settled(self, query):
        """A reading after the averaging has followed a change."""
        time.sleep(2)
        return float(self.q(query))

    def test_frequency_is_cut_to_whole_khz(self):
        self.inst.write('FREQ 1.2345678e9')
        self.assertEqual('+1.23456700E+009', self.q('FREQ?'))
        self.inst.write('FREQ 1GHZ')
        self.assertEqual('+1.00000000E+009', self.q('FREQ?'))
        self.assertEqual([], self.errors())

    def test_frequency_beyond_the_sensors_cal_table_takes_its_last_point(self):
        # The W-series sensor's EEPROM cal factors run from 10 MHz to 18 GHz.
        self.addCleanup(self.inst.write, 'FREQ 50MHZ')

        def reading(frequency):
            self.inst.write('FREQ %s' % frequency)
            time.sleep(2)
            return sum(float(self.q('FETC?')) for _ in range(5)) / 5

        at_1g, at_18g, at_25g = reading('1GHZ'), reading('18GHZ'), reading('25GHZ')
        self.assertEqual('+2.50000000E+010', self.q('FREQ?'))
        self.assertEqual([], self.errors())
        # The cal factor falls towards 18 GHz, so the corrected reading rises; beyond the table's
        # last point it stays at that point's correction.
        self.assertGreater(at_18g - at_1g, 0.08)
        self.assertAlmostEqual(at_18g, at_25g, delta=0.01)

    def test_step_detection_restarts_averaging_only_for_a_step_above_its_reference(self):
        # The sensor's EEPROM sets the lower range's step reference at -20 dBm, 1/16 of it the
        # least step: a 10 dB rise towards it restarts the average; one far below it follows
        # the averaging count (50 ms a reading).
        self.addCleanup(self.inst.write, 'SENS1:AVER:COUN:AUTO ON;:SENS1:AVER:SDET ON')
        self.addCleanup(self.bench.power, 'A', -10)

        def seconds_to_settle(low, high, settings):
            self.inst.write(settings)
            self.bench.power('A', low)
            time.sleep(4)
            self.bench.power('A', high)
            start = time.time()
            while time.time() - start < 10 and abs(float(self.q('FETC?')) - high) > 0.2:
                time.sleep(0.02)
            return time.time() - start

        self.assertLess(seconds_to_settle(-30, -20, 'SENS1:AVER:COUN 64;:SENS1:AVER:SDET ON'), 1.0)
        self.assertGreater(seconds_to_settle(-30, -20, 'SENS1:AVER:SDET OFF'), 2.0)
        self.assertGreater(seconds_to_settle(-70, -60, 'SENS1:AVER:SDET ON'), 2.0)
        self.assertLess(seconds_to_settle(-30, -20, 'SENS1:AVER:COUN:AUTO ON;:SENS1:AVER:SDET ON'), 1.0)
        self.assertEqual([], self.errors())

    def test_fixed_range_and_automatic_ranging(self):
        self.inst.write('POW:AC:RANG 0')
        self.assertEqual(0, int(self.q('POW:AC:RANG:AUTO?')))
        self.assertEqual(0, int(self.q('POW:AC:RANG?')))
        self.inst.write('POW:AC:RANG:AUTO ON')
        self.assertEqual(1, int(self.q('POW:AC:RANG:AUTO?')))
        self.assertEqual([], self.errors())
        self.refused('SENS2:POW:AC:RANG 1', '-241')     # an analog sensor has no fixed ranges

    def test_range_and_sweep_point_queries_answer_their_limits_for_min_and_max(self):
        # The range query answers the sensor's present range, whichever fixed range it is on,
        # but MIN and MAX the limits.
        cases = [('POW:AC:RANG 0', 'POW:AC:RANG?', '+0'), ('POW:AC:RANG 0', 'POW:AC:RANG? MAX', '+1'),
                 ('POW:AC:RANG 1', 'POW:AC:RANG?', '+1'), ('POW:AC:RANG 1', 'SENS1:POW:AC:RANG? MIN', '+0'),
                 (None, 'FREQ:STEP? MAX', '+2048'), (None, 'FREQ:STEP? MIN', '+0'),
                 (None, 'SENS2:FREQ:STEP? MAXIMUM', '+2048')]
        try:
            for command, query, answer in cases:
                with self.subTest(command=command, query=query):
                    if command:
                        self.inst.write(command)
                    self.assertEqual(answer, self.q(query))
                    self.assertEqual([], self.errors())
        finally:
            self.inst.write('POW:AC:RANG:AUTO ON')

    def test_automatic_settings_take_off_on_once_and_the_numbers(self):
        cases = [('POW:AC:RANG:AUTO 0', 'POW:AC:RANG:AUTO?', 0), ('POW:AC:RANG:AUTO 1', 'POW:AC:RANG:AUTO?', 1),
                 ('POW:AC:RANG:AUTO OFF', 'POW:AC:RANG:AUTO?', 0), ('POW:AC:RANG:AUTO ONCE', 'POW:AC:RANG:AUTO?', 0),
                 ('POW:AC:RANG:AUTO ON', 'POW:AC:RANG:AUTO?', 1),
                 ('AVER:COUN:AUTO 0', 'AVER:COUN:AUTO?', 0), ('AVER:COUN:AUTO 1', 'AVER:COUN:AUTO?', 1),
                 ('AVER:COUN:AUTO OFF', 'AVER:COUN:AUTO?', 0), ('AVER:COUN:AUTO ONCE', 'AVER:COUN:AUTO?', 1)]
        for command, query, answer in cases:
            with self.subTest(command=command):
                self.inst.write(command)
                self.assertEqual(answer, int(self.q(query)))
                self.assertEqual([], self.errors())
        # A W-series sensor of this family cannot zero or calibrate itself: the number reaches the
        # handler, which refuses ON as it refuses the word.
        for command in ('CAL:AUTO 1', 'CAL:AUTO ON', 'CAL:ZERO:AUTO 1'):
            with self.subTest(command=command):
                self.refused(command, '-241')
        self.inst.write('CAL:AUTO 0;:CAL:ZERO:AUTO 0')
        self.assertEqual([], self.errors())
        self.refused('CAL:ZERO:NORM:AUTO 1', '-224')

    def test_frequency_sweep_needs_an_external_trigger(self):
        for query in ('FREQ:STAR?', 'FREQ:STOP?', 'FREQ:CW:STAR?'):
            self.assertEqual('+5.00000000E+007', self.q(query), query)
        self.assertEqual('+0', self.q('FREQ:STEP?'))
        self.inst.write('FREQ:STAR 1.2345678GHZ')
        self.assertEqual('+1.23456700E+009', self.q('FREQ:STAR?'))
        self.inst.write('FREQ:STAR 1e9;STOP 10e9')
        self.assertEqual('+1.00000000E+010', self.q('FREQ:FIX:STOP?'))
        self.assertEqual('+1.00000000E+012', self.q('FREQ:STOP? MAX'))
        self.assertEqual([], self.errors())
        # The edges share the frequency limits: MIN is 1 kHz, beyond 1 THz is clipped.
        self.inst.write('FREQ:STAR MIN')
        self.assertEqual('+1.00000000E+003', self.q('FREQ:STAR?'))
        self.refused('FREQ:STOP 2e12', '-222')
        self.assertEqual('+1.00000000E+012', self.q('FREQ:STOP?'))
        self.inst.write('FREQ:STAR 1e9;STOP 10e9')
        self.assertEqual([], self.errors())
        self.refused('SENS2:FREQ:STAR 1e9', '-241')     # an analog sensor does not step
        self.assertEqual('+5.00000000E+007', self.q('SENS2:FREQ:STAR?'))

        # Free running: refused with the reason, the count reads back what it was.
        self.inst.write('FREQ:STEP 10')
        found = self.errors()
        self.assertTrue(any(e.startswith('-221,') and 'Invalid acquisition mode.' in e for e in found), found)
        self.assertEqual('+0', self.q('FREQ:STEP?'))
        self.assertEqual('+1', self.q('TRIG:COUN?'))
        try:
            self.inst.write('TRIG:SOUR EXT')
            self.inst.write('FREQ:STEP 10')
            self.assertEqual([], self.errors())
            for query, answer in (('FREQ:STEP?', '+10'), ('BUFF:COUN?', '+10'), ('TRIG:COUN?', '+10'),
                                  ('TRAC:STAT?', '0')):
                self.assertEqual(answer, self.q(query), query)
            self.inst.write('FREQ:STEP 0')
            for query, answer in (('FREQ:STEP?', '+0'), ('BUFF:COUN?', '+1'), ('TRIG:COUN?', '+1')):
                self.assertEqual(answer, self.q(query), query)
            self.assertEqual([], self.errors())
        finally:
            # The sweep stopped the continuous initiation: back to the power-up free run.
            self.inst.write('FREQ:STEP 0;:TRIG:SOUR IMM;:INIT:CONT ON;:FREQ:STAR DEF;STOP DEF')
            self.inst.write('*CLS')
        self.session.reading('FETC?')

    def test_refusals(self):
        self.refused('CAL:ZERO:NORM:AUTO ON', '-224')
        self.refused('SENS2:TEMP?', '-241')             # not a Quiggle sensor
        self.refused('SENS1:V2P DTYP', '-241')          # not an A-type sensor

    def test_temperature_of_a_pellin_sensor_is_refused(self):
        start = len(self.meter.output())
        self.bench.plug('B', 'pellin')
        try:
            self.meter.wait_for('Channel B: EEPROM sensor "S6021A" set up', timeout=60, after=start)
            self.refused('SENS2:TEMP?', '-241')
        finally:
            self.bench.plug('B', 'analog-a')
            self.session.reading('FETC2?')
            time.sleep(3)   # the rest of the connection, before the next case sets the V2P choice

    def test_v2p_table_choice_is_answered_in_short_form(self):
        self.inst.write('SENS2:V2P ATYP')
        self.assertEqual('ATYP', self.q('SENS2:V2P?'))
        self.inst.write('SENS2:V2P DTYP')
        self.assertEqual('DTYP', self.q('SENS2:V2P?'))
        self.inst.write('SENS2:V2P DTYP')
        self.assertEqual('DTYP', self.q('SENS2:V2P?'))
        self.inst.write('SENS2:V2P ATYP')
        self.assertEqual('ATYP', self.q('SENS2:V2P?'))
        self.assertEqual([], self.errors())

    def test_cal_factor_table_corrects_the_reading_at_the_frequency(self):
        # Built-in table Q3306A: 1000 (100 %) at 50 MHz, 829 at 50 GHz.
        self.inst.write('SENS2:FREQ 50MHZ')
        self.inst.write('SENS2:CORR:CSET1 "Q3306A"')
        self.assertEqual('"Q3306A"', self.q('SENS2:CORR:CSET1?'))
        self.assertEqual(0, int(self.q('SENS2:CORR:CSET1:STAT?')))
        self.inst.write('SENS2:CORR:CSET1:STAT ON')
        self.assertEqual(1, int(self.q('SENS2:CORR:CSET1:STAT?')))
        self.assertEqual([], self.errors())
        base = self.settled('FETC2?')
        self.inst.write('SENS2:FREQ 50GHZ')
        raised = self.settled('FETC2?')
        self.assertAlmostEqual(-10 * math.log10(0.829), raised - base, delta=0.05)
        self.inst.write('SENS2:CORR:CSET1:STAT OFF')
        self.assertEqual(0, int(self.q('SENS2:CORR:CSET1:STAT?')))
        self.refused('SENS2:CORR:CSET1 "NOSUCH"', '-256')
        self.refused('SENS2:CORR:CSET2:STAT ON', '-221')  # no offset table selected

    def test_calibrate_all_answers_its_outcome_and_opc_waits_for_it(self):
        # Calibrated on the power reference the sensor passes; on its -10 dBm input the
        # calibration fails. A zero and a calibration take their time.
        self.inst.timeout = 130000
        self.addCleanup(setattr, self.inst, 'timeout', 20000)
        self.bench.reference(True, 'A')
        try:
            time.sleep(1)
            self.assertEqual(0, int(self.q('CAL:ALL?')))
        finally:
            self.bench.reference(False)
        self.assertEqual(1, int(self.q('CAL:ALL?')))
        self.inst.write('*CLS')   # the failed calibration's reports
        # *OPC? waits for a zero and calibration the command form started.
        try:
            self.q('*OPC?')
        except Exception:
            pass
        if any('not bound' in e for e in self.errors()):
            self.skipTest('*OPC? is not bound in this build')
        self.bench.reference(True, 'A')
        try:
            time.sleep(1)
            start = time.time()
            self.inst.write('CAL:ALL')
            sent = time.time() - start
            self.assertEqual(1, int(self.q('*OPC?')))
            waited = time.time() - start
        finally:
            self.bench.reference(False)
        self.assertLess(sent, 1.0)
        self.assertGreater(waited, 2.0, 'the zero and calibration take their time')
        self.assertEqual([], self.errors())


class OneBoardMeter(unittest.TestCase):
    """A meter whose channel B has no acquisition board."""

    def test_calibrating_channel_2_is_a_suffix_error(self):
        meter = Meter(bench=True, args=('--bench-set', 'dap.b=none', '--bench-set', 'sensor.b=none'))
        try:
            session = Session(meter.raw, timeout=20000)
            session.w('*CLS')   # the start-up's missing-board report
            session.w('CAL2')
            found = session.errors()
            self.assertTrue(found and found[0].startswith('-114,'), found)
            session.close()
        finally:
            assert meter.stop() == 0


if __name__ == '__main__':
    main(verbosity=2)
