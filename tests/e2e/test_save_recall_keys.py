#!/usr/bin/python3
"""Saving and recalling a state from the front panel of the running meter: the bench presses the
keys, pyvisa over the raw socket changes the setting and reads the registers back.

usage: test_save_recall_keys.py PATH_TO_TESSALINE FONTS_DATA_CPP
"""
import time

from meter import MeterSession, Panel, main

# System, Save/Recall, the cursor from register 1 down to 3: each key with what the panel shows
# once it acted (Panel.keys).
TO_REGISTER_3 = (('system', 'Inputs'), ('soft4', 'Recall'), ('down', None), ('down', None))
FONTS_DATA = None


class SaveRecallKeys(MeterSession):
    meter_options = dict(bench=True)
    timeout = 20000

    def register_3(self):
        """Register 3's entry of the state catalogue: name, type, size (0 while free)."""
        listed = self.q('MEM:CAT:STAT?').split('"')[1::2]
        return next(e for e in listed if e.startswith('State3,'))

    def keys_until(self, keys, done, what):
        """Presses the keys until done() holds. The front panel acts on keys in its own time and
        ignores them while a start-up notice is up, and the SCPI query of done() makes the meter
        remote again, which locks the keys: so each round gives the panel a few seconds before
        asking, and a round that came too early is pressed again."""
        deadline = time.time() + 90
        wait = 2
        while time.time() < deadline:
            # A SCPI command has made the meter remote, which locks the keys: Local first.
            self.bench.key('local')
            time.sleep(1)
            for k in keys:
                self.bench.key(k)
                time.sleep(0.3)
            time.sleep(wait)
            if done():
                return
            wait = min(wait * 2, 8)
        self.fail(what)

    def keys(self, keys):
        """Local (the SCPI commands before made the meter remote, which locks the keys), then each
        key once the panel shows that the one before acted."""
        panel = Panel(self.meter, self.bench, FONTS_DATA)
        panel.sensors_set_up()
        panel.local()
        panel.keys(keys)

    def test_save_into_register_3_then_recall_it_from_the_keys(self):
        self.inst.write('UNIT1:POW W')
        self.assertEqual('W', self.q('UNIT1:POW?'))
        self.assertTrue(self.register_3().endswith(',0'), self.register_3())
        # Save, then Confirm on " OK to SAVE? ".
        self.keys(TO_REGISTER_3 + (('soft2', 'Cancel'), ('soft2', 'Inputs')))
        self.assertFalse(self.register_3().endswith(',0'), 'register 3 holds a state after Save and Confirm')
        self.inst.write('UNIT1:POW DBM')
        self.assertEqual('DBM', self.q('UNIT1:POW?'))
        # Recall, then Confirm on " OK to Recall? ".
        self.keys(TO_REGISTER_3 + (('soft3', 'Cancel'), ('soft2', '')))
        self.assertEqual('W', self.q('UNIT1:POW?'), 'the recall brings the saved unit back')
        self.assertFalse(self.register_3().endswith(',0'), 'the register keeps its state')
        self.assertEqual('+0,"No error"', self.q('SYST:ERR?'))
        self.assertNotIn('Assertion failed', self.meter.output())

    def test_values_on_the_panel_show_their_resolution_prefix_and_unit(self):
        # The frequency and the offset of channel A, set over SCPI, on the Channel Setup form and
        # on its Offsets form: five significant digits with the prefix, the offset (a power ratio
        # over SCPI: 10^1.05) in dB to three places, 10.500 dB (which the panel reader reads as ".500 dB").
        self.inst.write('SENS1:FREQ 2.5GHZ;:SENS1:CORR:GAIN2 11.2201845430196;:SENS1:CORR:GAIN2:STAT ON')
        self.assertEqual('+0,"No error"', self.q('SYST:ERR?'))
        self.inst.write('SYST:REM')
        panel = Panel(self.meter, self.bench, FONTS_DATA)
        panel.sensors_set_up()
        panel.local()
        panel.keys((('channel', 'Channel Setup'),))
        shown = panel.text(panel.wait('2.5000GHz', panel.PAGE), panel.PAGE)
        self.assertNotIn('2500000000', shown)
        panel.press('soft5', 'Setup')
        shown = panel.text(panel.wait('.500 dB', panel.PAGE), panel.PAGE)
        self.assertNotIn('.220 dB', shown)
        self.assertNotIn('Assertion failed', self.meter.output())


if __name__ == '__main__':
    main('FONTS_DATA')
