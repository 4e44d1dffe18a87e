#!/usr/bin/python3
"""The peak-path tests of the running meter, with pyvisa over the raw socket and the bench's path
model: the zero-set count, the zero set giving the channel back, the linearity sweep on a linear
and on a bowed path with its array queries, a sweep with no zero crossing, the pulse preparation
and its undo, and the video-bandwidth selection. Each group of cases has its own meter; name
groups to run only those.

usage: test_path_peak.py PATH_TO_TESSALINE [PathPeakZero | PathPeakLinearity | PathPeakNoCrossing |
                                            PathPeakSilentDsp | PathPeakStaleRestore ...]
"""
import time

from meter import MeterSession, codes_of, main

FAIL = '-310'        # hap_fail, as the error queue shows it
ILLEGAL = '-224'     # hap_illegalParmValue
FIRST_CODE = 32769   # the sweep table's first code
POINTS = 100
ADC_NOISE_CODES = 2.0   # the fast ADC's own noise
COUNTS_PER_CODE = 2 ** 17
ZERO_CAPTURE = 500000  # samples the peak zero averages


class PathPeak(MeterSession):
    """One meter per group, a peak sensor on channel A; each case sets the path model it needs."""

    meter_options = dict(bench=True, args=('--bench-set', 'sensor.a=pellin',))
    timeout = 600000

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # A fetch while the sensor connects answers within the meter's own data wait (90 s): a
        # client time-out shorter than that would leave the late answer to the next query.
        cls.inst.timeout = 100000
        cls.session.reading('FETC1?', 200)
        cls.inst.timeout = 600000

    def setUp(self):
        self.bench.command('path A ideal')
        self.bench.command('fault clear')
        self.inst.query('*CLS;*ESR?')

    def errors(self, inst=None):
        """The error queue's codes, emptied (only the codes a test refuses with count here)."""
        return codes_of((inst or self.inst).query)

    def run_test(self, command, inst=None):
        """Runs a path test to its end; the codes of the errors it left, without the channel's own
        zero warnings (-231, data questionable)."""
        inst = inst or self.inst
        inst.write(command)
        self.assertEqual('1', inst.query('*OPC?').strip().lstrip('+'))
        return [c for c in self.errors(inst) if c != '-231']

    def number(self, query):
        return float(self.inst.query(query))

    def measuring(self, continuous):
        """The channel measures again, with its initiation mode as it was."""
        self.assertEqual(continuous, self.inst.query('INIT1:CONT?').strip().lstrip('+'))
        if continuous == '0':
            self.inst.write('INIT1')
        self.assertLess(abs(float(self.inst.query('FETC1?'))), 1e30)

    def arrays(self, b_forms=False):
        suffix = '2' if b_forms else ''
        q = self.inst.query_binary_values
        cdac = q(f'DIAG:BIST:PEAK{suffix}:LIN:CDAC?', datatype='I', is_big_endian=True)
        cadc = q(f'DIAG:BIST:PEAK{suffix}:LIN:CADC?', datatype='d', is_big_endian=True)
        fadc = q(f'DIAG:BIST:PEAK{suffix}:LIN:FADC?', datatype='d', is_big_endian=True)
        perr = q(f'DIAG:BIST:PEAK{suffix}:LIN:PERR?', datatype='d', is_big_endian=True)
        return cdac, cadc, fadc, perr


