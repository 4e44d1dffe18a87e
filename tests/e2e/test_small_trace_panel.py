#!/usr/bin/python3
"""The X start of channel A's trace typed on the small trace set-up panel of the running meter:
a Quiggle sensor in channel A on a noise-like input, triggered on it, its trace in the upper window;
the bench presses the keys that bring the trace control up with its panel (Format twice, Trace
Control by way of Gate Control), selects the X Start field and types 5 us; pyvisa over the raw
socket reads the trace start back.

usage: test_small_trace_panel.py PATH_TO_TESSALINE
"""
import time
import unittest

from meter import Meter, Session, bench, main

# Format (expanded), Format (full-width trace), key 1 (back to its trace control), Gate Control,
# Trace Control (the small panel, X Start focused), Select, 5, us.
TRACE_CONTROL = ('format', 'format', 'soft1', 'soft5', 'soft5')
ENTER_X_START = ('select', '5', 'soft4')


class SmallTracePanel(unittest.TestCase):
    def test_an_x_start_typed_on_the_panel_is_the_trace_offset(self):
        meter = Meter(bench=True)
        try:
            control = bench.Bench(meter.bench_port)
            session = Session(meter.raw, timeout=20000)
            inst = session.inst
            try:
                control.plug('A', 'quiggle')
                control.power('A', -10)
                control.noise('A', 10)
                deadline = time.time() + 180
                while True:   # the Quiggle sensor's connection: its trace set-up is refused before
                    inst.write('TRIG1:SOUR INT1;:INIT1:CONT ON;:SENS1:TRAC:OFFS:TIME 0')
                    if inst.query('SYST:ERR?').startswith('+0'):
                        break
                    self.assertLess(time.time(), deadline, 'the Quiggle sensor never took the trace set-up')
                    time.sleep(1)
                inst.write('DISP:WIND1:TRAC:FEED "SENS1"')
                inst.write('DISP:WIND1:FORM TRAC')
                self.assertEqual('+0,"No error"', inst.query('SYST:ERR?'))
                self.assertEqual(0.0, float(inst.query('SENS1:TRAC:OFFS:TIME?')))

                # The panel acts on keys in its own time and each query makes the meter remote,
                # which locks the keys: a round starts with Local and the normal display format,
                # and is pressed again while the start is as it was.
                deadline = time.time() + 180
                wait = 2
                while float(inst.query('SENS1:TRAC:OFFS:TIME?')) == 0.0:
                    self.assertLess(time.time(), deadline, 'the typed start never arrived')
                    inst.write('DISP:WIND1:FORM TRAC')
                    control.key('local')
                    time.sleep(1)
                    for k in TRACE_CONTROL:
                        control.key(k)
                        time.sleep(1)
                    time.sleep(wait)
                    for k in ENTER_X_START:
                        control.key(k)
                        time.sleep(0.5)
                    time.sleep(wait)
                    wait = min(wait * 2, 8)
                self.assertAlmostEqual(5e-6, float(inst.query('SENS1:TRAC:OFFS:TIME?')), delta=1e-12)
                self.assertEqual('+0,"No error"', inst.query('SYST:ERR?'))
            finally:
                session.close()
                control.close()
            self.assertNotIn('Assertion failed', meter.output())
        finally:
            self.assertEqual(0, meter.stop())


if __name__ == '__main__':
    main()
