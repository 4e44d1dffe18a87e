#!/usr/bin/python3
"""Sensor connection on the running meter: the default bench's sensors are detected, channel A's
W-series EEPROM is read and both channels get their sensor mode; unplugging and plugging through
the bench control are seen in the log. Channel B's Pellin sensor reads the bench's CW power in
average mode (pyvisa over the raw socket), and a Quiggle sensor plugged through the bench control
connects. With duty-cycle correction on, a W-series sensor plugged again keeps it on and warns.
Unplugging the sensor of the upper window while the meter is remote turns the window's reading on
the LCD into its no-sensor message.

usage: test_sensor_connection.py PATH_TO_TESSALINE FONTS_DATA_CPP

One meter serves the suite (a fresh data directory, free loopback ports); it is stopped with
SIGTERM at the end.
"""
import os
import time

import unittest

from meter import BenchMeter, Meter, Raw, Session, bench, errors_of, lcd_text, main

FONTS_DATA = None
UPPER_WINDOW = (0, 15, 237, 120)    # the upper measurement window on the LCD


def upper_window(meter, control, font):
    """The texts in `font` of the upper window on the LCD now (reading the glyphs is slow: one
    font per look)."""
    control.command('lcd window.bmp')
    with open(os.path.join(meter.data, 'window.bmp'), 'rb') as f:
        picture = f.read()
    return [t for _, _, t in lcd_text.texts(picture, font, UPPER_WINDOW)]


