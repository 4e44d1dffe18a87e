#!/usr/bin/python3
"""The screen dump of the running meter: SYSTem:DISPlay:BMP? read with pyvisa over the raw socket
answers the whole 320 x 240 screen as one definite-length block holding an 8-bit BMP file.

usage: test_screen_dump.py PATH_TO_TESSALINE
"""
import struct
import time
import unittest

from meter import MeterSession, main


BMP_BYTES = 77878


class ScreenDump(MeterSession):
    timeout = 20000

    def dump(self):
        data = self.block('SYST:DISP:BMP?')
        return len(data), data

    def test_dump_is_the_whole_screen_as_a_bmp_file(self):
        started = time.time()
        count, data = self.dump()
        self.assertGreaterEqual(time.time() - started, 0.19)
        self.assertEqual(BMP_BYTES, count)
        self.assertEqual(BMP_BYTES, len(data))
        magic, size, _, offset, header, width, height, planes, bits, compression = struct.unpack(
            '<2sIIIIiiHHI', data[:34])
        self.assertEqual((b'BM', BMP_BYTES, 1078, 40, 320, 240, 1, 8, 0),
                         (magic, size, offset, header, width, height, planes, bits, compression))
        colours = struct.unpack('<I', data[46:50])[0]
        self.assertEqual(256, colours)
        self.assertGreater(len(set(data[1078:])), 1, 'the screen shows something')
        self.assertEqual('+0,"No error"', self.inst.query('SYST:ERR?'))

    def test_dumps_follow_each_other_on_one_connection(self):
        first = self.dump()
        second = self.dump()
        self.assertEqual(first[0], second[0])
        self.assertEqual(first[1][:1078], second[1][:1078])
        self.assertEqual('1', self.inst.query('*OPC?').strip().lstrip('+'))


if __name__ == '__main__':
    main()
