#!/usr/bin/python3
"""The hardware start-up as a user of `make run` sees it: every board of the bench is logged as
it comes up and the meter answers *IDN?; with no acquisition board fitted it still starts.

usage: test_hardware_startup.py PATH_TO_TESSALINE

Each test case starts the executable on free loopback ports with a fresh data directory and stops
it with SIGTERM.
"""
import unittest

from meter import IDN, Meter, Raw, main
import test_startup

BOARDS = ['host board up: Host Processor Assembly.',
          'motherboard board up: Motherboard Assembly.',
          'front panel board up: Front Panel Assembly.',
          'channel A board up: Data Acquisition and Processing Assembly.',
          'channel B board up: Data Acquisition and Processing Assembly.']


class HardwareStartup(unittest.TestCase):
    def start(self, *settings):
        args = []
        for s in settings:
            args += ['--bench-set', s]
        meter = Meter(args=args)
        self.addCleanup(meter.stop)
        return meter, meter.log.decode(errors='replace')

    def idn(self, meter):
        client = Raw(meter.raw)
        try:
            return client.query('*IDN?')
        finally:
            client.close()

    def test_default_bench_logs_every_board_and_answers(self):
        meter, log = self.start()
        for line in BOARDS:
            self.assertIn(line, log)
        self.assertNotIn('Could not create', log)
        # In the order the boards are brought up.
        positions = [log.index(line) for line in BOARDS]
        self.assertEqual(positions, sorted(positions))
        self.assertRegex(self.idn(meter), IDN)

    def test_without_acquisition_boards_it_still_starts(self):
        meter, log = self.start('dap.a=none', 'dap.b=none')
        for line in BOARDS[:3]:
            self.assertIn(line, log)
        self.assertIn('Could not create chanA DAP Assembly.', log)
        self.assertIn('Could not create chanB DAP Assembly.', log)
        self.assertNotIn('channel A board up', log)
        self.assertRegex(self.idn(meter), IDN)

    def test_show_versions_on_the_console(self):
        meter = test_startup.Meter(console=True)
        self.addCleanup(meter.stop)
        meter.wait_for('ready:')
        meter.shell('ShowVersions')
        out = meter.wait_for('Motherboard Assembly\n')  # a log to a file ends its lines in a bare newline
        out = out[out.rindex('Host Processor Assembly\n'):]
        for block in ['Host Processor Assembly\n', 'App:\t\tA2.06.01\n', 'NOX:\t\t4.05.02\n',
                      'Data Acquisition and Processing Assembly\n', 'DSPBoot:\t', 'DSPApp:\t\t',
                      'FPGAApp:\t', 'Front Panel Assembly\n', 'Motherboard Assembly\n']:
            self.assertIn(block, out)
        # The configuration-flash command reports the motherboard's own programmer.
        meter.shell('MBFlashUpdate')
        meter.wait_for('MotherboardFlashCtrl: err = 0.\n', timeout=10)


if __name__ == '__main__':
    main()
