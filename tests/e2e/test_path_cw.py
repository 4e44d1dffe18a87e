#!/usr/bin/python3
"""The CW-path tests of the running meter, with pyvisa over the raw socket and the bench's path
model: the settling test after the range calibrator's attenuator step against a model time
constant and its trace, a second test refused while one runs, a broken CW path failing the test
with the channel given back, a silent DSP leaving the CW tests alone; the linearity test on a
bowed CW path with its sweep arrays (several minutes). Each class has its own meter; name classes
to run only those.

usage: test_path_cw.py PATH_TO_TESSALINE [CwSettling | CwBrokenPath | CwSilentDsp | CwLinearity ...]
"""
import math
import struct
import time

from meter import MeterSession, TelnetPeer, codes_of, main

CONFLICT = '-221'     # HAP_SETTINGS_CONFLICT
PROMPT = b'SCPI> '
FAIL = '-310'         # hap_fail
RATE = 436.0          # the firmware's CW sample rate in its time arithmetic
CODE = 36000          # calibration-DAC code of the settling runs
# The range calibrator's input attenuator scales its level by 10 when out, 1 in
# (sim/motherboard/motherboardFpga.h, "Settling").
ATTENUATION = 10.0


class PathCwSession(MeterSession):
    """One meter without sensors (the range calibrator is free for either channel)."""

    meter_options = dict(bench=True, args=('--bench-set', 'sensor.a=none', '--bench-set', 'sensor.b=none'))
    timeout = 240000

    def setUp(self):
        self.bench.command('fault clear')
        self.bench.command('path A ideal')
        self.inst.query('*CLS;*ESR?')

    def errors(self, inst=None):
        """The error queue's codes, emptied."""
        return codes_of((inst or self.inst).query)

    def settle(self, code=CODE):
        return float(self.inst.query(f'DIAG:BIST:CW:SETT? {code}'))

    def trace(self):
        return self.inst.query_binary_values('DIAG:BIST:CW:STR?', datatype='d', is_big_endian=True,
                                             container=list)


