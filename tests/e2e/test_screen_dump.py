#!/usr/bin/python3
"""The screen dump of the running meter: SYSTem:DISPlay:BMP? read with pyvisa over the raw socket
answers the whole 320 x 240 screen as one definite-length block holding an 8-bit BMP file.

usage: test_screen_dump.py PATH_TO_TESSALINE
"""
import struct
import sys
import time
import unittest

import test_scpi_lan
from test_scpi_lan import Meter

BMP_BYTES = 77878


class ScreenDump(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        import pyvisa
        cls.meter = Meter()
        cls.rm = pyvisa.ResourceManager('@py')
        cls.inst = cls.rm.open_resource(f'TCPIP::127.0.0.1::{cls.meter.raw}::SOCKET',
                                        read_termination='\n', write_termination='\n',
                                        timeout=20000)

    @classmethod
    def tearDownClass(cls):
        cls.inst.close()
        cls.rm.close()
        assert cls.meter.stop() == 0

    def dump(self):
        self.inst.write('SYST:DISP:BMP?')
        self.assertEqual(b'#', self.inst.read_bytes(1))
        digits = int(self.inst.read_bytes(1))
        count = int(self.inst.read_bytes(digits))
        data = self.inst.read_bytes(count)
        self.assertEqual(b'\n', self.inst.read_bytes(1))
        return count, data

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
    test_scpi_lan.EXE = sys.argv.pop(1)
    unittest.main()
