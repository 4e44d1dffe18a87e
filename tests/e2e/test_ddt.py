#!/usr/bin/python3
"""The device-trigger definition (*DDT) of the running meter, with pyvisa over the raw socket.

usage: test_ddt.py PATH_TO_TESSALINE
"""
import unittest

from meter import MeterSession, main


class Ddt(MeterSession):
    def refused(self, command):
        self.inst.write(command)
        errors = self.errors()
        self.assertEqual(1, len(errors), (command, errors))
        self.assertTrue(errors[0].startswith('-224,'), (command, errors))

    def test_1_power_up_definition(self):
        self.assertEqual('*TRG', self.q('*DDT?'))
        self.assertEqual([], self.errors())

    def test_2_definition_then_refusals_keep_it(self):
        self.inst.write('*DDT "TRIG;FETC2?"')
        self.assertEqual([], self.errors())
        self.assertEqual('TRIGger;FETCh2?', self.q('*DDT?'))
        too_long = 'TRIG;' + ' ' * 71 + 'FETC?'            # 81 characters
        for command in ('*DDT "FETC?;FETC2?"', '*DDT "FETCH2?"', '*DDT "TRIG3"', '*DDT "*CLS"',
                        '*DDT "TRIG ;FETC?"', f'*DDT "{too_long}"', '*DDT 5'):
            with self.subTest(command=command):
                self.refused(command)
                self.assertEqual('TRIGger;FETCh2?', self.q('*DDT?'))

    def test_3_blank_after_separator_and_block(self):
        self.inst.write('*DDT "TRIG; FETC?"')
        self.assertEqual([], self.errors())
        self.assertEqual('TRIGger;FETCh?', self.q('*DDT?'))
        self.inst.write('*DDT #212TRIG2;FETC3?')
        self.assertEqual([], self.errors())
        self.assertEqual('TRIGger2;FETCh3?', self.q('*DDT?'))
        exactly80 = 'TRIG;' + ' ' * 70 + 'FETC?'
        self.inst.write(f'*DDT "{exactly80}"')
        self.assertEqual([], self.errors())
        self.assertEqual('TRIGger;FETCh?', self.q('*DDT?'))

    def test_4_without_parameter(self):
        self.inst.write('*DDT "*TRG"')
        self.refused('*DDT')
        self.assertEqual('*TRG', self.q('*DDT?'))


if __name__ == '__main__':
    main()
