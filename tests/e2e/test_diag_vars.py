#!/usr/bin/python3
"""The diagnostic variables and the channel dumps of the running meter (pyvisa over the raw socket,
and telnet):
SETVar set and query for the nineteen variables on a W-series and a Pellin channel and on a
channel without a sensor, the settings and state dumps of two connections at once, the sensor
name, and the diagnostic switches and delays that are plain settings.

usage: test_diag_vars.py PATH_TO_TESSALINE

One meter serves the suite (fresh data directory, free loopback ports, the default bench: a
W-series sensor on channel A, a Pellin sensor on channel B).
"""
import re
import threading
import time
import unittest

from meter import TelnetPeer, bench, main
from test_diag_debug import VisaMeter


class DiagVars(VisaMeter):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        deadline = time.time() + 120
        while 'Channel B: EEPROM sensor "S6021A" set up' not in cls.meter.output() or \
                'Channel A: EEPROM sensor "' not in cls.meter.output():
            assert time.time() < deadline, 'the sensors were not set up'
            time.sleep(0.2)

    def answer(self, query):
        """(value or None, errors) of a query."""
        line = self.raw.query(query + ';:SYST:ERR?')
        # Both answers on one line, or the error queue's alone when the query failed.
        if re.match(r'^[-+]\d+,"', line):
            return None, [line] + self.errors()
        value, error = line.split(';', 1)
        return float(value), ([] if error.startswith('+0,') else [error]) + self.errors()

    def write(self, command):
        self.raw.send(command)
        return self.errors()

    def lines(self, query, count):
        self.raw.send(query)
        return [self.raw.line() for _ in range(count)]

    def test_1_set_and_query_table(self):
        # (channel, variable, value written, value read back): fields no task rewrites meanwhile.
        cases = [(1, 2, -1, 4294967295.0), (1, 2, 65536.9, 65536.0), (1, 5, 1234, 1234.0), (2, 5, -7.9, -7.0),
                 (1, 7, -123.7, -123.0), (2, 8, 4567, 4567.0), (1, 13, 1, 512.0), (2, 13, -3, -1536.0),
                 (1, 16, 25.5, 25.5), (2, 17, 2500.5, 2500.5), (1, 18, 7, 7.0)]
        saved = {}
        for n, v in {(c, v) for c, v, _, _ in cases}:
            saved[(n, v)] = self.answer('DIAG%d:SETV? %d' % (n, v))[0]
        self.addCleanup(lambda: [self.write('DIAG%d:SETV %d,%r' % (n, v, x)) for (n, v), x in saved.items()])
        for n, var, value, back in cases:
            with self.subTest(channel=n, variable=var, value=value):
                self.assertEqual([], self.write('DIAG%d:SETV %d,%r' % (n, var, value)))
                value, errors = self.answer('DIAG%d:SETV? %d' % (n, var))
                self.assertEqual([], errors)
                # NR3 answers carry nine significant digits.
                self.assertAlmostEqual(back, value, delta=abs(back) * 1e-8)

    def test_2_refusals(self):
        for command, code in (('DIAG:SETV 3,1', '-224'), ('DIAG:SETV 4,1', '-224'), ('DIAG:SETV 9,1', '-224'),
                              ('DIAG2:SETV 10,1', '-224'), ('DIAG2:SETV 11,1', '-224'), ('DIAG2:SETV 12,1', '-224'),
                              ('DIAG:SETV 19,1', '-224'), ('DIAG:SETV -1,1', '-224'), ('DIAG3:SETV 0,1', '-114')):
            with self.subTest(command=command):
                errors = self.write(command)
                self.assertEqual(1, len(errors), errors)
                self.assertTrue(errors[0].startswith(code + ','), errors)
        for query, code in (('DIAG:SETV? 19', '-224'), ('DIAG:SETV? -1', '-224'),
                            ('DIAG:SETV? 9', '-241'), ('DIAG:SETV? 3', '-241')):
            with self.subTest(query=query):
                value, errors = self.answer(query)
                self.assertIsNone(value)
                self.assertTrue(errors and errors[0].startswith(code + ','), errors)

    def test_3_pellin_dac_offset_words(self):
        # The Pellin record's two words are its stored DAC offsets, restored at connection.
        for var, want in ((3, 513.0), (4, 474.0)):
            with self.subTest(variable=var):
                self.assertEqual((want, []), self.answer('DIAG2:SETV? %d' % var))

    def test_3_pellin_zeros_and_range(self):
        # The Pellin channel's four peak-path zeros are 1.31 fractions.
        for var in (9, 10, 11, 12):
            with self.subTest(variable=var):
                value, errors = self.answer('DIAG2:SETV? %d' % var)
                self.assertEqual([], errors)
                self.assertTrue(-1.0 < value < 1.0, value)
        # Setting the range answers no error and is read back as 0 (lower) or 1 (upper).
        self.assertEqual([], self.write('DIAG2:SETV 6,0'))
        value, errors = self.answer('DIAG2:SETV? 6')
        self.assertEqual([], errors)
        self.assertIn(value, (0.0, 1.0))

    def test_4_without_a_sensor(self):
        control = bench.Bench(self.port)
        self.addCleanup(control.close)
        start = len(self.meter.output())
        control.unplug('B')
        deadline = time.time() + 60
        while 'Channel B: sensor disconnected' not in self.meter.output()[start:]:
            self.assertLess(time.time(), deadline)
            time.sleep(0.1)
        self.addCleanup(self.wait_plugged, len(self.meter.output()))
        self.addCleanup(control.plug, 'B', 'pellin')
        deadline = time.time() + 30
        while self.answer('DIAG2:SETV? 7')[0] is not None:
            self.assertLess(time.time(), deadline, 'the sensor variables still answer')
            time.sleep(0.2)
        for var in (2, 6, 7, 8, 13, 14, 15, 16):
            with self.subTest(variable=var):
                value, errors = self.answer('DIAG2:SETV? %d' % var)
                self.assertIsNone(value)
                self.assertTrue(errors and errors[0].startswith('-241,'), errors)
                errors = self.write('DIAG2:SETV %d,1' % var)
                self.assertTrue(errors and errors[0].startswith('-241,'), errors)
        # The board gain constant and the instrument-state variables need no sensor.
        for var in (1, 5, 17, 18):
            with self.subTest(variable=var):
                self.assertEqual([], self.answer('DIAG2:SETV? %d' % var)[1])
        state = self.lines('DIAG2:STAT?', 7)
        self.assertEqual('SENSOR:             No Sensor', state[5])
        self.assertEqual('SENSOR POSITION:    N/A', state[6])
        self.assertEqual('No sensor (front or rear)', self.q('DIAG2:DET:SENS?'))

    def wait_plugged(self, start):
        deadline = time.time() + 120
        while 'Channel B: EEPROM sensor "S6021A" set up' not in self.meter.output()[start:]:
            self.assertLess(time.time(), deadline)
            time.sleep(0.2)

    def test_5_dumps(self):
        settings = self.lines('DIAG:SETT?', 11)
        self.assertEqual(' ' * 18 + 'CHANNEL 0 ***...', settings[0])
        self.assertEqual(' ' * 18 + 'cal_factor        = 1.000', settings[1])
        self.assertEqual(' ' * 18 + 'conf_frequency    = 5.000000e+07', settings[4])
        self.assertEqual(' ' * 18 + 'window resolution = 3', settings[9])
        self.assertEqual('', settings[10])
        self.assertEqual(' ' * 18 + 'CHANNEL 1 ***...', self.lines('DIAG2:SETT?', 11)[0])
        state = self.lines('DIAG:STAT?', 7)
        self.assertEqual(['CHANNEL 1 ***...', 'WAITING:            NO', 'SENSOR:             Vesk',
                          'SENSOR POSITION:    FRONT'], [state[0], state[2], state[5], state[6]])
        self.assertTrue(state[1].startswith('MODE:               '))
        self.assertEqual('CHANNEL 2 ***...', self.lines('DIAG2:STAT?', 7)[0])
        self.assertEqual('Vesk sensor on front connector', self.q('DIAG:DET:SENS?'))
        self.assertEqual('Pellin sensor on front connector', self.q('DIAG2:DET:SENS?'))
        self.assertEqual([], self.errors())

    def test_7_diagnostic_switches_and_delays(self):
        # (setting command, its query, the answer before, the value set, the answer after): each
        # is put back as it was at the end.
        cases = [('DIAG:BIST:POST', '1', '0', '0'), ('DIAG:CAL:CHEC', '1', 'OFF', '0'),
                 ('DIAG:CORR:TABL:ZTC:STATE', '1', '0', '0'), ('DIAG:DET:DEF', 'NONE', 'QUIG', 'QUIG'),
                 ('DIAG:DET:EEPR:RDI', '1', 'ON', '1'), ('DIAG:DISP:BMP:COL', '0', '1', '1'),
                 ('DIAG:DSP:ALOAD:STAT', '1', '0', '0'), ('DIAG:OVER', '1', '0', '0'),
                 ('DIAG2:TRIG:QUALCOUNT:STAT', '1', '0', '0'), ('DIAG:ZERO:CHEC', '1', 'OFF', '0'),
                 ('DIAG:ZERO:DEL:MRC', '+1000000', '250', '+250'), ('DIAG:ZERO:DEL:SRC', '+1000000', '7', '+7'),
                 ('DIAG:ZERO:DRIF:CHEC', '1', '0', '0')]
        for header, before, value, after in cases:
            with self.subTest(header=header):
                self.assertEqual(before, self.q(header + '?'))
                self.addCleanup(self.write, '%s %s' % (header, before))
                self.assertEqual([], self.write('%s %s' % (header, value)))
                self.assertEqual(after, self.q(header + '?'))
        # Channel B's qualification switch is its own.
        self.assertEqual('1', self.q('DIAG:TRIG:QUALCOUNT:STAT?'))
        # A negative delay is clipped to none; a family outside the four is refused.
        self.addCleanup(self.write, 'DIAG:ZERO:DEL:SRC 1000000')
        self.assertTrue(self.write('DIAG:ZERO:DEL:SRC -5')[0].startswith('-222,'))
        self.assertEqual('+0', self.q('DIAG:ZERO:DEL:SRC?'))
        self.assertTrue(self.write('DIAG:DET:DEF DORV')[0].startswith('-2'))
        self.assertEqual('QUIG', self.q('DIAG:DET:DEF?'))
        # The zero's stop switch is a setting without a query.
        self.assertEqual([], self.write('DIAG:ZERO:STOPADC 1'))
        self.addCleanup(self.write, 'DIAG:ZERO:STOPADC 0')

    def test_8_diagnostic_trigger_source(self):
        # The command sets the source through the checks of TRIGger:SOURce; the query answers the
        # source in force, also after a refusal.
        self.addCleanup(self.write, 'TRIG:SOUR IMM;:TRIG2:SOUR IMM')
        self.assertEqual('IMM', self.q('DIAG:TRGSRC?'))
        self.assertEqual([], self.write('DIAG:TRGSRC BUS'))
        self.assertEqual(('BUS', 'BUS'), (self.q('DIAG:TRGSRC?'), self.q('TRIG:SOUR?')))
        self.assertEqual([], self.write('DIAG2:TRGSRC HOLD'))
        self.assertEqual(('HOLD', 'HOLD'), (self.q('DIAG2:TRGSRC?'), self.q('TRIG2:SOUR?')))
        # Channel A measures CW: an internal trigger is a settings conflict.
        errors = self.write('DIAG:TRGSRC INT1')
        self.assertTrue(errors and errors[0].startswith('-221,'), errors)
        self.assertEqual(('BUS', 'BUS'), (self.q('DIAG:TRGSRC?'), self.q('TRIG:SOUR?')))
        errors = self.write('DIAG:TRGSRC FOO')
        self.assertTrue(errors and errors[0].startswith('-224,'), errors)

    def test_6_two_connections_dump_at_once(self):
        other = TelnetPeer(self.meter.telnet)
        self.addCleanup(other.close)
        other.read_until(b'SCPI> ')
        failures = []

        def telnet_side():
            try:
                for i in range(40):
                    query = 'DIAG2:SETT?' if i % 2 else 'DIAG2:STAT?'
                    other.send(query + '\r\n')
                    text = other.read_until(b'SCPI> ').decode()
                    want = 'CHANNEL 1 ***...' if i % 2 else 'CHANNEL 2 ***...\r\nMODE:'
                    if want not in text or 'CHANNEL 0' in text or 'Vesk' in text:
                        failures.append(text)
            except Exception as e:   # reported below
                failures.append(repr(e))

        t = threading.Thread(target=telnet_side)
        t.start()
        for i in range(40):
            if i % 2:
                text = self.lines('DIAG:SETT?', 11)
                if text[0] != ' ' * 18 + 'CHANNEL 0 ***...' or len(text[10]) != 0:
                    failures.append(text)
            else:
                text = self.lines('DIAG:STAT?', 7)
                if text[0] != 'CHANNEL 1 ***...' or text[5] != 'SENSOR:             Vesk':
                    failures.append(text)
        t.join(120)
        self.assertFalse(t.is_alive())
        self.assertEqual([], failures)


if __name__ == '__main__':
    main()
