#!/usr/bin/python3
"""Linearity of every sensor family on the running meter, as a user checks it: the family plugged
on both channels through the bench control, a CW input at 50 MHz, the sensor zeroed with its
input off, then the input stepped over the family's rated range in 5 dB steps, each channel's
reading taken once it has settled. Each reading must lie within 0.05 dB of the set power. The
table of errors (dB, per family, channel and level) is printed at the end of each class.

usage: test_linearity.py PATH_TO_TESSALINE [WSeries | AnalogAB | AnalogHX | AnalogDAndQuiggle |
       PellinAverage | PellinNormal ...]

Each class has its own meter, so that the classes run side by side as separate tests.
"""
import time

import pyvisa

from meter import MeterSession, codes_of, main

TOLERANCE_DB = 0.05
STEP_DB = 5.0
HZ = 50e6

# The rated range of each family (dBm):
#   w-series: its EEPROM's Basic Params block, usable -60 to +20 dBm (the meter reports it as
#     SERVice:SENSor:POWer:USABle:MINimum? and MAXimum?, checked below);
#   analog types: their built-in law spans the D type's -70 to -20 dBm (the overload level is
#     -19 dBm), each type behind its attenuator: A 40, B 70, H 60, X 50 dB;
#   pellin: the Linearity grids of its EEPROM, -60 dBm (the lower range's first point) to +20 dBm
#     (the upper range's last) on the CW path, the same span on the modulation path (normal mode);
#   quiggle: the level knots of its spline, -35 to +20 dBm at the meter's peak-path gain.
RANGES = {
    'w-series': (-60.0, 20.0),
    'analog-d': (-70.0, -20.0),
    'analog-a': (-30.0, 20.0),
    'analog-b': (0.0, 50.0),
    'analog-h': (-10.0, 40.0),
    'analog-x': (-20.0, 30.0),
    'pellin': (-60.0, 20.0),
    'quiggle': (-35.0, 20.0),
}

# The families whose EEPROM gives the range the meter reports.
REPORTED = ('w-series',)

CHANNELS = (('A', 1), ('B', 2))
CONNECT_S = 60        # a plugged sensor's first reading (its EEPROM read and set-up)
ZERO_S = 240          # the meter's own bound on a zero is 90 s a channel
SETTLE_S = 60         # averaging 4 settles in well under a second at the CW rate, unless starved