class CwSettling(PathCwSession):

    def test_settling_time_follows_the_model_time_constant(self):
        # The attenuator switches in as soon as sample 33 has come, so the level falls from index
        # 33 on as exp(-t/tau) and enters the band (±1 % of the step about the level after it)
        # tau·ln(100) later. The results come at the CW engine's pace in real time (about 1/436 s,
        # longer on a loaded machine), so the trace's own decay from one sample to the next,
        # exp(-T/tau), gives the period T, and the band is met n = tau·ln(100) / T samples after
        # index 33. The firmware counts from the midpoint of samples 34 and 35 (index 34.5), one
        # sample taken as 1/436 s: it answers (33 + n - 34.5) / 436 s. Within one sample period:
        # where in its period the step falls and the straight line the firmware draws between
        # two samples of an exponential. The band is about the mean of samples 40 .. 99, so tau
        # must let those settle well inside it: 4 ms is under 2 periods.
        # The firmware's task takes each result as it comes; on a loaded host it can miss one
        # (the next result replaces it), and its trace then spans more chopper periods than
        # samples. Such a run is seen in the trace (the lag falls by more than one period's
        # factor from one sample to the next) and is taken again, a few times at most.
        tau = 0.004
        self.bench.command(f'path A cw tau {tau}')
        for attempt in range(5):
            answer = self.settle()
            self.assertEqual([], self.errors())
            samples = self.trace()
            self.assertEqual(100, len(samples))
            if self.every_result_taken(samples, tau):
                break
        else:
            self.fail('every settling run missed CW results')
        top, bottom = samples[0], samples[99]
        excess = [(samples[i] - bottom) / (top - bottom) for i in (34, 37)]
        decay = (excess[1] / excess[0]) ** (1 / 3)
        self.assertTrue(0.0 < decay < 1.0, excess)
        n = math.log(100) / -math.log(decay)
        expected = (33 + n - 34.5) / RATE
        self.assertLess(abs(answer - expected), 1 / RATE, f'answer {answer} expected {expected}')

        # The raw counts, not values relative to the base: the level before the step, then
        # the level a tenth of it once settled.
        self.assertGreater(bottom, 0.0)
        for s in samples[:34]:
            self.assertAlmostEqual(top, s, delta=top * 1e-4)
        self.assertAlmostEqual(ATTENUATION, top / bottom, delta=0.05)
        self.assertGreater(samples[34], samples[36])
        self.assertGreater(samples[36], bottom)

    @staticmethod
    def every_result_taken(samples, tau):
        """True when the lag falls by one chopper period's factor, exp(-T/tau), from each sample
        to the next until it is well inside the band (the chopper clock keeps exact periods). A
        result missed just before the band is entered moves the answer a whole sample early, so
        the check goes past the band's 1 %; the simulated level's noise is far below that."""
        top, bottom = samples[0], samples[99]
        factor = math.exp(-1 / (RATE * tau))
        for i in range(34, 99):
            now, later = ((samples[k] - bottom) / (top - bottom) for k in (i, i + 1))
            if later < 0.002:
                return True
            if abs(later / now - factor) > 0.1 * factor:
                return False
        return True

    def test_instant_step_answers_half_a_sample(self):
        # No lag: no sample from 34 on lies outside the band, the "really fast" answer.
        answer = self.settle()
        self.assertEqual([], self.errors())
        self.assertAlmostEqual(0.5 / RATE, answer, delta=1e-9)
        samples = self.trace()
        self.assertAlmostEqual(ATTENUATION, samples[33] / samples[34], delta=0.05)

    def test_second_test_on_the_channel_is_refused_while_one_runs(self):
        # The raw socket serves one client: the second test comes over telnet.
        t = TelnetPeer(self.meter.telnet)
        try:
            t.read_until(PROMPT, timeout=20)
            before = self.inst.query('INIT1:CONT?')
            self.bench.command('path A cw tau 0.004')
            self.inst.write(f'DIAG:BIST:CW:SETT? {CODE}')
            time.sleep(3)   # the running test claims the channel as it starts
            # Refused at once: neither test runs (each would hold the connection for seconds or
            # minutes).
            for command in (f'DIAG:BIST:CW:SETT? {CODE}', 'SERV:BIST:CW1:LIN', 'SERV:BIST:CW:LIN'):
                t.send(command + '\r\n')
                self.assertNotIn(b'E-', t.read_until(PROMPT, timeout=5), command)
                t.send('SYST:ERR?\r\n')
                self.assertIn(CONFLICT.encode() + b',', t.read_until(PROMPT, timeout=5), command)
            answer = float(self.inst.read())
            self.assertGreater(answer, 0.0)
            self.assertEqual([], self.errors())
            self.assertEqual(before, self.inst.query('INIT1:CONT?'))
            # The claim ended with the test: the other connection's test now runs.
            t.s.settimeout(240)
            t.send(f'DIAG:BIST:CW:SETT? {CODE}\r\n')
            reply = t.read_until(PROMPT, timeout=240).decode(errors='replace')
            self.assertRegex(reply, r'[+-]?\d\.\d+E[+-]\d+')
            t.send('SYST:ERR?\r\n')
            self.assertIn(b'+0,"No error"', t.read_until(PROMPT, timeout=20))
        finally:
            t.close()


