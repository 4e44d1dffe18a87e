#!/usr/bin/python3
"""The STATus registers of the running meter, reached with pyvisa over the raw socket.

usage: test_status.py PATH_TO_TESSALINE
"""
import time
import unittest

from meter import MeterSession, main


# Power-up enable, PTR and NTR of each register that has accessors.
DEFAULTS = {
    'STAT:OPER': (0, 32767, 0),
    'STAT:OPER:CAL': (32767, 32767, 0),
    'STAT:OPER:MEAS': (32767, 32767, 0),
    'STAT:OPER:TRIG': (32767, 32767, 0),
    'STAT:OPER:SENS': (32767, 32767, 0),
    'STAT:OPER:LLF': (32767, 32767, 0),
    'STAT:OPER:ULF': (32767, 32767, 0),
    'STAT:QUES': (0, 32767, 0),
    'STAT:QUES:CAL': (32767, 32767, 0),
    'STAT:QUES:POW': (32767, 32767, 0),
    'STAT:QUES:POW:CHA': (32767, 32767, 0),
    'STAT:DEV': (0, 32767, 0),
}


class Status(MeterSession):
    def test_1_power_up_defaults_then_preset(self):
        for node, (enable, ptr, ntr) in DEFAULTS.items():
            with self.subTest(node=node):
                self.assertEqual(f'+{enable}', self.q(node + ':ENAB?'))
                self.assertEqual(f'+{ptr}', self.q(node + ':PTR?'))
                self.assertEqual(f'+{ntr}', self.q(node + ':NTR?'))
        self.inst.write('STAT:OPER:ENAB 5;:STAT:OPER:MEAS:ENAB 3;:STAT:QUES:POW:CHA:ENAB 7')
        self.inst.write('STAT:PRES')
        self.assertEqual('+0', self.q('STAT:OPER:ENAB?'))
        self.assertEqual('+32767', self.q('STAT:OPER:MEAS:ENAB?'))
        self.assertEqual('+7', self.q('STAT:QUES:POW:CHA:ENAB?'))   # left alone
        self.assertEqual([], self.errors())

    def test_2_bit_fifteen_is_dropped_and_bad_values_change_nothing(self):
        self.inst.write('STAT:QUES:ENAB 65535')
        self.assertEqual('+32767', self.q('STAT:QUES:ENAB?'))
        self.inst.write('STATus:OPERation:CALibrating:SUMMary:NTRansition 32769')
        self.assertEqual('+1', self.q('STAT:OPER:CAL:NTR?'))
        self.assertEqual([], self.errors())
        for bad in ('65536', '-1'):
            with self.subTest(value=bad):
                self.inst.write('STAT:QUES:ENAB ' + bad)
                errors = self.errors()
                self.assertEqual(1, len(errors), errors)
                self.assertTrue(errors[0].startswith('-222,'), errors)
                self.assertEqual('+32767', self.q('STAT:QUES:ENAB?'))
        self.inst.write('STAT:PRES')

    def test_3_debug_happening_and_enable_all(self):
        # The keyword's short form is HAP (HAPpenning); the long form works as well.
        # The parser may add the offending context to the text.
        for header in ('STAT:DEB:HAP', 'STATus:DEBug:HAPpenning'):
            self.inst.write(header + ' 114')
            errors = self.errors()
            self.assertEqual(1, len(errors), errors)
            self.assertRegex(errors[0], r'^-221,"Settings conflict(;[^"]*)?"$')
        # The bench's sensor is detected in its own time and reports operation events on the way:
        # the events are cleared once channel A has it and its reports have come.
        deadline = time.time() + 60
        while not int(self.q('STAT:DEV:COND?')) & 2 and time.time() < deadline:
            time.sleep(0.5)
        time.sleep(2)
        self.inst.write('*CLS')
        self.inst.write('STAT:DEB:ENBALL')
        self.assertEqual('+32767', self.q('STAT:DEV:ENAB?'))
        self.assertEqual('+32767', self.q('STAT:OPER:ENAB?'))
        self.inst.write('STAT:PRES')
        self.assertEqual('+0', self.q('STAT:DEV:ENAB?'))
        self.assertEqual('+0', self.q('STAT:OPER:EVEN?'))
        self.assertEqual('+0', self.q('STAT:QUES?'))
        # A condition register is live: only the channels' sensor bits (1 to 6: connected, the
        # sensor's state, rear connector) may be set; a bench sensor is detected in its own time.
        self.assertEqual(0, int(self.q('STAT:DEV:COND?')) & ~0x7E)
        self.assertEqual([], self.errors())


if __name__ == '__main__':
    main()
