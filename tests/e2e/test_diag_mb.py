#!/usr/bin/python3
"""The motherboard diagnostics of the running meter, with pyvisa over the raw socket: the clock
is set and read back as seven values, values out of range are refused and leave it alone, the
test ADC answers a supply rail, the board EEPROM round-trips and a channel suffix other than 1 or
2 is refused.

usage: test_diag_mb.py PATH_TO_TESSALINE
"""
import unittest

from meter import MeterSession, main


class MotherboardDiagnostics(MeterSession):
    def clock(self):
        return [int(v) for v in self.q('DIAG:HW:MB:RTC?').split(',')]

    def test_1_clock_round_trips_and_refuses_values_out_of_range(self):
        self.inst.write('DIAG:HW:MB:RTC 12,34,56,3,15,6,27')
        values = self.clock()
        self.assertEqual(7, len(values), values)
        self.assertEqual([12, 34, 3, 15, 6, 27], values[:2] + values[3:])
        self.assertTrue(56 <= values[2] <= 59, values)
        self.assertEqual([], self.errors())
        for command in ('DIAG:HW:MB:RTC 12,34,56,3,15,13,27', 'DIAG:HW:MB:RTC 24,0,0,1,1,1,0',
                        'DIAG:HW:MB:RTC 0,0,0,0,1,1,0'):
            with self.subTest(command=command):
                self.inst.write(command)
                errors = self.errors()
                self.assertEqual(1, len(errors), errors)
                after = self.clock()
                self.assertEqual([12, 34, 3, 15, 6, 27], after[:2] + after[3:])

    def test_2_test_adc_and_board_eeprom(self):
        volts = float(self.q('DIAG:HW:MB:ADC? PLS5'))
        self.assertTrue(4.5 < volts < 5.5, volts)
        self.inst.write('DIAG:HW:MB:ADC? BOGUS')
        self.assertTrue(self.errors()[0].startswith('-224,'))
        self.inst.write('DIAG2:HW:MB:EEPROM:WRITE 165,300')
        self.assertEqual('-91', self.q('DIAG2:HW:MB:EEPROM:READ? 300'))
        self.inst.write('DIAG2:HW:MB:EEPROM:WRITE 17,300')
        self.assertEqual('+17', self.q('DIAG2:HW:MB:EEPROM:READ? 300'))
        self.assertEqual([], self.errors())

    def test_3_other_suffixes_are_refused(self):
        self.inst.write('DIAG3:HW:MB:PEAK:INOFFDAC 100')
        errors = self.errors()
        self.assertEqual(1, len(errors), errors)
        self.inst.write('DIAG:HW:MB:CW:RNGCAL 1')
        self.inst.write('DIAG1:HW:MB:PEAK:INOFFDAC 100')
        self.assertEqual([], self.errors())


if __name__ == '__main__':
    main()
