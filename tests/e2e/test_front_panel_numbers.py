#!/usr/bin/python3
"""Numbers of the running meter's front panel read in their units with their resolution, off the
bench's `lcd` picture after the bench's key presses: the trigger level set over SCPI, then the
automatic level that replaces it, on the Level key of the trigger settings; the display offset,
held as a ratio, on the measurement set-up form in dB, and typed there in dB.

usage: test_front_panel_numbers.py PATH_TO_TESSALINE FONTS_DATA_CPP
"""
import re
import time

import meter
from meter import Panel, main

FONTS_DATA = None
COLUMN = (240, 30, 320, 240)              # the soft keys below the column's title
RAW_DOUBLE = re.compile(r'\d\.\d{6}\b')   # the engine's plain "%f"
# The Level key: a level in dBm to one place (the reader misses some narrow glyphs, so the digits
# in front of the point are not pinned).
LEVEL = re.compile(r'L\w* ?\w*el -?[\d ]*\.\d dBm')
NO_ERROR = '+0,"No error"'


class FrontPanelNumbers(meter.MeterSession):
    """One meter with its bench for both cases, the bench's sensors on both channels."""

    meter_options = dict(bench=True)
    timeout = 20000

    def setUp(self):
        self.panel = Panel(self.meter, self.bench, FONTS_DATA)

    def tearDown(self):
        self.assertNotIn('Assertion failed', self.meter.output())

    def test_the_level_key_shows_dbm_to_one_place(self):
        inst, panel = self.inst, self.panel
        self.bench.plug('A', 'pellin')
        deadline = time.time() + 120
        while inst.query('SENS1:DET:FUNC?') != 'NORM':
            self.assertLess(time.time(), deadline, 'the Pellin sensor runs in peak mode')
            inst.write('SENS1:DET:FUNC NORM')
            inst.query('SYST:ERR?')
            time.sleep(1)

        def level_key(commands, shows):
            """The soft keys of the trigger settings once they show `shows` (a pattern), after the
            SCPI commands (which make the meter remote: Local first)."""
            for c in commands:
                inst.write(c)
            self.assertEqual(NO_ERROR, inst.query('SYST:ERR?'))
            panel.local()
            panel.press('trigger', again=True)      # Trigger, then Settings
            panel.press('soft2')
            text = ''
            for _ in range(50):
                text = panel.text(panel.picture(), COLUMN)
                if re.search(shows, text):
                    break
            self.assertRegex(text, shows)
            self.assertNotRegex(text, RAW_DOUBLE)
            return text

        level_key(('TRIG:SEQ1:SOUR INT1', 'TRIG:SEQ1:LEV:AUTO OFF', 'TRIG:SEQ1:LEV -15'), LEVEL)
        # The automatic level is shown in its place, in dBm to one place as well (the floor,
        # -270.0 dBm, while no level has been measured).
        level_key(('TRIG:SEQ1:LEV:AUTO ON',), LEVEL)
        self.assertEqual(NO_ERROR, inst.query('SYST:ERR?'))

    def test_the_display_offset_shows_and_takes_db(self):
        inst, panel = self.inst, self.panel
        inst.write('CALC1:GAIN 3')
        self.assertEqual(NO_ERROR, inst.query('SYST:ERR?'))
        panel.sensors_set_up()
        panel.local()
        panel.press('meas-setup', 'Meas Setup', again=True)

        def form_shows(pattern):
            """The form's text once it holds `pattern`."""
            text = ''
            for _ in range(50):
                text = panel.text(panel.picture(), Panel.PAGE)
                if re.search(pattern, text):
                    break
            self.assertRegex(text, pattern)
            return text

        # The offset field, after its check box: the 3 dB the LAN client set, not the ratio
        # (1.995) that holds it.
        form_shows(r'\b3\.000 dB')
        panel.keys((('down', None), ('right', None)))
        # A digit starts the entry; the dB key ends it. The value is read with the focus back on
        # the check box (the focused field is drawn inverted).
        panel.keys((('6', None), ('point', None), ('5', None), ('soft2', 'Meas Setup'),
                    ('left', None)))
        form_shows(r'\b6\.500 dB')
        # Cancel of a second entry leaves it.
        panel.keys((('right', None), ('9', None), ('soft1', 'Meas Setup'), ('left', None)))
        form_shows(r'\b6\.500 dB')
        self.assertEqual('+6.50000000E+000', inst.query('CALC1:GAIN?'))
        self.assertEqual(NO_ERROR, inst.query('SYST:ERR?'))

if __name__ == '__main__':
    main('FONTS_DATA')