class CwBrokenPath(PathCwSession):

    def test_broken_cw_path_fails_the_linearity_test_and_gives_the_channel_back(self):
        # Chop data that read 0: the first sweep's CW readings do not move, its slope is zero.
        before = self.inst.query('INIT1:CONT?')
        self.bench.command('fault path-a cw')
        started = time.time()
        self.inst.write('SERV:BIST:CW1:LIN')
        self.assertEqual([FAIL], self.errors())
        # It ends after the first sweep, not after all nine.
        self.assertLess(time.time() - started, 200)
        cdac = self.inst.query_binary_values('DIAG:BIST:CW:LIN:AIN:CDAC?', datatype='I', is_big_endian=True,
                                             container=list)
        meas = self.inst.query_binary_values('DIAG:BIST:CW:LIN:AIN:MEAS?', datatype='d', is_big_endian=True,
                                             container=list)
        perr = self.inst.query_binary_values('DIAG:BIST:CW:LIN:AIN:PERR?', datatype='d', is_big_endian=True,
                                             container=list)
        # The raw data of the failed sweep are kept; it has no percent errors.
        self.assertEqual([35000, 35100, 35113, 35130], cdac[:4])
        self.assertEqual([0.0] * 19, meas[:19])
        self.assertTrue(all(math.isnan(e) for e in perr[:18]))
        self.assertEqual(before, self.inst.query('INIT1:CONT?'))
        self.bench.command('fault clear')
        self.assertAlmostEqual(0.5 / RATE, self.settle(), delta=1e-9)
        self.assertEqual([], self.errors())


class CwSilentDsp(PathCwSession):

    def test_silent_dsp_does_not_stop_the_cw_tests(self):
        # The CW path does not pass through the acquisition board: with its DSP silent the zero of
        # the borrowed channel still ends (the channel task bounds its own waits), the CW results
        # still come, and the test answers in its usual time.
        before = self.inst.query('INIT1:CONT?')
        self.bench.command('fault dsp-a silent')
        started = time.time()
        self.assertAlmostEqual(0.5 / RATE, self.settle(), delta=1e-9)
        self.assertLess(time.time() - started, 90)  # the zero (its own 60 s bound) and the sweep
        # The peak part of that zero gets no statistics from the silent DSP and is reported bad
        # (-231, "ZERO ERROR") rather than stored from nothing; nothing else is queued.
        self.assertEqual([], [c for c in self.errors() if c != '-231'])
        self.assertEqual(before, self.inst.query('INIT1:CONT?'))
        self.bench.command('fault clear')

# The range calibrator's level per calibration-DAC code and its zero, and the CW law on it
# (sim/motherboard/motherboardFpga.h): level = (code - 31608) * 0.004 / (33400 - 31608) of full
# scale, times 10 with the attenuator out; CW level u + bow * u^2 with u = gain * level.
RANGE_CAL_ZERO = 31608.0
RANGE_CAL_PER_CODE = 0.004 / (33400.0 - RANGE_CAL_ZERO)


def cw_level(code, attenuation, bow):
    u = (code - RANGE_CAL_ZERO) * RANGE_CAL_PER_CODE * attenuation
    return u + bow * u * u


def fit_errors(x, y):
    """Percent errors of points 1 .. m from the weighted line of a sweep (point 0 the base, the
    others relative to it; weights (x[m]/x[k])^2 rounded up, capped at 5e8, the base none)."""
    m = len(x) - 1
    w = [0.0] + [float(min(500000000, math.ceil((x[m] / x[k]) ** 2))) for k in range(1, m + 1)]
    W = sum(w)
    swx = sum(w[k] * x[k] for k in range(1, m + 1))
    swy = sum(w[k] * y[k] for k in range(1, m + 1))
    swxx = sum(w[k] * x[k] ** 2 for k in range(1, m + 1))
    swxy = sum(w[k] * x[k] * y[k] for k in range(1, m + 1))
    slope = (swx * swy - W * swxy) / (swx * swx - W * swxx)
    intercept = (swxx * swy - swxy * swx) / (W * swxx - swx * swx)
    return [((y[k] - intercept) / slope - x[k]) * 100 / x[k] for k in range(1, m + 1)]


def read_blocks(inst, count):
    """`count` definite-length blocks separated by commas, as raw bytes each."""
    blocks = []
    for i in range(count):
        if i:
            assert inst.read_bytes(1) == b','
        assert inst.read_bytes(1) == b'#'
        digits = int(inst.read_bytes(1))
        length = int(inst.read_bytes(digits))
        blocks.append(inst.read_bytes(length) if length else b'')
    assert inst.read_bytes(1) == b'\n'
    return blocks