class SensorConnection(BenchMeter):
    def wait_for(self, text, after=0, timeout=120):
        """Position of `text` in the log at or after `after`, waiting for it."""
        return self.meter.find(text, after, timeout)

    def test_the_default_bench_connects_both_channels(self):
        detected = self.wait_for('Channel A: EEPROM sensor detected at the front connector')
        read = self.wait_for('Channel A: sensor EEPROM read, result ', detected)
        self.wait_for('Channel A: EEPROM sensor "', read)
        self.wait_for('Channel A: sensor mode 0 requested', read)
        # Channel B: the default bench's Pellin sensor, which comes up in the last Pellin mode (peak
        # by default).
        detected = self.wait_for('Channel B: EEPROM sensor detected at the front connector')
        read = self.wait_for('Channel B: sensor EEPROM read, result ', detected)
        self.wait_for('Channel B: EEPROM sensor "S6021A" set up, type 7, table format 4', read)
        self.wait_for('Channel B: sensor mode 1 requested', read)
        # The bench's sensors were on their connectors at power-up: each channel connects its
        # sensor once, with nothing to tear down first.
        log = self.meter.output()
        for ch, mode in (('A', 0), ('B', 1)):
            start_up = log[:log.find('Channel %s: sensor mode %d requested' % (ch, mode))]
            self.assertEqual(1, start_up.count('Channel %s: EEPROM sensor detected' % ch), start_up[-3000:])
            self.assertNotIn('Channel %s: sensor disconnected' % ch, start_up)

    def test_unplug_and_plug_at_the_rear_through_the_bench_control(self):
        self.wait_for('Channel A: sensor mode 0 requested')
        control = bench.Bench(self.port)
        self.addCleanup(control.close)
        start = len(self.meter.output())
        scpi = Raw(self.meter.raw)
        self.addCleanup(scpi.close)
        self.addCleanup(scpi.query, '*CLS;*OPC?')
        self.addCleanup(scpi.send, 'SENS1:CORR:DCYC:STAT OFF\n')
        scpi.send('SENS1:CORR:DCYC:STAT ON\n')
        errors_of(scpi.query)   # switched on with this sensor: the same warning
        control.unplug('A')
        gone = self.wait_for('Channel A: sensor disconnected', start)
        control.plug('A', 'w-series', serial='E2E0000002', rear=True)
        detected = self.wait_for('Channel A: EEPROM sensor detected at the rear connector', gone)
        self.wait_for('Channel A: sensor mode 0 requested', detected)
        # Duty-cycle correction stays on for this family, with its warning.
        self.assertEqual('1', scpi.query('SENS1:CORR:DCYC:STAT?'))
        errors = errors_of(scpi.query)
        self.assertTrue(any('ChA Dty Cyc may impair accuracy with WCP sensor' in e for e in errors), errors)

    def test_the_pellin_channel_changes_to_average_mode_and_back(self):
        self.wait_for('Channel B: sensor mode 1 requested')
        scpi = Raw(self.meter.raw)
        self.addCleanup(scpi.close)
        self.assertEqual('NORM', scpi.query('SENS2:DET:FUNC?'))
        # Each change waits for channel B's task to take it: a task gone would not answer.
        scpi.send('SENS2:DET:FUNC AVER\n')
        self.assertEqual('AVER', scpi.query('SENS2:DET:FUNC?'))
        scpi.send('SENS2:DET:FUNC NORM\n')
        self.assertEqual('NORM', scpi.query('SENS2:DET:FUNC?'))
        self.assertEqual('+0,"No error"', scpi.query('SYST:ERR?'))
        self.assertNotIn('Assertion failed', self.meter.output())

    # The sensor temperature task brings the Pellin's CW tables to the bench's 25 degC seconds
    # after the connection (the CW set-up skips the update while the chopper runs); until then a
    # reading may be up to 0.1 dB off, and the fetches below wait for the averaging past it.
    TOLERANCE = 0.05

    def fetch_b(self, inst, expected, timeout=60):
        """FETC2? until it reads within TOLERANCE of `expected` (the averaging settles after a
        change of the input or the range); the last reading."""
        deadline = time.time() + timeout
        value = None
        while time.time() < deadline:
            try:
                value = float(inst.query('FETC2?'))
                if abs(value - expected) < self.TOLERANCE:
                    return value
            except Exception:   # pyvisa's time-out, or an error mark while B has no reading
                inst.query('*CLS;*ESR?')
            time.sleep(0.5)
        return value

    def test_the_pellin_channel_reads_cw_power_in_average_mode(self):
        self.wait_for('Channel B: sensor mode 1 requested')
        control = bench.Bench(self.port)
        self.addCleanup(control.close)
        session = Session(self.meter.raw, timeout=20000)
        self.addCleanup(session.close)
        inst = session.inst
        # Back to the default bench's pulses and to peak mode at the end.
        self.addCleanup(control.pulse, 'B', 1e-3, 100e-6)
        self.addCleanup(control.power, 'B', 0)
        self.addCleanup(inst.write, 'SENS2:DET:FUNC NORM')
        inst.write('SENS2:DET:FUNC AVER')
        self.assertEqual('AVER', inst.query('SENS2:DET:FUNC?'))
        # The default pulses (0 dBm tops, 10 % of the time) average -10 dBm.
        self.assertAlmostEqual(-10.0, self.fetch_b(inst, -10.0), delta=self.TOLERANCE)
        control.cw('B')
        # Both ranges: below and above the sensor's switch point (-14 dBm).
        for dbm in (-30.0, -20.0, -5.0, 10.0):
            with self.subTest(dbm=dbm):
                control.power('B', dbm)
                self.assertAlmostEqual(dbm, self.fetch_b(inst, dbm), delta=self.TOLERANCE)
        self.assertEqual('+0,"No error"', inst.query('SYST:ERR?'))

    def test_the_quiggle_sensor_plugged_through_the_bench_control_connects(self):
        self.wait_for('Channel B: sensor mode 1 requested')
        control = bench.Bench(self.port)
        self.addCleanup(control.close)
        start = len(self.meter.output())
        control.plug('B', 'quiggle')
        self.assertEqual('quiggle/SIMQ000001', control.status()['sensor.b.front'])
        detected = self.wait_for('Channel B: EEPROM sensor detected at the front connector', start)
        read = self.wait_for('Channel B: sensor EEPROM read, result ', detected)
        self.wait_for('Channel B: EEPROM sensor "SQ0201A" set up, type 8, table format 5', read)
        # A Quiggle sensor always comes up in peak mode.
        self.wait_for('Channel B: sensor mode 1 requested', read)
        self.assertNotIn('Assertion failed', self.meter.output())
        # The default bench's Pellin sensor back.
        start = len(self.meter.output())
        control.plug('B', 'pellin')
        set_up = self.wait_for('Channel B: EEPROM sensor "S6021A" set up', start)
        self.wait_for('Channel B: sensor mode 1 requested', set_up)

    def upper_window(self, control, font):
        return upper_window(self.meter, control, font)

    def test_an_unplugged_sensor_takes_its_reading_off_the_lcd_in_remote(self):
        self.wait_for('Channel A: sensor mode 0 requested')
        digits = lcd_text.load_font(FONTS_DATA, 'MorvaneCond48Digits')   # the reading
        message = lcd_text.load_font(FONTS_DATA, 'Brenlow12Bold')        # the error view's text
        control = bench.Bench(self.port)
        self.addCleanup(control.close)
        family, serial = control.status()['sensor.a.front'].split('/')
        scpi = Raw(self.meter.raw)
        self.addCleanup(scpi.close)
        control.power('A', -20)
        self.addCleanup(control.power, 'A', 0)
        # The query makes the meter remote; the window shows the reading.
        self.assertLess(abs(float(scpi.query('FETC1?')) + 20), 1)
        deadline = time.time() + 60
        while True:
            readings = self.upper_window(control, digits)
            if any(v.startswith('-20') for v in readings):
                break
            self.assertLess(time.time(), deadline, 'no reading on the LCD: %r' % readings)
            time.sleep(0.5)

        def plug_back():
            start = len(self.meter.output())
            control.plug('A', family, serial=serial)
            self.wait_for('Channel A: sensor mode 0 requested', start)
        start = len(self.meter.output())
        control.unplug('A')
        self.addCleanup(plug_back)
        self.wait_for('Channel A: sensor disconnected', start)
        deadline = time.time() + 10
        while 'No Sensor ChA' not in ' '.join(self.upper_window(control, message)):
            self.assertLess(time.time(), deadline, 'no message on the LCD')
            time.sleep(0.5)
        self.assertEqual([], self.upper_window(control, digits), 'a reading next to the message')

class NoSensorAtPowerUp(unittest.TestCase):
    """A meter that powers up with no sensor on channel A."""

    def test_the_upper_window_shows_the_no_sensor_message_after_start_up(self):
        meter = Meter(bench=True, args=('--bench-set', 'sensor.a=none'))
        try:
            control = bench.Bench(meter.bench_port)
            self.addCleanup(control.close)
            message = lcd_text.load_font(FONTS_DATA, 'Brenlow12Bold')
            deadline = time.time() + 30
            texts = []
            while 'No Sensor ChA' not in ' '.join(texts):
                self.assertLess(time.time(), deadline, 'no message on the LCD: %r' % texts)
                time.sleep(0.5)
                texts = upper_window(meter, control, message)
        finally:
            assert meter.stop() == 0


if __name__ == '__main__':
    main('FONTS_DATA')
