#!/usr/bin/python3
"""The peak path and the trace over SCPI on the running meter: time gates and their markers, the
trace span, limits and scales, video settings, TRACe state and the TRACe:DATA? block, the sensor
mode and the DISPlay settings (pyvisa over the raw socket and VXI-11, the bench control through
tools/bench.py).

Channel B carries the default bench's Pellin sensor on its pulsed signal; channel A its W-series
sensor. Each test starts from *RST and puts the bench back.

usage: test_peak_trace.py PATH_TO_TESSALINE
"""
import math
import struct
import time

from meter import main
from test_bench_control import PeakChannelB

INST0 = 'TCPIP::127.0.0.1::inst0::INSTR'


def dbm(watts):
    return 10.0 * math.log10(watts) + 30.0


class PeakTrace(PeakChannelB):
    def setUp(self):
        self.inst.write('*RST')
        self.q('*OPC?')
        self.errors()

    def errors(self):
        out = []
        for _ in range(30):
            e = self.q('SYST:ERR?')
            if e.startswith('+0'):
                return out
            out.append(e)
        return out

    def error_numbers(self):
        return [int(e.split(',')[0]) for e in self.errors()]

    def wait_sensor(self, channel, present, timeout=60):
        """Until SERV:SENS<n>:TYPE? shows a sensor (or none)."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            kind = self.q('SERV:SENS%d:TYPE?' % channel).strip('"')
            self.errors()
            if bool(kind) and kind.upper() != 'NONE' and present:
                return
            if not present and (not kind or kind.upper() == 'NONE'):
                return
            time.sleep(0.5)
        self.fail('sensor %d never %s' % (channel, 'came' if present else 'went'))

    def analog_on_a(self):
        self.control.plug('A', 'analog-a')
        self.addCleanup(self.wait_sensor, 1, True)
        self.addCleanup(self.control.plug, 'A', 'w-series')
        time.sleep(3)
        self.q('*OPC?')

    def triggered_trace_on_b(self):
        # Each setting is taken before the next (*OPC? after INIT2 would wait for its trigger).
        for c in ('SENS2:DET:FUNC NORM', 'INIT2:CONT OFF', 'TRIG2:SOUR INT2', 'TRAC2:STAT ON'):
            self.inst.write(c)
            self.q('*OPC?')
        self.inst.write('INIT2')
        time.sleep(1)
        self.assertEqual([], self.errors())

    def read_block(self, query):
        """The definite-length block a query answers: its header and its data."""
        self.inst.write(query)
        raw = self.inst.read_bytes(2)
        self.assertEqual(b'#', raw[:1])
        digits = int(raw[1:2])
        count_text = self.inst.read_bytes(digits)
        count = int(count_text)
        data = self.inst.read_bytes(count) if count else b''
        rest = self.inst.read_bytes(1)
        self.assertEqual(b'\n', rest)
        return raw + count_text, data

    # ---- the reset values ----

    def test_reset_values(self):
        cases = [('SENS2:DET:FUNC?', 'NORM'), ('SENS2:SWE1:TIME?', 0.0001), ('SENS2:SWE2:TIME?', 0.0),
                 ('SENS2:SWE1:OFFS:TIME?', 0.0), ('SENS2:TRAC:TIME?', 0.0001), ('SENS2:TRAC:OFFS:TIME?', 0.0),
                 ('SENS2:TRAC:LIM:UPP?', 20.0), ('SENS2:TRAC:LIM:LOW?', -50.0), ('TRAC2:UNIT?', 'DBM'),
                 ('TRAC2:STAT?', '0'), ('SENS2:BAND:VID?', 'OFF'), ('SENS2:AVER2:COUN?', 4.0),
                 ('SENS2:AVER2?', '0'), ('DISP:WIND:FORM?', 'DIG'), ('DISP:SCR:FORM?', 'WIND'),
                 ('DISP:ENAB?', '1'), ('SENS2:TRAC:TIME? MAX', 1.0), ('SENS2:TRAC:OFFS:TIME? MIN', -1.0)]
        for query, expected in cases:
            with self.subTest(query=query):
                got = self.q(query)
                if isinstance(expected, float):
                    self.assertAlmostEqual(expected, float(got), delta=1e-6 + abs(expected) * 1e-6)
                else:
                    self.assertEqual(expected, got)
        self.assertEqual([], self.errors())

    # ---- TRACe:DATA? ----

    def test_a_triggered_trace_answers_its_block(self):
        self.triggered_trace_on_b()
        header, data = self.read_block('TRAC2:DATA? MRES')
        self.assertEqual(b'#44000', header)
        self.assertEqual(4000, len(data))
        self.assertEqual([], self.errors())
        # The words are the board's, big-endian, in the trace unit (dBm after *RST): the 100 us
        # from the trigger lie inside the 0 dBm pulse.
        words = struct.unpack('>1000f', data)
        self.assertTrue(all(math.isfinite(w) and abs(w) < 0.5 for w in words), (min(words), max(words)))
        # A device clear while a block goes out ends it; the link stays usable.
        vxi = self.rm.open_resource(INST0, timeout=10000)
        try:
            vxi.write('TRAC2:DATA? HRES')
            vxi.clear()
            self.assertIn(',', vxi.query('*IDN?'))
        finally:
            vxi.close()
        self.assertIn(',', self.q('*IDN?'))
        self.errors()

    def test_trace_data_follow_the_unit_and_the_video_filter(self):
        self.triggered_trace_on_b()

        def trace(*commands):
            for c in commands:
                self.inst.write(c)
                self.q('*OPC?')
            self.inst.write('INIT2')
            time.sleep(1)
            _, data = self.read_block('TRAC2:DATA? MRES')
            self.assertEqual([], self.errors(), commands)
            return struct.unpack('>1000f', data)

        def ramp(words):   # points on the pulse's rise, between a tenth and nine tenths of its top
            top = max(words)
            return sum(1 for w in words if 0.1 * top < w < 0.9 * top)

        watts = trace('TRAC2:UNIT W')
        self.assertTrue(all(abs(w - 1e-3) < 1e-4 for w in watts), (min(watts), max(watts)))
        # From 20 us before the trigger: no power, then the pulse's sharp rise.
        sharp = trace('SENS2:TRAC:OFFS:TIME -20e-6')
        self.assertAlmostEqual(1e-3, max(sharp), delta=1e-4)
        self.assertEqual(0.0, min(sharp))
        self.assertLessEqual(ramp(sharp), 1)
        # Through a video filter the rise takes several points, and the top keeps its level.
        smooth = trace('SENS2:BAND:VID LOW')
        self.assertGreaterEqual(ramp(smooth), 4)
        self.assertAlmostEqual(max(sharp), max(smooth), delta=1e-6)
        self.assertLessEqual(ramp(trace('SENS2:BAND:VID OFF')), 1)
        # In dBm: the top at 0 dBm, no power at the floor of 1e-50 W.
        logarithmic = trace('TRAC2:UNIT DBM')
        self.assertAlmostEqual(0.0, max(logarithmic), delta=0.5)
        self.assertAlmostEqual(-470.0, min(logarithmic), delta=1e-3)

    def test_the_data_query_with_capture_off_is_refused_and_writes_nothing(self):
        self.inst.write('TRAC:DATA? HRES')
        self.assertEqual('+1', self.q('*OPC?'))   # the first answer is *OPC?'s: nothing came before
        self.assertEqual([-221], self.error_numbers())

    # ---- gates and the trace span ----

    def test_refused_settings_keep_what_the_channel_uses(self):
        self.inst.write('SENS2:DET:FUNC AVER')
        self.q('*OPC?')
        self.assertEqual([], self.errors())
        self.inst.write('SENS2:SWE3:OFFS:TIME 1e-6')
        self.assertEqual([-221], self.error_numbers())
        self.assertEqual(0.0, self.num('SENS2:SWE3:OFFS:TIME?'))   # the start the channel applies
        # Times are in seconds: a unit suffix is refused and changes nothing.
        self.inst.write('SENS2:DET:FUNC NORM')
        self.inst.write('SENS2:SWE2:TIME 20e-6')
        self.assertAlmostEqual(20e-6, self.num('SENS2:SWE2:TIME?'), delta=1e-12)
        self.assertEqual([], self.errors())
        self.inst.write('SENS2:SWE2:TIME 30 US')
        self.assertEqual([-138], self.error_numbers())
        self.assertAlmostEqual(20e-6, self.num('SENS2:SWE2:TIME?'), delta=1e-12)

    def test_trace_time_with_an_analog_sensor_is_refused(self):
        self.analog_on_a()
        before = self.num('SENS:TRAC:TIME?')
        self.inst.write('SENS:TRAC:TIME 0.001')
        self.assertEqual([-241], self.error_numbers())
        self.assertAlmostEqual(before, self.num('SENS:TRAC:TIME?'), delta=1e-12)
        self.inst.write('DET:FUNC NORM')
        self.assertEqual([-221], self.error_numbers())

    def test_scales_out_of_range_change_nothing(self):
        upper, lower = self.num('SENS2:TRAC:LIM:UPP?'), self.num('SENS2:TRAC:LIM:LOW?')
        scale = self.num('SENS2:TRAC:Y:SCAL:PDIV?')
        self.inst.write('SENS2:TRAC:Y:SCAL:PDIV 11')
        self.assertEqual(['-222,"Data out of range;upper limit exceeded; no change"'], self.errors())
        self.assertEqual((upper, lower, scale), (self.num('SENS2:TRAC:LIM:UPP?'), self.num('SENS2:TRAC:LIM:LOW?'),
                                                 self.num('SENS2:TRAC:Y:SCAL:PDIV?')))
        self.inst.write('SENS2:TRAC:Y:SCAL:PDIV 10')
        self.assertEqual([], self.errors())
        self.assertAlmostEqual(upper - 100.0, self.num('SENS2:TRAC:LIM:LOW?'), delta=1e-6)
        self.assertAlmostEqual(10.0, self.num('SENS2:TRAC:Y:SCAL:PDIV?'), delta=1e-6)
        length = self.num('SENS2:TRAC:TIME?')
        self.inst.write('SENS2:TRAC:X:SCAL:PDIV 1e-9')
        self.assertEqual(['-222,"Data out of range;lower limit exceeded; no change"'], self.errors())
        self.assertAlmostEqual(length, self.num('SENS2:TRAC:TIME?'), delta=1e-12)
        self.inst.write('SENS2:TRAC:X:SCAL:PDIV 1e-5')
        self.assertAlmostEqual(1e-4, self.num('SENS2:TRAC:TIME?'), delta=1e-12)
        self.assertEqual([], self.errors())

    # ---- video ----

    def test_video_settings(self):
        self.inst.write('SENS2:AVER2:COUN 5')
        self.assertEqual(8.0, self.num('SENS2:AVER2:COUN?'))
        self.inst.write('SENS2:BAND:VID:STAT OFF')
        self.inst.write('SENS2:BAND:VID:STAT ON')
        self.assertEqual('LOW', self.q('SENS2:BAND:VID?'))
        self.assertEqual('1', self.q('SENS2:BAND:VID:STAT?'))
        self.inst.write('SENS2:BAND:VID HIGH')
        self.inst.write('SENS2:BAND:VID:STAT OFF')
        self.inst.write('SENS2:BAND:VID:STAT ON')
        self.assertEqual('HIGH', self.q('SENS2:BAND:VID?'))
        self.assertEqual([], self.errors())

    # ---- the closed loops of the pulsed envelope ----

    def test_gate_over_a_pulse_reads_its_peak_and_markers(self):
        self.addCleanup(self.control.power, 'B', 0)
        self.addCleanup(self.control.pulse, 'B', 1e-3, 100e-6)
        self.control.pulse('B', 1e-3, 10e-6)
        self.control.power('B', -10)
        for c in ('SENS2:DET:FUNC NORM', 'TRIG2:SOUR INT2', 'TRIG:LEV -20', 'SENS2:SWE1:OFFS:TIME 0',
                  'SENS2:SWE1:TIME 5e-6', 'CALC2:FEED "POW:PEAK ON SWEEP1"', 'INIT2:CONT ON'):
            self.inst.write(c)
        self.assertEqual([], self.errors())
        deadline = time.time() + 60
        value = None
        while time.time() < deadline:
            try:
                value = float(self.q('FETC2?'))
            except Exception:
                self.errors()
                value = None
            if value is not None and abs(value + 10.0) < 0.3:
                break
            time.sleep(0.3)
        self.assertIsNotNone(value)
        self.assertAlmostEqual(-10.0, value, delta=0.3)
        marker_dbm = self.num('SENS2:SWE1:MARK:POW?')
        self.inst.write('TRAC2:UNIT W')
        time.sleep(1)
        marker_w = self.num('SENS2:SWE1:MARK:POW?')
        self.assertEqual([], self.errors())
        # The gate's first 5 us lie inside the 10 us pulse: its marker reads the pulse power.
        self.assertAlmostEqual(-10.0, marker_dbm, delta=0.5)
        self.assertAlmostEqual(1e-4, marker_w, delta=1.5e-5)

    def test_average_mode_undoes_the_peak_settings(self):
        for c in ('SENS2:DET:FUNC NORM', 'TRIG2:SOUR INT1', 'INIT2:CONT OFF', 'TRAC2:STAT ON',
                  'SENS2:AVER2 ON', 'CALC2:FEED "POW:PEAK ON SWEEP1"'):
            self.inst.write(c)
            self.q('*OPC?')
        self.assertEqual([], self.errors())
        self.assertEqual('1', self.q('SENS2:AVER2?'))
        self.assertEqual('"POW:PEAK ON SWEEP1"', self.q('CALC2:FEED?'))
        self.inst.write('SENS2:DET:FUNC AVER')
        self.q('*OPC?')
        self.assertEqual([], self.errors())
        self.assertEqual('"POW:AVER"', self.q('CALC2:FEED?'))
        self.assertEqual('0', self.q('TRAC2:STAT?'))
        self.assertEqual('0', self.q('SENS2:AVER2?'))
        self.assertEqual('AVER', self.q('SENS2:DET:FUNC?'))

    # ---- DISPlay ----

    def test_display_settings(self):
        self.inst.write('DISP:WIND:FORM SNUM')
        self.assertEqual('DIG', self.q('DISP:WIND:FORM?'))
        self.inst.write('DISP:WIND:FORM ANAL')
        self.assertEqual('ANAL', self.q('DISP:WIND:FORM?'))
        self.inst.write('DISP:WIND:FORM SNUM')
        self.assertEqual('DIG', self.q('DISP:WIND:FORM?'))
        self.assertEqual([], self.errors())
        upper = self.num('DISP:ANAL:UPP?')
        self.inst.write('DISP:ANAL:LOW %g' % (upper + 5))
        self.assertAlmostEqual(upper + 5.01, self.num('DISP:ANAL:UPP?'), delta=1e-4)
        self.inst.write('DISP:WIND2:TRAC:FEED "SENS2"')
        self.assertEqual('"SENS2"', self.q('DISP:WIND2:TRAC:FEED?'))
        self.assertEqual([], self.errors())
        self.assertTrue(self.control.backlight())
        self.inst.write('DISP:ENAB OFF')
        self.q('*OPC?')
        self.assertFalse(self.control.backlight())
        self.inst.write('DISP:ENAB ON')
        self.q('*OPC?')
        self.assertTrue(self.control.backlight())
        self.assertEqual([], self.errors())

    def test_analog_meter_limits_answer_the_window_or_the_shared_limit(self):
        # MIN and MAX answer the limits both windows share; no parameter answers the window's own
        # limit (dBm). The METer headers are the same settings.
        self.inst.write('DISP:WIND2:ANAL:LOW -20;UPP 10')
        cases = [('DISP:WIND2:ANAL:LOW?', -20.0), ('DISP:WIND2:MET:LOW?', -20.0), ('DISP:ANAL:LOW?', -70.0),
                 ('DISP:WIND2:ANAL:LOW? MAX', 230.0), ('DISP:ANAL:LOW? MAX', 230.0), ('DISP:WIND2:ANAL:LOW? MIN', -150.0),
                 ('DISP:WIND2:ANAL:UPP?', 10.0), ('DISP:MET:UPP?', 20.0), ('DISP:WIND2:MET:UPP? MIN', -150.0),
                 ('DISP:ANAL:UPP? MAX', 230.0)]
        for query, expected in cases:
            with self.subTest(query=query):
                self.assertAlmostEqual(expected, self.num(query), delta=1e-6)
        self.assertEqual([], self.errors())

    def test_display_lines_windows_and_resolution(self):
        cases = [('DISP:SEL?', '1'), ('DISP:WIND2:SEL?', '0'), ('DISP:WIND1:SEL2?', '0'), ('DISP:RES?', '+3'),
                 ('DISP:WIND2:NUM2:RES?', '+3'), ('DISP:WIND1:STAT?', '1'), ('DISP:WIND2:STAT?', '1')]
        for query, expected in cases:
            with self.subTest(query=query):
                self.assertEqual(expected, self.q(query))
        # Line 1 of window 2 becomes the active one.
        self.inst.write('DISP:WIND2:SEL1')
        self.assertEqual(['1', '0', '0', '0'], [self.q('DISP:WIND%d:SEL%d?' % wl) for wl in ((2, 1), (1, 1), (1, 2), (2, 2))])
        # Each line keeps its own resolution; out of its limits it is clipped and reported.
        self.inst.write('DISP:WIND2:NUM2:RES 4')
        self.assertEqual('+4', self.q('DISP:WIND2:NUM2:RES?'))
        self.assertEqual('+3', self.q('DISP:WIND2:RES?'))
        self.assertEqual(('+1', '+4'), (self.q('DISP:RES? MIN'), self.q('DISP:RES? MAX')))
        self.assertEqual([], self.errors())
        self.inst.write('DISP:RES 7')
        self.assertEqual([-222], self.error_numbers())
        self.assertEqual('+4', self.q('DISP:RES?'))
        # Window 2 off while its line is active: window 1's line takes over, expanded.
        self.inst.write('DISP:WIND2:STAT OFF')
        self.assertEqual('0', self.q('DISP:WIND2:STAT?'))
        self.assertEqual('1', self.q('DISP:WIND1:SEL1?'))
        self.assertEqual('EXP', self.q('DISP:SCR:FORM?'))
        # The CCDF trace is refused on an expanded screen; the format stays.
        self.inst.write('DISP:WIND:FORM CTR')
        self.assertEqual([-221], self.error_numbers())
        self.assertEqual('DIG', self.q('DISP:WIND:FORM?'))
        # Window 2 back on beside the active window 1: windowed again.
        self.inst.write('DISP:WIND2:STAT ON')
        self.assertEqual('WIND', self.q('DISP:SCR:FORM?'))
        self.assertEqual('1', self.q('DISP:WIND1:SEL1?'))
        self.assertEqual([], self.errors())


if __name__ == '__main__':
    main(verbosity=2)
