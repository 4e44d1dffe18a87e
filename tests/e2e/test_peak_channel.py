#!/usr/bin/python3
"""Channel B's Pellin sensor in peak mode on the running meter: FETCh? of window 2 reads gate 1's
average of the bench's pulsed signal through the acquisition board's peak path (pyvisa over the
raw socket, the bench control through tools/bench.py); its peak, the peak hold and its restart, the
overload above the sensor's range, and the power reference through the peak path.

The first case reads the default bench as it starts, before any zero; the others zero channel B
first, with its input off. Otherwise the meter's own settings are left as they start: the acquisition runs free (IMMediate) and gate 1
spans the first 100 us of each capture. A free-running gate falls anywhere on a pulse whose period
is longer than the gate, so the exact checks use pulses whose period divides the gate: each gate
then holds whole periods, and its average is the duty cycle times the pulse power wherever it
falls.

usage: test_peak_channel.py PATH_TO_TESSALINE

One meter serves the suite (a fresh data directory, free loopback ports); it is stopped with
SIGTERM at the end.
"""
import math
import time

from meter import MeterSession, main
from test_bench_control import zero_sensor

GATE = 100e-6   # gate 1's length as the meter starts


def db(ratio):
    return 10.0 * math.log10(ratio)


class PeakChannel(MeterSession):
    TOLERANCE = 0.1   # dB, a gate average of the peak path

    meter_options = dict(bench=True)
    timeout = 20000

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.control = cls.bench

    def wait_for(self, text, timeout=180):
        deadline = time.time() + timeout
        while text not in self.meter.output():
            if time.time() > deadline:
                self.fail('no "%s" in the log:\n%s' % (text, self.meter.output()))
            time.sleep(0.1)

    zeroed = False

    def zero(self):
        """Zeroes channel B once, with no power at its sensor, as a user does before trusting a
        reading."""
        if PeakChannel.zeroed:
            return
        self.assertEqual('+0,"No error"', zero_sensor(self.inst, self.control, 'B', -150))
        PeakChannel.zeroed = True

    UNZEROED = 'test_0_the_power_up_peak_path_calibration_passes_and_both_channels_read_their_average'

    def setUp(self):
        self.wait_for('Channel B: sensor mode 1 requested')
        self.assertEqual('NORM', self.inst.query('SENS2:DET:FUNC?'))
        if self._testMethodName != self.UNZEROED:
            self.zero()
        self.addCleanup(self.control.power, 'B', 0)
        self.addCleanup(self.control.pulse, 'B', 1e-3, 100e-6)

    def reading(self):
        """FETC2? as a number, or None while window 2 has no valid reading."""
        try:
            value = float(self.inst.query('FETC2?'))
        except Exception:   # pyvisa's time-out, or an error mark
            self.inst.query('*CLS;*ESR?')
            return None
        return value if abs(value) < 1e30 else None

    def settled(self, expected, timeout=60):
        """FETC2? until it reads within TOLERANCE of `expected` (the averaging settles after a
        change of the input or the range); the last reading."""
        deadline = time.time() + timeout
        value = None
        while time.time() < deadline:
            value = self.reading()
            if value is not None and abs(value - expected) < self.TOLERANCE:
                return value
            time.sleep(0.3)
        return value

    def test_0_the_power_up_peak_path_calibration_passes_and_both_channels_read_their_average(self):
        # B's offset adjustment and gain ratio at its connection pass with the pulses at its
        # sensor, and with the stored zeros of a new meter both channels read their set average
        # (A -10 dBm CW, B 0 dBm pulses at 10 % duty) before anyone zeroes them.
        log = self.meter.output()
        for text in ('Failed to adjust HI GAIN DAC', 'Failed to adjust Lo GAIN DAC', 'Offset DAC adjust Failed',
                     'is Out of Range', 'calPeakPathRatio FAILED'):
            self.assertNotIn(text, log)
        self.assertAlmostEqual(-10.0, self.session.reading('FETC1?', 60), delta=0.05)
        values = []
        deadline = time.time() + 60
        while len(values) < 3 and time.time() < deadline:
            value = self.reading()
            if value is not None:
                values.append(value)
        self.assertEqual(3, len(values), 'channel B gives no readings')
        for value in values:
            self.assertAlmostEqual(-10.0, value, delta=0.05)
        self.assertEqual('+0,"No error"', self.inst.query('SYST:ERR?'))

    def test_the_default_pulses_give_a_gate_average_below_their_peak(self):
        # 1 ms period, 100 us at 0 dBm: whatever part of the pulse the free-running gate sees,
        # its average lies at or below the pulse power.
        values = []
        deadline = time.time() + 60
        while len(values) < 5 and time.time() < deadline:
            value = self.reading()
            if value is not None:
                values.append(value)
            time.sleep(0.3)
        self.assertEqual(5, len(values), 'channel B gives no peak readings')
        for value in values:
            self.assertLess(value, self.TOLERANCE)
        self.assertEqual('+0,"No error"', self.inst.query('SYST:ERR?'))

    def test_gate_averages_of_whole_periods_are_the_duty_cycle_of_the_pulse(self):
        # (period, width, pulse power): one or several whole periods in the gate.
        cases = [(GATE, GATE / 2, -20.0), (GATE / 2, GATE / 10, -10.0), (GATE / 4, GATE / 8, -30.0),
                 # tops in the upper range: the meter switches the sensor's range up, and back
                 (GATE / 2, GATE / 4, 0.0), (GATE, GATE / 2, 10.0), (GATE / 2, GATE / 10, -20.0)]
        for period, width, dbm in cases:
            with self.subTest(period=period, width=width, dbm=dbm):
                self.control.pulse('B', period, width)
                self.control.power('B', dbm)
                expected = dbm + db(width / period)
                self.assertAlmostEqual(expected, self.settled(expected), delta=self.TOLERANCE)
        self.assertEqual('+0,"No error"', self.inst.query('SYST:ERR?'))

    def test_a_zero_and_calibration_on_the_reference_passes_and_the_readings_stay_right(self):
        # The sensor on the power reference: the zero (the reference off) and the calibration of
        # the CW path and of both sensor ranges of the peak path (on it) pass; off the reference
        # the peak path reads as before.
        self.inst.timeout = 300000
        self.addCleanup(setattr, self.inst, 'timeout', 20000)
        self.control.reference(True, 'B')
        try:
            time.sleep(1)
            self.assertEqual(0, int(self.inst.query('CAL2:ALL?')))
        finally:
            self.control.reference(False)
        self.assertEqual('+0,"No error"', self.inst.query('SYST:ERR?'))
        self.control.cw('B')
        for dbm in (-30.0, 0.0, 10.0):
            with self.subTest(dbm=dbm):
                self.control.power('B', dbm)
                self.assertAlmostEqual(dbm, self.settled(dbm), delta=self.TOLERANCE)

    def test_a_cw_input_reads_its_power_through_the_peak_path(self):
        self.control.cw('B')
        for dbm in (-30.0, -10.0, 5.0, -25.0):
            with self.subTest(dbm=dbm):
                self.control.power('B', dbm)
                self.assertAlmostEqual(dbm, self.settled(dbm), delta=self.TOLERANCE)
        self.assertNotIn('Assertion failed', self.meter.output())

    def peak_of_window_2(self, feed):
        """Window 2's line 1 reads `feed` of channel B until the case ends."""
        self.inst.write('CALC2:FEED1 "%s"' % feed)
        self.addCleanup(self.inst.write, 'CALC2:FEED1 "POW:AVER"')
        self.assertEqual('+0,"No error"', self.inst.query('SYST:ERR?'))

    def test_the_free_run_peak_holds_until_cleared_or_restarted(self):
        # Free running with averaging on, the peak is the highest since the acquisition was set up:
        # a weaker input leaves it, a peak-hold clear or a restart of the measurement starts it
        # again from what the sensor sees now.
        self.peak_of_window_2('POW:PEAK')
        self.control.cw('B')
        for restart in ('CALC2:PHOL:CLE', 'INIT2:CONT OFF;:INIT2:CONT ON'):
            with self.subTest(restart=restart):
                self.control.power('B', 10)
                self.inst.write(restart)   # the peak of what the cases before left
                self.assertAlmostEqual(10.0, self.settled(10.0), delta=self.TOLERANCE)
                self.control.power('B', -20)
                time.sleep(2)
                self.assertAlmostEqual(10.0, self.reading(), delta=self.TOLERANCE)
                self.inst.write(restart)
                self.assertEqual('+0,"No error"', self.inst.query('SYST:ERR?'))
                self.assertAlmostEqual(-20.0, self.settled(-20.0), delta=self.TOLERANCE)
        # Once cleared, a CW input's peak-to-average ratio is 0 dB.
        self.inst.write('CALC2:FEED1 "POW:PTAV"')
        self.inst.write('CALC2:PHOL:CLE')
        self.assertAlmostEqual(0.0, self.settled(0.0), delta=self.TOLERANCE)

    def test_an_input_above_the_sensors_range_is_an_overload(self):
        # Above the sensor's overload level (23 dBm) the peak path gives no reading but the overload
        # mark, the error and the status bit, as the average path does; back in range it reads again.
        self.control.cw('B')
        self.control.power('B', 20)
        self.assertAlmostEqual(20.0, self.settled(20.0), delta=self.TOLERANCE)
        self.inst.query('*CLS;*ESR?')
        self.control.power('B', 25)
        deadline = time.time() + 30
        while float(self.inst.query('FETC2?')) < 1e37:
            self.assertLess(time.time(), deadline, 'no overload at 25 dBm')
            time.sleep(0.3)
        self.assertEqual('-231,"Data questionable;Input Overload ChB"', self.inst.query('SYST:ERR?'))
        self.assertEqual(4, int(self.inst.query('STAT:QUES:POW:COND?')) & 4)
        self.control.power('B', 20)
        self.assertAlmostEqual(20.0, self.settled(20.0), delta=self.TOLERANCE)
        self.assertEqual(0, int(self.inst.query('STAT:QUES:POW:COND?')) & 4)

    def test_the_power_reference_reads_through_the_peak_path(self):
        self.control.reference(True, 'B')
        self.addCleanup(self.control.reference, False)
        self.inst.write('OUTP:ROSC ON')
        self.addCleanup(self.inst.write, 'OUTP:ROSC OFF')
        self.assertAlmostEqual(0.0, self.settled(0.0), delta=self.TOLERANCE)
        self.assertEqual('+0,"No error"', self.inst.query('SYST:ERR?'))


if __name__ == '__main__':
    main(verbosity=2)
