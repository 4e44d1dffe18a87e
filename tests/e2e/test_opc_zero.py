#!/usr/bin/python3
"""*OPC? and *WAI during a zero on the running meter: the answer comes when the channel has
finished the zero, with no error, whatever the trigger source (pyvisa over the raw socket, the
bench control through tools/bench.py).

usage: test_opc_zero.py PATH_TO_TESSALINE
"""
import time

from meter import MeterSession, main

# A zero of the simulated W-series sensor takes 10 to 20 s; the meter's own bound on the wait
# is 90 s, so an answer in between came from the end of the zero.
ZERO_AT_LEAST = 5.0
ZERO_AT_MOST = 90.0


class OpcDuringZero(MeterSession):
    """One meter with a W-series sensor on channel A and none on B."""

    meter_options = dict(bench=True, args=('--bench-set', 'sensor.a=w-series',
                                           '--bench-set', 'input.a=cw', '--bench-set', 'input.a.power=-10',
                                           '--bench-set', 'sensor.b=none'))
    timeout = 20000

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.session.reading('FETC?', 60)

    def tearDown(self):
        self.bench.power('A', -10)

    def zero(self, setup, wait):
        """After `setup`, zeroes channel A with no power at it and sends `wait`; the seconds until
        its answer, and the answer."""
        self.w('*RST')
        self.w('*CLS')
        if setup:
            self.w(setup)
        self.assertEqual([], self.errors())
        self.bench.power('A', -150)
        self.inst.timeout = 150000
        try:
            start = time.monotonic()
            self.w('CAL1:ZERO:AUTO ONCE')
            answer = self.q(wait).strip()
            return time.monotonic() - start, answer
        finally:
            self.inst.timeout = self.timeout

    def test_the_wait_ends_with_the_zero(self):
        cases = [
            ('default trigger, *OPC?', None, '*OPC?'),
            ('bus trigger, *OPC?', 'TRIG:SOUR BUS', '*OPC?'),
            ('bus trigger, *WAI', 'TRIG:SOUR BUS', '*WAI;*OPC?'),
        ]
        for what, setup, wait in cases:
            with self.subTest(what):
                took, answer = self.zero(setup, wait)
                self.assertEqual('+1', answer)
                self.assertGreater(took, ZERO_AT_LEAST, 'answered before the zero could end')
                self.assertLess(took, ZERO_AT_MOST, 'the zero wait expired')
                self.assertEqual([], self.errors())
                # Nothing is left pending: a second *OPC? answers at once.
                start = time.monotonic()
                self.assertEqual('+1', self.q('*OPC?').strip())
                self.assertLess(time.monotonic() - start, 2.0)


if __name__ == '__main__':
    main()
