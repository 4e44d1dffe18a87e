#!/usr/bin/python3
"""The front-panel diagnostics of the running meter, with pyvisa over the raw socket: values at
the edges of their ranges are accepted or refused, the panel's records are answered as text, the
colour table round-trips, the colour sweep holds its connection for about five seconds, and a
second grid leaves one grid window for the grid's end to remove.

usage: test_diag_fpanel.py PATH_TO_TESSALINE
"""
import time

from meter import MeterSession, bench, main

BMP_PIXELS = 1078


class FrontPanelDiagnostics(MeterSession):
    meter_options = dict(bench=True)
    bench_client = False   # a case has its own
    timeout = 20000

    def assert_one_error(self, command, prefix):
        self.inst.write(command)
        errors = self.errors()
        self.assertEqual(1, len(errors), (command, errors))
        self.assertTrue(errors[0].startswith(prefix), (command, errors))

    def test_1_values_at_their_bounds(self):
        refused = ('DIAG:FPAN:KEY ON,64', 'DIAG:FPAN:KEY ON,65,127', 'DIAG:FPAN:LED ON,128',
                   'DIAG:FPAN:KEY:RRAT 49', 'DIAG:FPAN:KEY:RRAT 2551', 'DIAG:FPAN:RDEL 99',
                   'DIAG:FPAN:BEEP 61,1000', 'DIAG:FPAN:BEEP 10,49', 'DIAG:FPAN:DCSC 79',
                   'DIAG:FPAN:AVER 0', 'DIAG:FPAN:AVER 65', 'DIAG:FPAN:RPG:GATE 2551')
        for command in refused:
            with self.subTest(command=command):
                self.assert_one_error(command, '-224,')
        accepted = ('DIAG:FPAN:KEY ON,65,126', 'DIAG:FPAN:KEY:REP ON,#H41', 'DIAG:FPAN:LED ON,127',
                    'DIAG:FPAN:LED OFF,127', 'DIAG:FPAN:KEY:RRAT 50', 'DIAG:FPAN:KEY:RRAT 2550',
                    'DIAG:FPAN:KEY:RRAT 100', 'DIAG:FPAN:RDEL 100', 'DIAG:FPAN:BEEP 60,2550',
                    'DIAG:FPAN:DCSC 80', 'DIAG:FPAN:DCSC 100', 'DIAG:FPAN:AVER 1',
                    'DIAG:FPAN:AVER 64', 'DIAG:FPAN:KEY:CLIC ON', 'DIAG:FPAN:BACK ON')
        for command in accepted:
            with self.subTest(command=command):
                self.inst.write(command)
                self.assertEqual('+1', self.q('*OPC?'))
                self.assertEqual([], self.errors())

    def test_2_records_answer_as_text(self):
        test = self.q('DIAG:FPAN:TEST?')
        self.assertRegex(test, r'^csum = 0x[0-9A-F]{4}, supply voltage = \d+\.\d{3}V, A2D ref voltage = '
                               r'\d\.\d{3}V, keypad matrix( \(FAILED\))? = \S.*, keypad int logic = '
                               r'(PASS|FAILED), lvds GP0 = \d+$')
        info = self.q('DIAG:FPAN:INFO?')
        self.assertEqual(4, len(info.split(',')), info)
        self.assertEqual(info.split(',')[3], self.q('DIAG:FPAN:REV?'))
        self.assertRegex(self.q('DIAG:FPAN:ONT?'), r'^[ \d]{5} [ \d]\d [ \d]\d$')
        self.assertGreater(float(self.q('DIAG:FPAN:TEMP?')), -40.0)
        self.assertEqual([], self.errors())

    def test_3_colour_table_round_trips(self):
        self.inst.write('DIAG:FPAN:DISP:LUT 5,1,2,3')
        self.assertEqual('+66051', self.q('DIAG:FPAN:DISP:LUT? 5'))
        self.assertEqual([], self.errors())

    def test_4_colour_sweep_holds_its_connection(self):
        started = time.monotonic()
        self.inst.write('DIAG:FPAN:DISP:TEST')
        self.assertEqual('+1', self.q('*OPC?'))
        self.assertGreater(time.monotonic() - started, 4.5)
        self.assertEqual([], self.errors())

    def dump(self):
        return self.block('SYST:DISP:BMP?')

    def background_share(self, data):
        """The share of the screen in the grid's background colour (index 1)."""
        pixels = data[BMP_PIXELS:]
        return pixels.count(1) / len(pixels)

    def test_5_second_grid_leaves_one_grid_window(self):
        before = self.background_share(self.dump())
        self.inst.write('DIAG:FPAN:DISP:GRID')
        self.inst.write('DIAG:FPAN:DISP:GRID')
        deadline = time.monotonic() + 30
        while self.background_share(self.dump()) < 0.6 and time.monotonic() < deadline:
            time.sleep(0.2)
        shown = self.background_share(self.dump())
        self.assertGreater(shown, 0.6, before)
        self.inst.write('DIAG:FPAN:DISP:GRID:END')
        deadline = time.monotonic() + 30
        while self.background_share(self.dump()) > before + 0.1 and time.monotonic() < deadline:
            time.sleep(0.2)
        self.assertLess(self.background_share(self.dump()), before + 0.1, (before, shown))
        self.inst.write('DIAG:FPAN:DISP:GRID:END')  # without a grid: nothing happens
        self.assertEqual([], self.errors())

    def test_6_last_key_is_the_key_the_panel_sent(self):
        b = bench.Bench(self.port)
        self.addCleanup(b.close)
        for name, code in (('next', 0x42), ('format', 0x43)):
            with self.subTest(key=name):
                b.command(f'key {name}')
                deadline = time.monotonic() + 30
                while self.q('DIAG:FPAN:KEYP?') != f'+{code}' and time.monotonic() < deadline:
                    time.sleep(0.1)
                self.assertEqual(f'+{code}', self.q('DIAG:FPAN:KEYP?'))
        self.assertEqual([], self.errors())


if __name__ == '__main__':
    main()