class CwLinearity(PathCwSession):

    def arrays(self, which):
        """The four arrays of the attenuator-in or -out sweeps, from the four-block query, checked
        against the single queries."""
        self.inst.write(f'DIAG:BIST:CW:LIN:{which}?')
        raw = read_blocks(self.inst, 4)
        kinds = ('I', 'd', 'd', 'd')
        out = [list(struct.unpack(f'>{len(b) // struct.calcsize(">" + k)}{k}', b)) for b, k in zip(raw, kinds)]
        for name, kind, values in zip(('CDAC', 'CADC', 'MEAS', 'PERR'), kinds, out):
            single = self.inst.query_binary_values(f'DIAG:BIST:CW:LIN:{which}:{name}?', datatype=kind,
                                                   is_big_endian=True, container=list)
            self.assertEqual(values, single, name)
        return out

    def test_bowed_cw_path_reports_its_nonlinearity(self):
        bow = 0.5
        self.bench.command(f'path A cw bow {bow}')
        self.inst.timeout = 900000
        started = time.time()
        self.inst.write('SERV:BIST:CW1:LIN')
        self.assertEqual([], self.errors())
        took = time.time() - started
        self.inst.timeout = 240000
        self.assertGreater(took, 280)   # its fixed waits alone
        reported = float(self.inst.query('SERV:BIST:CW1:LIN:PERR?'))

        cdac, cadc, meas, perr = self.arrays('AIN')
        self.assertEqual((152, 152, 152, 144), (len(cdac), len(cadc), len(meas), len(perr)))
        self.assertEqual([35000, 35100, 35113, 35130], cdac[:4])
        self.assertEqual(37600, cdac[18])
        self.assertEqual(31500, cdac[7 * 19])
        self.assertEqual(34100, cdac[7 * 19 + 18])
        ocdac, ocadc, omeas, operr = self.arrays('AOUT')
        self.assertEqual((22, 22, 22, 21), (len(ocdac), len(ocadc), len(omeas), len(operr)))
        self.assertEqual([32800, 32900, 32978, 33065], ocdac[:4])
        self.assertEqual(38622, ocdac[21])

        # What the model implies: each sweep's codes through the CW law, fitted against the
        # codes (the calibration volts are linear in them), the worst error of all sweeps.
        expected = 0.0
        sweeps = [(cdac[19 * s:19 * s + 19], 1.0) for s in range(8)] + [(ocdac, ATTENUATION)]
        for codes, attenuation in sweeps:
            x = [codes[0]] + [c - codes[0] for c in codes[1:]]
            y = [cw_level(codes[0], attenuation, bow)] + \
                [cw_level(c, attenuation, bow) - cw_level(codes[0], attenuation, bow) for c in codes[1:]]
            expected = max([expected] + [abs(e) for e in fit_errors(x, y)])
        self.assertGreater(expected, 1.0)
        self.assertAlmostEqual(expected, reported, delta=0.05 * expected)

        # The arrays hold the run's raw data: the errors they imply are the ones stored, and the
        # worst of them is the one reported.
        for s in range(8):
            got = fit_errors(cadc[19 * s:19 * s + 19], meas[19 * s:19 * s + 19])
            for a, b in zip(got, perr[18 * s:18 * s + 18]):
                self.assertAlmostEqual(a, b, delta=1e-6 + 1e-6 * abs(a))
        for a, b in zip(fit_errors(ocadc, omeas), operr):
            self.assertAlmostEqual(a, b, delta=1e-6 + 1e-6 * abs(a))
        self.assertAlmostEqual(max(abs(e) for e in perr + operr), reported, delta=1e-6 * reported)
        self.assertGreater(meas[0], 0.0)     # the base points absolute
        self.assertGreater(cadc[0], 0.0)
        self.assertGreater(omeas[21], 0.0)   # the others above them


if __name__ == '__main__':
    main()