class PathPeakZero(PathPeak):
    """The zero set."""

    def test_zero_iterations_below_two_are_refused(self):
        self.inst.write('DIAG:BIST:ZDEF 4')
        for count in ('1', '0', '-5'):
            self.inst.write(f'DIAG:BIST:ZDEF {count}')
            self.assertEqual([ILLEGAL], self.errors(), count)
            self.assertEqual('4', self.inst.query('DIAG:BIST:ZDEF?').strip().lstrip('+'))
        self.inst.write('DIAG:BIST:ZDEF 2')
        self.assertEqual('2', self.inst.query('DIAG:BIST:ZDEF?').strip().lstrip('+'))
        self.assertEqual([], self.errors())

    def test_zero_set_gives_the_channel_back(self):
        power = self.bench.status()['input.a.power']
        self.bench.command('input A power -150')   # a zero with power applied is refused
        self.bench.command('seed 11')
        self.bench.command('path A peak noise 20')
        self.inst.write('DIAG:BIST:ZDEF 2')
        self.addCleanup(self.bench.command, f'input A power {power}')
        for continuous in ('1', '0'):
            self.inst.write(f'INIT1:CONT {"ON" if continuous == "1" else "OFF"}')
            self.assertEqual([], self.run_test('SERV:BIST:PEAK1:ZSET'), continuous)
            lo, hi = self.number('DIAG:BIST:PEAK:ZSET:LO?'), self.number('DIAG:BIST:PEAK:ZSET:HI?')
            self.assertNotEqual(999.0, lo)
            self.assertEqual(max(lo, hi), self.number('SERV:BIST:PEAK1:ZSET:NUM?'))
            for q in ('DIAG:BIST:PEAK:NOIS:LO?', 'DIAG:BIST:PEAK:NOIS:HI?', 'DIAG:BIST:CW:NOIS?',
                      'SERV:BIST:CW1:ZSET:NUM?'):
                v = self.number(q)
                # Counts times 100: never negative, and no longer the start-up 999.
                self.assertTrue(0.0 <= v and v != 999.0, f'{q} {v}')
            self.measuring(continuous)
        self.inst.write('INIT1:CONT ON')
        # Channel B's figures are its own: still the start-up values.
        self.assertEqual(999.0, self.number('SERV:BIST:PEAK2:ZSET:NUM?'))

    def test_zero_set_figures_follow_the_path_noise(self):
        # The zero runs with no power at the sensor, as an operator zeroes: with the bench's
        # default input applied, the detector level drives the high-gain stage into its top rail
        # and the zero is refused ("ZERO ERROR"), whichever command starts it.
        power = self.bench.status()['input.a.power']
        self.bench.command('input A power -150')
        self.bench.command('seed 5')
        runs = 6
        self.inst.write(f'DIAG:BIST:ZDEF {runs}')
        try:
            for noise in (20.0, 60.0):
                self.bench.command(f'path A peak noise {noise}')
                self.assertEqual([], self.run_test('SERV:BIST:PEAK1:ZSET'), noise)
                # Per sample the ADC's 2 codes and the path's noise add in quadrature; a zero's mean
                # averages ZERO_CAPTURE samples; the raw words carry 2^17 counts per code; the
                # figures are 100 times the counts.
                rms = (ADC_NOISE_CODES ** 2 + noise ** 2) ** 0.5
                noise_figure = 100 * rms * COUNTS_PER_CODE
                spread_figure = noise_figure / ZERO_CAPTURE ** 0.5
                for q in ('DIAG:BIST:PEAK:NOIS:LO?', 'DIAG:BIST:PEAK:NOIS:HI?'):
                    self.assertAlmostEqual(noise_figure, self.number(q), delta=0.02 * noise_figure, msg=q)
                lo, hi = self.number('DIAG:BIST:PEAK:ZSET:LO?'), self.number('DIAG:BIST:PEAK:ZSET:HI?')
                for q, v in (('LO', lo), ('HI', hi)):
                    # The sample deviation of six means: well inside a factor of two either way.
                    self.assertTrue(0.4 * spread_figure < v < 1.9 * spread_figure, f'{q} {v} {spread_figure}')
                self.assertEqual(max(lo, hi), self.number('SERV:BIST:PEAK1:ZSET:NUM?'))
                self.assertEqual([], self.errors())
            self.bench.command(f'input A power {power}')
            self.measuring('1')
        finally:
            self.bench.command(f'input A power {power}')
            self.inst.write('DIAG:BIST:ZDEF 2')


class PathPeakLinearity(PathPeak):
    """The linearity sweep, the pulse preparation and the video bandwidth."""

    def sweep(self):
        self.assertEqual([], self.run_test('SERV:BIST:PEAK1:LIN 0'))
        worst = self.number('SERV:BIST:PEAK1:LIN:PERR?')
        cdac, cadc, fadc, perr = self.arrays()
        for a in (cdac, cadc, fadc, perr):
            self.assertEqual(POINTS, len(a))
        self.assertEqual((cdac, cadc, fadc), self.arrays(b_forms=True)[:3])
        self.assertEqual(perr, self.arrays(b_forms=True)[3])
        self.assertAlmostEqual(0.0045, cadc[0], places=9)
        self.assertAlmostEqual(worst, max(max(perr), -min(perr), 0.0), delta=1e-6 * max(1.0, worst))
        self.assertTrue(all(b > a for a, b in zip(fadc, fadc[1:])), 'the readings rise')
        self.measuring('1')
        return worst, cdac

    def test_linearity_of_a_linear_and_a_bowed_path(self):
        self.assertEqual(str(POINTS), self.inst.query('DIAG:BIST:PEAK:LIN:SIZE?').strip().lstrip('+'))
        linear, cdac = self.sweep()
        self.assertLess(linear, 0.5)
        # The codes are the table's, shifted by one offset.
        table_steps = (0, 3, 7, 10, 14)
        self.assertEqual([c - cdac[0] for c in cdac[:5]], list(table_steps))
        self.assertEqual(56500 - FIRST_CODE, cdac[-1] - cdac[0])
        self.bench.command('path A peak bow 0.5')
        bowed, _ = self.sweep()
        self.assertGreater(bowed, linear + 0.5)

    SETTINGS = ('TRIG1:SOUR?', 'TRIG1:DEL:AUTO?', 'TRAC1:STAT?', 'TRAC1:UNIT?', 'SENS1:TRAC:OFFS:TIME?',
                'SENS1:TRAC:TIME?', 'SENS1:SWE1:OFFS:TIME?', 'SENS1:SWE1:TIME?', 'SENS1:BAND:VID?')

    def settings(self):
        return [self.inst.query(q).strip() for q in self.SETTINGS]

    def test_pulse_preparation_and_its_undo(self):
        before = self.settings()
        for bw in (0, 1):
            self.assertEqual([], self.run_test(f'DIAG:BIST:PEAK:PULS:PREP 1,{bw},1e-5,2e-5,3e-6,4e-4,1'))
            prepared = self.settings()
            self.assertNotEqual(before[0], prepared[0], 'trigger source')
            self.assertEqual('1', prepared[2].lstrip('+'), 'trace on')
            self.assertEqual([], self.run_test('DIAG:BIST:PEAK:PULS:PREP 0,0,0,0,0,0,0'))
            self.assertEqual(before, self.settings(), bw)
            self.measuring('1')
        self.assertEqual(5.0, self.number('DIAG:BIST:PEAK:PULS:TRAC? 5'))

    def test_video_bandwidth_selection(self):
        self.inst.write('DIAG:BIST:PEAK:BW:SEL 2')
        self.assertEqual('MED', self.inst.query('SENS1:BAND:VID?').strip())
        for sel in ('4', '7', '-1'):
            self.inst.write(f'DIAG:BIST:PEAK:BW:SEL {sel}')
            self.assertEqual([ILLEGAL], self.errors(), sel)
            self.assertEqual('MED', self.inst.query('SENS1:BAND:VID?').strip())
        self.inst.write('DIAG:BIST:PEAK:BW:SEL 0')
        self.assertEqual('OFF', self.inst.query('SENS1:BAND:VID?').strip())
        self.assertEqual([], self.errors())


