#!/usr/bin/python3
"""The X start of channel A's trace typed on the small trace set-up panel of the running meter:
a Quiggle sensor in channel A on a noise-like input, triggered on it, its trace in the upper window;
the bench presses the keys that bring the trace control up with its panel (Format twice: the
marker-tags panel beside the trace, then the full-width trace; Trace Control by way of Gate
Control), selects the X Start field and types 5 us; while the entry is
open the LCD shows the small edit pop-up over the panel, titled with the field; pyvisa over the
raw socket reads the trace start back.

usage: test_small_trace_panel.py PATH_TO_TESSALINE FONTS_DATA_CPP
"""
import time
import unittest

from meter import Meter, Panel, Session, bench, main

# Format (expanded: the marker-tags panel), Format (full-width trace), key 1 (back to its trace control), Gate Control,
# Trace Control (the small panel, X Start focused), Select, 5, us.
TRACE_CONTROL = ('format', 'format', 'soft1', 'soft5', 'soft5')
ENTER_X_START = ('select', '5', 'soft4')
FONTS_DATA = None
# The small edit pop-up's title bar (above its 180 x 40 frame at 30, 25 from the bottom left) and
# the ordinary pop-up's (at the top of its 200 x 90 frame at 20, 48).
SMALL_TITLE = (31, 155, 209, 175)
POPUP_TITLE = (21, 103, 218, 123)
# The field's title as the reader takes it: the glyphs of the kerned "rt" touch.
TITLE = 'X Sta'
# Labels of the marker-tags panel's cursor and gate readouts (as the reader takes them; the
# kerned "Pk-Avg" is not read whole).
TAGS_LABELS = ('Time', 'Peak')



class SmallTracePanel(unittest.TestCase):
    def test_an_x_start_typed_on_the_panel_is_the_trace_offset(self):
        meter = Meter(bench=True)
        try:
            control = bench.Bench(meter.bench_port)
            panel = Panel(meter, control, FONTS_DATA)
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
                seen = None   # the title areas while an entry was open
                tags_seen = False
                while float(inst.query('SENS1:TRAC:OFFS:TIME?')) == 0.0:
                    self.assertLess(time.time(), deadline, 'the typed start never arrived')
                    inst.write('DISP:WIND1:FORM TRAC')
                    control.key('local')
                    time.sleep(1)
                    for i, k in enumerate(TRACE_CONTROL):
                        control.key(k)
                        time.sleep(1)
                        # The first Format opens the marker-tags panel beside the trace.
                        for _ in range(4 if i == 0 and not tags_seen else 0):
                            shown_page = panel.text(panel.picture(), Panel.PAGE)
                            if all(label in shown_page for label in TAGS_LABELS):
                                tags_seen = True
                                break
                            time.sleep(0.5)
                    time.sleep(wait)
                    for k in ENTER_X_START:
                        if k == 'soft4':   # the entry is open: its pop-up, looked for a few times
                            for _ in range(6):
                                bmp = panel.picture()
                                shown = (panel.text(bmp, SMALL_TITLE), panel.text(bmp, POPUP_TITLE))
                                if TITLE in shown[0]:
                                    break
                                time.sleep(0.5)
                            if seen is None or TITLE in shown[0]:
                                seen = shown
                        control.key(k)
                        time.sleep(0.5)
                    time.sleep(wait)
                    wait = min(wait * 2, 8)
                self.assertTrue(tags_seen, 'the marker-tags panel after the first Format')
                self.assertIsNotNone(seen)
                self.assertIn(TITLE, seen[0], 'the small edit pop-up over the panel')
                self.assertNotIn(TITLE, seen[1], 'no ordinary pop-up')
                self.assertAlmostEqual(5e-6, float(inst.query('SENS1:TRAC:OFFS:TIME?')), delta=1e-12)
                self.assertEqual('+0,"No error"', inst.query('SYST:ERR?'))
            finally:
                session.close()
                control.close()
            self.assertNotIn('Assertion failed', meter.output())
        finally:
            self.assertEqual(0, meter.stop())


if __name__ == '__main__':
    main('FONTS_DATA')
