#!/usr/bin/python3
"""The path checks of channel A's peak and CW paths through the running meter, with pyvisa over
the raw socket and the bench control: each answers 0 on the bench's hardware and 1 with that path
broken or the board's DSP silent, and the channel measures again afterwards in the initiation mode
it had.

usage: test_selftest_paths_checks.py PATH_TO_TESSALINE
"""

from meter import MeterSession, main

# A path check zeroes the channel and waits on it: minutes at most.
CHECK_TIMEOUT_MS = 240000


class PathChecks(MeterSession):
    """One meter with a W-series sensor on channel A, well below its range, and none on B."""

    meter_options = dict(bench=True, args=('--bench-set', 'sensor.a=w-series', '--bench-set', 'input.a=cw',
                                           '--bench-set', 'input.a.power=-60', '--bench-set', 'sensor.b=none'))
    timeout = CHECK_TIMEOUT_MS

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.wait_for_reading()

    @classmethod
    def wait_for_reading(cls, seconds=90):
        """Until channel A gives a reading (its sensor detected and set up)."""
        cls.inst.timeout = 20000
        try:
            cls.session.reading('FETC?', seconds)
        finally:
            cls.inst.timeout = CHECK_TIMEOUT_MS

    def tearDown(self):
        self.bench.clear_faults()

    def check(self, query):
        answer = self.inst.query(query)
        # Given back: the channel continuous as it was and measuring again.
        self.assertEqual('1', self.inst.query('INIT1:CONT?'))
        self.wait_for_reading(30)
        return answer

    def test_1_peak_path(self):
        self.inst.write('INIT1:CONT ON')
        self.assertEqual('+0', self.check('DIAG:BIST:PEAK1:PCH?'))
        self.assertEqual('ok', self.bench.answer('fault path-a peak'))
        self.assertEqual('+1', self.check('DIAG:BIST:PEAK1:PCH?'))

    def test_2_cw_path(self):
        self.inst.write('INIT1:CONT ON')
        self.assertEqual('+0', self.check('DIAG:BIST:CW1:PCH?'))
        self.assertEqual('ok', self.bench.answer('fault path-a cw'))
        self.assertEqual('+1', self.check('DIAG:BIST:CW1:PCH?'))

    def test_3_silent_dsp(self):
        # The peak path's zero gets no answers from the board: the check fails in its bounded
        # waits, and the channel measures again once the DSP answers.
        self.inst.write('INIT1:CONT ON')
        self.assertEqual('ok', self.bench.answer('fault dsp-a silent'))
        self.assertEqual('+1', self.inst.query('DIAG:BIST:PEAK1:PCH?'))
        self.bench.clear_faults()
        self.assertEqual('1', self.inst.query('INIT1:CONT?'))
        self.wait_for_reading(60)


if __name__ == '__main__':
    main()