class PathPeakNoCrossing(PathPeak):

    def test_no_zero_crossing_fails_with_the_set_up_restored(self):
        before = self.number('SERV:BIST:PEAK1:LIN:PERR?')
        # Both stages far below their lower rail, beyond what the offset DACs reach: the zero's
        # offset adjustment fails and puts the DACs back, and no calibration-DAC code of the
        # search lifts the high-gain stage to its zero.
        self.bench.command('path A peak offset -20000')
        started = time.time()
        self.assertEqual([FAIL], self.run_test('SERV:BIST:PEAK1:LIN 0'))
        self.assertLess(time.time() - started, 300)
        self.assertEqual(before, self.number('SERV:BIST:PEAK1:LIN:PERR?'))
        self.bench.command('path A ideal')
        self.measuring('1')


class PathPeakSilentDsp(PathPeak):

    def test_a_silent_dsp_fails_the_sweep_and_gives_the_channel_back(self):
        # Every raw acquisition then ends after the reply time-out (5 s) at most: the sweep stops at
        # its first point with hap_fail instead of spending that time on each of its 100 points.
        self.bench.command('fault dsp-a silent')
        started = time.time()
        try:
            errors = self.run_test('SERV:BIST:PEAK1:LIN 0')
        finally:
            self.bench.command('fault clear')
        self.assertIn(FAIL, errors)
        self.assertLess(time.time() - started, 120)
        # The channel is free again: the next command is answered and a second test runs.
        self.assertEqual('1', self.inst.query('INIT1:CONT?').strip().lstrip('+'))
        self.assertEqual([], self.run_test('SERV:BIST:PEAK1:LIN 0'))
        self.measuring('1')



class PathPeakStaleRestore(PathPeak):

    def sensor_missing(self):
        """Channel A's speed change is refused with -241: the meter holds no sensor for it."""
        self.inst.write('SENS1:MRAT FAST')
        missing = any(c == '-241' for c in self.errors())
        self.inst.write('SENS1:MRAT NORM')
        self.errors()
        return missing

    def test_restore_with_no_preparation_fakes_no_sensor(self):
        self.assertEqual([], self.run_test('DIAG:BIST:PEAK:PULS:PREP 1,0,1e-5,2e-5,3e-6,4e-4,0'))
        self.assertEqual([], self.run_test('DIAG:BIST:PEAK:PULS:PREP 0,0,0,0,0,0,0'))
        self.measuring('1')
        self.bench.unplug('A')
        timeout = self.inst.timeout
        self.inst.timeout = 90000
        try:
            # The unplug's disconnection and each probe's two speed changes take their time on
            # two starved cores under the sanitizers.
            deadline = time.time() + 180
            while not self.sensor_missing():
                self.assertLess(time.time(), deadline, 'channel A keeps its sensor')
                time.sleep(0.5)
            # A second restore, with no preparation since the first: the sensor taken off stays
            # off, not the one the earlier preparation found.
            self.inst.write('DIAG:BIST:PEAK:PULS:PREP 0,0,0,0,0,0,0')
            self.inst.query('*OPC?')
            self.errors()
            self.assertTrue(self.sensor_missing())
        finally:
            self.inst.timeout = timeout
            self.bench.plug('A', 'pellin')

if __name__ == '__main__':
    main(verbosity=2)
