#!/usr/bin/python3
"""The physical bench on the running meter: each sensor family's unaveraged readings carry the
noise the README's bench table gives it, averaging lowers it as 1/sqrt(N), and one seed replays
the same world (pyvisa over the raw socket, the bench control through tools/bench.py).

usage: test_world_noise.py PATH_TO_TESSALINE
"""
import math
import statistics
import struct
import time

from meter import MeterSession, main
from test_bench_control import PeakChannelB

READING_SECONDS = 0.05   # one CW reading


def reading_noise(floor_watts, relative, watts):
    """The table's rms of an unaveraged reading at a power."""
    return math.hypot(floor_watts, relative * watts)


def successive_rms(values):
    """The rms noise of a series from its successive differences, each of which carries twice the
    noise power: a step or a slow drift of the level (a sensor table update moves it by tenths of
    a percent) adds next to nothing, where it would swell the standard deviation."""
    steps = [b - a for a, b in zip(values, values[1:])]
    return math.sqrt(sum(d * d for d in steps) / (2 * len(steps)))


class PhysicalNoise(MeterSession):
    """One meter on the physical bench: channel A a W-series sensor, channel B a Pellin sensor
    measuring average power (its CW path), both on CW at 10 dB above their rated minimum."""

    # (channel, family, power dBm, floor W, relative): the bench table's rows.
    CASES = [(1, 'w-series', -50.0, 1e-10, 1e-4), (2, 'pellin', -50.0, 1e-10, 1e-4)]
    meter_options = dict(bench=True, physical=True, args=(
        '--bench-set', 'sensor.a=w-series', '--bench-set', 'input.a=cw', '--bench-set', 'input.a.power=-50',
        '--bench-set', 'sensor.b=pellin', '--bench-set', 'input.b=cw', '--bench-set', 'input.b.power=-50'))
    timeout = 20000

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        for ch, *_ in cls.CASES:
            cls.session.reading('FETC%d?' % ch)
        # The Pellin sensor comes up on its peak path once it is set up: then to average power.
        deadline = time.time() + 60
        while cls.session.q('SENS2:DET:FUNC?') != 'AVER':
            assert time.time() < deadline, 'channel B stays in peak mode'
            cls.session.w('SENS2:DET:FUNC AVER')
            cls.session.errors()
            time.sleep(0.5)
        cls.session.reading('FETC2?')

    def averaging(self, count):
        for ch, *_ in self.CASES:
            self.w('SENS%d:AVER:COUN:AUTO OFF;:SENS%d:AVER:SDET OFF;:SENS%d:AVER:COUN %d' % (ch, ch, ch, count))
        time.sleep(2 * count * READING_SECONDS + 0.5)

    def spread(self, count, samples):
        """Per channel the rms noise (W, successive_rms) and mean (W) of `samples` readings, each
        a whole averaging window after the one before, so that no two share a reading."""
        self.averaging(count)
        values = {ch: [] for ch, *_ in self.CASES}
        for _ in range(samples):
            for ch in values:
                values[ch].append(1e-3 * 10 ** (float(self.q('FETC%d?' % ch)) / 10))
            time.sleep(count * READING_SECONDS * 1.1)
        return {ch: (successive_rms(v), statistics.mean(v)) for ch, v in values.items()}

    def test_unaveraged_noise_is_the_familys_and_averaging_lowers_it_as_root_n(self):
        self.assertEqual('AVER', self.q('SENS2:DET:FUNC?'))
        # Enough readings that the ratio's own scatter stays far inside its bounds.
        single = self.spread(1, 160)
        eight = self.spread(8, 80)   # below 16 averages the chop engine keeps its fast filter
        self.assertEqual([], self.errors())
        for ch, family, dbm, floor, relative in self.CASES:
            stated = reading_noise(floor, relative, 1e-3 * 10 ** (dbm / 10))
            sd, mean = single[ch]
            with self.subTest(family=family):
                self.assertAlmostEqual(10 * math.log10(mean / 1e-3), dbm, delta=0.1)
                self.assertGreater(sd, stated / 2)
                self.assertLess(sd, stated * 2)
                # sqrt(8) = 2.83; no averaging would give 1, a 1/N law 8.
                self.assertGreater(sd / eight[ch][0], 1.8)
                self.assertLess(sd / eight[ch][0], 4.5)

    def test_the_ideal_world_reads_without_the_familys_noise(self):
        self.addCleanup(self.bench.world, 'physical')
        self.bench.world('ideal')
        self.assertEqual('ideal', self.bench.status()['world'])
        sd, _ = self.spread(1, 20)[1]
        self.assertLess(sd, 1e-10 / 20)


class PhysicalTrace(PeakChannelB):
    """The default bench on the physical world: channel B's Pellin sensor on its 0 dBm pulses, whose
    edges its detector's 14.6 MHz video bandwidth (rise 24 ns, 19 ns from a tenth to nine tenths)
    lengthens."""

    meter_options = dict(bench=True, physical=True)

    def trace(self):
        for c in ('SENS2:DET:FUNC NORM', 'INIT2:CONT OFF', 'TRIG2:SOUR INT2', 'TRAC2:STAT ON', 'TRAC2:UNIT W',
                  'SENS2:TRAC:TIME 1e-6', 'SENS2:TRAC:OFFS:TIME -0.5e-6'):
            self.inst.write(c)
            self.q('*OPC?')
        self.inst.write('INIT2')
        time.sleep(1)
        self.inst.write('TRAC2:DATA? MRES')
        raw = self.inst.read_bytes(2)
        count = int(self.inst.read_bytes(int(raw[1:2])))
        data = self.inst.read_bytes(count)
        self.inst.read_bytes(1)   # the line end
        self.assertEqual([], self.errors())
        return struct.unpack('>%df' % (count // 4), data)

    def rise_seconds(self, words):
        """The time from the first point above a tenth of the top to the first above nine tenths."""
        top = max(words)
        first = next(i for i, w in enumerate(words) if w > 0.1 * top)
        last = next(i for i, w in enumerate(words) if w > 0.9 * top)
        return (last - first) * 1e-6 / len(words)

    def test_the_pulse_edge_takes_the_detectors_rise_time(self):
        self.addCleanup(self.bench.world, 'physical')
        physical = self.trace()
        self.bench.world('ideal')
        ideal = self.trace()
        self.assertAlmostEqual(1e-3, max(physical), delta=1e-4)
        self.assertLess(self.rise_seconds(ideal), 5e-9)
        self.assertGreater(self.rise_seconds(physical), 12e-9)
        self.assertLess(self.rise_seconds(physical), 30e-9)


if __name__ == '__main__':
    main()
