#!/usr/bin/python3
"""A cal-factor table point edited from the front panel of the running meter: the bench presses
the keys, pyvisa over the raw socket sets the table up and reads it back, before and after a
restart of the meter on a copy of its data directory.

usage: test_table_keys.py PATH_TO_TESSALINE
"""
import shutil
import tempfile
import time
import unittest

from meter import Meter, Session, bench, main

# System, Tables, Sensor Cal Tables (the first table highlighted), Edit Table, down past the
# name and reference fields to the first point, Change, 65, MHz.
EDIT_FIRST_POINT = ('system', 'soft3', 'soft2', 'soft2', 'down', 'down', 'soft2', '6', '5', 'soft3')


def open_session(port):
    session = Session(port, timeout=20000)
    return session, session.inst


class TableKeys(unittest.TestCase):
    def test_an_edited_point_survives_a_restart(self):
        meter = Meter(bench=True)
        hold = tempfile.mkdtemp(prefix='tess-e2e-tables-')
        try:
            control = bench.Bench(meter.bench_port)
            session, inst = open_session(meter.raw)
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
                session.close()
                control.close()
            self.assertNotIn('Assertion failed', meter.output())
            shutil.copytree(meter.data, hold, dirs_exist_ok=True)
        finally:
            self.assertEqual(0, meter.stop())

        again = Meter(prepare=lambda d: shutil.copytree(hold, d, dirs_exist_ok=True))
        try:
            session, inst = open_session(again.raw)
            try:
                inst.write(f'MEM:TABL:SEL "{first}"')
                self.assertEqual([60e6, 65e6, 70e6],
                                 [float(v) for v in inst.query('MEM:TABL:FREQ?').split(',')])
                self.assertEqual('+0,"No error"', inst.query('SYST:ERR?'))
            finally:
                session.close()
        finally:
            self.assertEqual(0, again.stop())
            shutil.rmtree(hold, ignore_errors=True)


if __name__ == '__main__':
    main()
