#!/usr/bin/python3
"""Channel settings over SCPI on the running meter: averaging, the scalar corrections and the
measurement speed, with closed loops against the simulated bench (pyvisa over the raw socket,
the bench control through tools/bench.py).

usage: test_channel_settings.py PATH_TO_TESSALINE
"""
import math
import time

from meter import MeterSession, main

DB_OF_2 = 10 * math.log10(2)


class ChannelSettings(MeterSession):
    """One meter with W-series sensors on both channels at -10 dBm; the later cases plug other
    sensors into channel B. The cases run in name order."""

    meter_options = dict(bench=True, args=(
        '--bench-set', 'sensor.a=w-series', '--bench-set', 'input.a=cw',
        '--bench-set', 'input.a.power=-10',
        '--bench-set', 'sensor.b=w-series', '--bench-set', 'input.b=cw',
        '--bench-set', 'input.b.power=-10'))
    timeout = 20000

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.wait_for_reading(1)
        cls.wait_for_reading(2)

    @classmethod
    def wait_for_reading(cls, window, timeout=90):
        """Until the window answers a valid reading (a sensor connection takes a while)."""
        return cls.session.reading(f'FETC{window}?', timeout)

    def setUp(self):
        # A failed case must not leave a channel at FAST, where FETC? waits for the fast buffer.
        self.inst.write('*CLS;:MRAT NORM;:SENS2:MRAT NORM')
        self.errors()

    def refused(self, command, number):
        """The command's error is in the queue (a sensor change may have reported before it)."""
        self.inst.write(command)
        errors = self.errors()
        self.assertTrue(any(e.startswith(number + ',') and command in e for e in errors), (command, errors))

    def accepted(self, command):
        self.inst.write(command)
        self.assertEqual([], self.errors(), command)

    def settled(self, window, expected, delta=0.05, timeout=30):
        """The window's reading once it is within delta dB of the expected value."""
        deadline = time.time() + timeout
        value = None
        while time.time() < deadline:
            try:
                value = float(self.q(f'FETC{window}?'))
            except Exception:
                value = None
            if value is not None and abs(value - expected) <= delta:
                return value
            self.inst.query('*CLS;*ESR?')
            time.sleep(0.3)
        self.fail(f'window {window} reads {value}, not {expected}')

    def steady(self, window, near, delta, spread=0.02, timeout=30):
        """The window's reading once three readings in a row, within delta dB of near, agree to
        spread dB (the filter has settled after a step)."""
        deadline = time.time() + timeout
        last = []
        while time.time() < deadline:
            try:
                value = float(self.q(f'FETC{window}?'))
            except Exception:
                value = None
            if value is None or abs(value - near) > delta:
                last = []
            else:
                last = (last + [value])[-3:]
                if len(last) == 3 and max(last) - min(last) <= spread:
                    return last[-1]
            self.inst.query('*CLS;*ESR?')
            time.sleep(0.3)
        self.fail(f'window {window} does not settle near {near}: {last}')

    def plug_b(self, family):
        self.bench.unplug('B')
        if family is None:
            # A speed change waits for channel B's task, which may be busy with the sensor change
            # (bounded in the meter by the 60 s channel hand-shake): the queries wait as long.
            timeout = self.inst.timeout
            self.inst.timeout = 90000
            try:
                deadline = time.time() + 60
                while time.time() < deadline:
                    self.inst.write('SENS2:MRAT FAST')
                    if any(e.startswith('-241,') for e in self.errors()):
                        return
                    self.accepted('SENS2:MRAT NORM')
                    time.sleep(0.5)
            finally:
                self.inst.timeout = timeout
            self.fail('channel B keeps its sensor')
        self.bench.plug('B', family)
        self.bench.power('B', -10)
        time.sleep(1)
        self.wait_for_reading(2)

    def test_1_power_up_values(self):
        cases = [('MRAT?', 'NORM'), ('SENS2:MRAT?', 'NORM'), ('SPE?', '+20'), ('AVER?', '1'),
                 ('AVER:COUN?', '+4'), ('AVER:COUN:AUTO?', '1'), ('AVER:SDET?', '1'),
                 ('CORR:GAIN2:STAT?', '0'), ('CORR:LOSS2:STAT?', '0'), ('CORR:DCYC:STAT?', '0'),
                 ('CORR:STAT?', '0')]
        for query, answer in cases:
            with self.subTest(query=query):
                self.assertEqual(answer, self.q(query))
        self.assertAlmostEqual(1.0, float(self.q('CORR:GAIN2?')))
        self.assertAlmostEqual(0.01, float(self.q('CORR:DCYC?')))
        self.assertAlmostEqual(1e10, float(self.q('CORR:LOSS2? MAX')), delta=1)
        self.assertEqual([], self.errors())

    def test_2_speed_forms_and_refusals(self):
        self.refused('SPE 100', '-224')
        self.assertEqual('NORM', self.q('MRAT?'))
        self.accepted('SPE 40')
        self.assertEqual('DOUB', self.q('MRAT?'))
        self.accepted('MRAT FAST')
        self.assertEqual('+200', self.q('SPE?'))
        # At FAST the count is stored while averaging stays off.
        self.refused('AVER:COUN 16', '-221')
        self.assertEqual('+16', self.q('AVER:COUN?'))
        self.assertEqual('0', self.q('AVER?'))
        self.assertEqual('0', self.q('AVER:COUN:AUTO?'))
        self.refused('CORR:GAIN2:STAT ON', '-221')
        self.assertEqual('0', self.q('CORR:GAIN2:STAT?'))
        # The trigger count above 1 is for FAST only.
        self.accepted('TRIG:COUN 10')
        self.assertEqual('+10', self.q('TRIG:COUN?'))
        self.accepted('MRAT NORM')
        self.assertEqual('+1', self.q('TRIG:COUN?'), 'leaving FAST sets the count back')
        self.assertEqual('1', self.q('AVER?'), 'averaging restored')
        self.refused('TRIG:COUN 10', '-221')
        self.accepted('AVER:COUN:AUTO ONCE')
        self.assertEqual('1', self.q('AVER:COUN:AUTO?'))

    def test_3_cal_factor_refused_for_an_eeprom_calibrated_sensor(self):
        base = self.steady(1, -10.0, delta=0.1)
        self.refused('CORR:CFAC 0.5', '-241')
        # The factor stays 1: the reading does not move.
        time.sleep(1)
        self.settled(1, base)

    def test_4_offset_raises_the_reading_and_its_state_takes_it_back(self):
        base = self.steady(1, -10.0, delta=0.1)
        self.accepted('CORR:GAIN2 2')
        self.assertEqual('1', self.q('CORR:GAIN2:STAT?'))
        self.assertAlmostEqual(0.5, float(self.q('CORR:LOSS2?')))
        self.settled(1, base + DB_OF_2)
        self.accepted('CORR:GAIN2:STAT OFF')
        self.settled(1, base)

    def test_5_fast_mode_on_both_channels_saves_and_restores(self):
        self.accepted('CALC2:MATH "(SENS1-SENS2)";:CALC1:GAIN:STAT ON;:CALC3:REL:STAT ON')
        self.accepted('CORR:GAIN2:STAT ON')
        # A W-series sensor of this family takes a duty cycle with a warning.
        self.inst.write('CORR:DCYC:STAT ON')
        for e in self.errors():
            self.assertIn('Dty Cyc may impair accuracy', e)
        self.assertEqual('1', self.q('CORR:DCYC:STAT?'))
        self.accepted('MRAT FAST')
        for window, expr in ((1, '(SENS1)'), (2, '(SENS2)'), (3, '(SENS1)'), (4, '(SENS2)')):
            with self.subTest(window=window):
                self.assertEqual(f'"{expr}"', self.q(f'CALC{window}:MATH?'))
                self.assertEqual('0', self.q(f'CALC{window}:GAIN:STAT?'))
                self.assertEqual('0', self.q(f'CALC{window}:REL:STAT?'))
        for query in ('AVER?', 'CORR:GAIN2:STAT?', 'CORR:DCYC:STAT?'):
            self.assertEqual('0', self.q(query), query)
        self.accepted('SENS2:MRAT FAST')
        self.accepted('MRAT NORM')
        self.assertEqual('"(SENS2)"', self.q('CALC2:MATH?'), 'B still at FAST keeps the FAST windows')
        for query in ('AVER?', 'CORR:GAIN2:STAT?', 'CORR:LOSS2:STAT?', 'CORR:DCYC:STAT?'):
            self.assertEqual('1', self.q(query), query)
        self.accepted('SENS2:MRAT NORM')
        self.assertEqual('"(SENS1-SENS2)"', self.q('CALC2:MATH?'))
        self.assertEqual('1', self.q('CALC1:GAIN:STAT?'))
        self.assertEqual('1', self.q('CALC3:REL:STAT?'))
        self.accepted('CALC2:MATH "(SENS2)";:CALC1:GAIN:STAT OFF;:CALC3:REL:STAT OFF')
        self.accepted('CORR:GAIN2:STAT OFF;:CORR:DCYC:STAT OFF')

    def test_6_an_analog_sensor_takes_a_manual_cal_factor(self):
        self.bench.unplug('B')
        self.bench.plug('B', 'analog-d')
        # The W-series sensor refuses the factor; the analog one, once connected, takes it.
        deadline = time.time() + 60
        while True:
            self.inst.write('SENS2:CORR:CFAC 1')
            if not any(e.startswith('-241,') for e in self.errors()):
                break
            self.assertLess(time.time(), deadline, 'channel B keeps its W-series sensor')
            time.sleep(0.5)
        # A D-type sensor overloads at -10 dBm.
        self.bench.power('B', -30)
        self.wait_for_reading(2)
        base = self.steady(2, -30.0, delta=0.3)
        self.accepted('SENS2:CORR:CFAC 0.5')
        self.assertAlmostEqual(0.5, float(self.q('SENS2:CORR:CFAC?')))
        self.assertAlmostEqual(0.5, float(self.q('SENS2:CORR:LOSS?')))
        # Half the power is read as the whole: the reading rises by 3.01 dB.
        self.settled(2, base + DB_OF_2)
        self.refused('SENS2:MRAT FAST', '-241')
        self.accepted('SENS2:CORR:CFAC 1')
        self.settled(2, base)
        self.bench.power('B', -10)

    def test_7_duty_cycle_with_a_quiggle_sensor(self):
        self.plug_b('quiggle')
        self.refused('SENS2:CORR:DCYC 0.5', '-241')
        self.assertEqual('0', self.q('SENS2:CORR:DCYC:STAT?'))

    def test_7b_quiggle_automatic_calibration_and_zeroing_with_the_trigger_count(self):
        # Channel B still has the Quiggle sensor: it calibrates and zeroes itself.
        self.accepted('CAL2:AUTO 1')
        self.assertEqual(1, int(self.q('CAL2:AUTO?')))
        self.accepted('CAL2:AUTO 0')
        self.assertEqual(0, int(self.q('CAL2:AUTO?')))
        self.accepted('CAL2:ZERO:AUTO 1')
        self.assertEqual(1, int(self.q('CAL2:ZERO:AUTO?')))
        try:
            self.accepted('SENS2:MRAT FAST')
            # More than one trigger a reading at FAST: automatic zeroing is off meanwhile.
            self.accepted('TRIG:SEQ2:COUN 10')
            self.assertEqual(0, int(self.q('CAL2:ZERO:AUTO?')))
            self.accepted('TRIG:SEQ2:COUN 1')
            self.assertEqual(1, int(self.q('CAL2:ZERO:AUTO?')))
        finally:
            self.inst.write('SENS2:MRAT NORM;:CAL2:ZERO:AUTO OFF')
        self.assertEqual(0, int(self.q('CAL2:ZERO:AUTO?')))
        self.assertEqual([], self.errors())

    def test_8_fast_needs_a_sensor(self):
        self.plug_b(None)
        self.refused('SENS2:MRAT FAST', '-241')
        self.accepted('SENS2:MRAT NORM')
        self.accepted('SENS2:MRAT DOUB')
        self.assertEqual('+40', self.q('SENS2:SPE?'))
        self.accepted('SENS2:MRAT NORM')


if __name__ == '__main__':
    main()