class Linearity(MeterSession):
    """One meter without sensors; `families` are plugged in turn on both channels, in `mode`
    (None: the family's own)."""

    meter_options = dict(bench=True, args=('--bench-set', 'sensor.a=none', '--bench-set', 'sensor.b=none'))
    timeout = 10000
    families = ()
    mode = 'AVER'

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.table = {}

    def q(self, text):
        # A query the client gave up on (a fetch that answers nothing, or late on starved cores)
        # leaves no answer behind for the next one.
        return self.session.synced(text)

    @classmethod
    def tearDownClass(cls):
        print('\nerror (dB) of the reading at each set power, %s mode' % (cls.mode or 'the family\'s'))
        for (family, letter), errors in sorted(cls.table.items()):
            row = ' '.join('%+.0f:%+.4f' % (dbm, e) for dbm, e in errors)
            worst = max(abs(e) for _, e in errors) if errors else float('nan')
            print('%-9s %s  max %.4f  %s' % (family, letter, worst, row))
        super().tearDownClass()

    def plug(self, family):
        """Plugs `family` on both channels with a CW input at HZ and waits for its readings."""
        for letter, n in CHANNELS:
            self.bench.plug(letter, family)
            self.bench.cw(letter)
            self.bench.frequency(letter, HZ)
            self.bench.power(letter, -150)
        for letter, n in CHANNELS:
            deadline = time.monotonic() + CONNECT_S
            while not self.configure(n):
                self.assertLess(time.monotonic(), deadline, f'channel {letter} takes no settings for {family}')
                time.sleep(0.5)
            self.session.reading(f'FETC{n}?', max(1.0, deadline - time.monotonic()))
            # Settings taken before the sensor was found are those of the channel without it.
            self.assertTrue(self.configure(n), f'channel {letter} takes no settings for {family}')

    def configure(self, n):
        """Sets channel n's frequency, averaging and mode; whether it took them. Until its new
        sensor is set up the channel refuses them, and a query of its mode answers nothing; a
        mode change waits for the set-up, which starved cores stretch past a query's time-out."""
        mode = f';:SENS{n}:DET:FUNC {self.mode}' if self.mode else ''
        try:
            self.w(f'SENS{n}:FREQ {HZ:g};:SENS{n}:AVER:COUN:AUTO OFF;:SENS{n}:AVER:COUN 4' + mode)
            return not codes_of(self.q) and \
                self.q(f'SENS{n}:DET:FUNC?').strip() in ((self.mode,) if self.mode else ('AVER', 'NORM'))
        except pyvisa.errors.VisaIOError:
            codes_of(self.q)
            return False

    def zero(self):
        """Zeroes both channels with no input, as a user does before trusting a reading."""
        self.inst.timeout = ZERO_S * 1000
        try:
            self.w('CAL1:ZERO:AUTO ONCE;:CAL2:ZERO:AUTO ONCE')
            self.assertEqual(1, int(self.q('*OPC?')))
        finally:
            self.inst.timeout = self.timeout
        self.assertEqual([], codes_of(self.q))

    def settled(self, n, dbm):
        """Channel n's reading once it has settled at a new level: three in a row within 0.002 dB
        of each other and near `dbm` (the reading before the step is 5 dB away)."""
        last = []
        deadline = time.monotonic() + SETTLE_S
        while time.monotonic() < deadline:
            try:
                value = float(self.q(f'FETC{n}?'))
            except (ValueError, pyvisa.errors.VisaIOError):   # a reading not yet valid
                codes_of(self.q)
                value = None
            if value is not None and abs(value - dbm) < 1.0:
                last = (last + [value])[-3:]
                if len(last) == 3 and max(last) - min(last) <= 0.002:
                    return last[-1]
            time.sleep(0.1)
        self.fail(f'channel {n} does not settle at {dbm} dBm: {last}')

    def sweep(self, family):
        self.plug(family)
        low, high = RANGES[family]
        if family in REPORTED:
            for letter, n in CHANNELS:
                self.assertEqual((low, high), (float(self.q(f'SERV:SENS{n}:POW:USAB:MIN?')),
                                               float(self.q(f'SERV:SENS{n}:POW:USAB:MAX?'))))
        self.zero()
        steps = int(round((high - low) / STEP_DB)) + 1
        levels = [low + STEP_DB * i for i in range(steps)]
        for letter, n in CHANNELS:
            self.table[(family, letter)] = []
        for dbm in levels:
            for letter, n in CHANNELS:
                self.bench.power(letter, dbm)
            for letter, n in CHANNELS:
                self.table[(family, letter)].append((dbm, self.settled(n, dbm) - dbm))
        self.assertEqual([], codes_of(self.q))
        for letter, n in CHANNELS:
            for dbm, error in self.table[(family, letter)]:
                with self.subTest(family=family, channel=letter, dbm=dbm):
                    self.assertLess(abs(error), TOLERANCE_DB)

    def test_families_read_the_set_power_over_their_rated_range(self):
        for family in self.families:
            with self.subTest(family=family):
                self.sweep(family)


class WSeries(Linearity):
    families = ('w-series',)


class AnalogAB(Linearity):
    families = ('analog-a', 'analog-b')


class AnalogHX(Linearity):
    families = ('analog-h', 'analog-x')


class PellinAverage(Linearity):
    families = ('pellin',)


class PellinNormal(Linearity):
    families = ('pellin',)
    mode = 'NORM'


class AnalogDAndQuiggle(Linearity):
    families = ('analog-d', 'quiggle')
    mode = None


if __name__ == '__main__':
    main()
