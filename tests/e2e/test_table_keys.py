#!/usr/bin/python3
"""A cal-factor table point edited from the front panel of the running meter: the bench presses
the keys, pyvisa over the raw socket sets the table up and reads it back, before and after a
restart of the meter on a copy of its data directory.

usage: test_table_keys.py PATH_TO_TESSALINE
"""
import os
import shutil
import sys
import tempfile
import threading
import time
import unittest

import test_scpi_lan
from test_bench_control import DrainedMeter
from test_scpi_lan import Meter, free_port

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, 'tools'))
import bench  # noqa: E402  (the bench control's client)

# System, Tables, Sensor Cal Tables (the first table highlighted), Edit Table, down past the
# name and reference fields to the first point, Change, 65, MHz.
EDIT_FIRST_POINT = ('system', 'soft3', 'soft2', 'soft2', 'down', 'down', 'soft2', '6', '5', 'soft3')


def open_session(port):
    import pyvisa
    rm = pyvisa.ResourceManager('@py')
    inst = rm.open_resource(f'TCPIP::127.0.0.1::{port}::SOCKET', read_termination='\n',
                            write_termination='\n', timeout=20000)
    return rm, inst


class CopiedMeter(Meter):
    """The meter started on a copy of another's data directory, its output drained."""

    def __init__(self, source):
        super().__init__(prepare=lambda d: shutil.copytree(source, d, dirs_exist_ok=True))
        self.lock = threading.Lock()
        threading.Thread(target=self._drain, daemon=True).start()

    def _drain(self):
        for line in self.proc.stdout:
            with self.lock:
                self.log += line


class TableKeys(unittest.TestCase):
    def test_an_edited_point_survives_a_restart(self):
        bench_port = free_port()
        meter = DrainedMeter(['--bench-port', str(bench_port)])
        hold = tempfile.mkdtemp(prefix='tess-e2e-tables-')
        try:
            control = bench.Bench(bench_port)
            rm, inst = open_session(meter.raw)
            try:
                first = inst.query('MEM:CAT:TABL?').split(',')[2].strip('"')
                inst.write(f'MEM:TABL:SEL "{first}"')
                inst.write('MEM:TABL:FREQ 50e6,60e6,70e6')
                self.assertEqual('+0,"No error"', inst.query('SYST:ERR?'))

                def frequencies():
                    return [float(v) for v in inst.query('MEM:TABL:FREQ?').split(',')]
                self.assertEqual([50e6, 60e6, 70e6], frequencies())
                # The panel acts on keys in its own time and the SCPI query makes the meter
                # remote, which locks the keys: each round starts with Local and is pressed
                # again while the table is as it was.
                deadline = time.time() + 120
                wait = 2
                while time.time() < deadline and frequencies() == [50e6, 60e6, 70e6]:
                    control.key('local')
                    time.sleep(1)
                    for k in EDIT_FIRST_POINT:
                        control.key(k)
                        time.sleep(0.3)
                    time.sleep(wait)
                    wait = min(wait * 2, 8)
                self.assertEqual([60e6, 65e6, 70e6], frequencies(), 'the point moved and sorted')
            finally:
                inst.close()
                rm.close()
                control.close()
            self.assertNotIn('Assertion failed', meter.output())
            shutil.copytree(meter.data, hold, dirs_exist_ok=True)
        finally:
            self.assertEqual(0, meter.stop())

        again = CopiedMeter(hold)
        try:
            rm, inst = open_session(again.raw)
            try:
                inst.write(f'MEM:TABL:SEL "{first}"')
                self.assertEqual([60e6, 65e6, 70e6],
                                 [float(v) for v in inst.query('MEM:TABL:FREQ?').split(',')])
                self.assertEqual('+0,"No error"', inst.query('SYST:ERR?'))
            finally:
                inst.close()
                rm.close()
        finally:
            self.assertEqual(0, again.stop())
            shutil.rmtree(hold, ignore_errors=True)


if __name__ == '__main__':
    test_scpi_lan.EXE = sys.argv.pop(1)
    unittest.main()
