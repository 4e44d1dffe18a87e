#!/usr/bin/python3
"""The path checks of channel A's peak and CW paths through the running meter, with pyvisa over
the raw socket and the bench control: each answers 0 on the bench's hardware and 1 with that path
broken, and the channel measures again afterwards in the initiation mode it had.

usage: test_selftest_paths_checks.py PATH_TO_TESSALINE
"""
import os
import sys
import time
import unittest

import test_scpi_lan
from test_scpi_lan import Meter, free_port

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools'))
import bench  # noqa: E402  (the bench control's client)

# A path check zeroes the channel and waits on it: minutes at most.
CHECK_TIMEOUT_MS = 240000


class PathChecks(unittest.TestCase):
    """One meter with a W-series sensor on channel A, well below its range, and none on B."""

    @classmethod
    def setUpClass(cls):
        import pyvisa
        cls.bench_port = free_port()
        cls.meter = Meter(args=('--bench-port', str(cls.bench_port), '--bench-set', 'sensor.a=w-series',
                                '--bench-set', 'input.a=cw', '--bench-set', 'input.a.power=-60',
                                '--bench-set', 'sensor.b=none'))
        cls.bench = bench.Bench(cls.bench_port)
        cls.rm = pyvisa.ResourceManager('@py')
        cls.inst = cls.rm.open_resource(f'TCPIP::127.0.0.1::{cls.meter.raw}::SOCKET',
                                        read_termination='\n', write_termination='\n',
                                        timeout=CHECK_TIMEOUT_MS)
        cls.wait_for_reading()

    @classmethod
    def wait_for_reading(cls, seconds=90):
        """Until channel A gives a reading (its sensor detected and set up)."""
        deadline = time.time() + seconds
        while time.time() < deadline:
            try:
                if abs(float(cls.inst.query('FETC?'))) < 1e30:
                    return
            except Exception:   # an error mark, or no reading yet
                pass
            cls.inst.query('*CLS;*ESR?')
            time.sleep(0.5)
        raise RuntimeError('channel A gives no reading')

    @classmethod
    def tearDownClass(cls):
        cls.inst.close()
        cls.rm.close()
        cls.bench.close()
        assert cls.meter.stop() == 0

    def tearDown(self):
        self.bench.clear_faults()

    def check(self, query):
        answer = self.inst.query(query)
        # Given back: the channel continuous as it was and measuring again.
        self.assertEqual('1', self.inst.query('INIT1:CONT?'))
        self.wait_for_reading(30)
        return answer

    def test_1_peak_path(self):
        self.inst.write('INIT1:CONT ON')
        self.assertEqual('+0', self.check('DIAG:BIST:PEAK1:PCH?'))
        self.assertEqual('ok', self.bench.answer('fault path-a peak'))
        self.assertEqual('+1', self.check('DIAG:BIST:PEAK1:PCH?'))

    def test_2_cw_path(self):
        self.inst.write('INIT1:CONT ON')
        self.assertEqual('+0', self.check('DIAG:BIST:CW1:PCH?'))
        self.assertEqual('ok', self.bench.answer('fault path-a cw'))
        self.assertEqual('+1', self.check('DIAG:BIST:CW1:PCH?'))

    def test_3_suffixes(self):
        self.inst.query('*CLS;*ESR?')
        self.inst.write('DIAG:BIST:PEAK3:PCH?')
        err = self.inst.query('SYST:ERR?')
        self.assertTrue(err.startswith('-114,'), err)


if __name__ == '__main__':
    test_scpi_lan.EXE = sys.argv.pop(1)
    unittest.main()
