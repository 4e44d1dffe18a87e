#!/usr/bin/python3
"""A cal-factor table point edited from the front panel of the running meter: the bench presses
the keys, pyvisa over the raw socket sets the table up and reads it back, before and after a
restart of the meter on a copy of its data directory.

usage: test_table_keys.py PATH_TO_TESSALINE FONTS_DATA_CPP
"""
import shutil
import tempfile
import unittest

from meter import Meter, Panel, Session, bench, main

# System, Tables, Sensor Cal Tables (the first table highlighted), Edit Table, down past the
# name and reference fields to the first point, Change, 65, MHz: each key with what the panel
# shows once it acted (Panel.keys).
EDIT_FIRST_POINT = (('system', 'Inputs'), ('soft3', 'Tables'), ('soft2', 'Tbls'), ('soft2', 'Edit'),
                    ('down', None), ('down', None), ('soft2', 'Cancel'), ('6', None), ('5', None),
                    ('soft3', 'Edit'))
FONTS_DATA = None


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
                # The SCPI queries made the meter remote, which locks the keys: Local first.
                panel = Panel(meter, control, FONTS_DATA)
                panel.sensors_set_up()
                panel.local()
                panel.keys(EDIT_FIRST_POINT)
                self.assertEqual([60e6, 65e6, 70e6], frequencies(),
                                 'the point moved and sorted; meter log:\n' + meter.output()[-3000:])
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
    main('FONTS_DATA')
