#!/usr/bin/python3
"""The simulated bench as `make run` gives it: the bench file with its sensors and inputs written
at first start, and the bench control on loopback, driven through tools/bench.py (module and
command line) while the meter runs.

usage: test_bench_control.py PATH_TO_TESSALINE

One meter serves the suite (a fresh data directory, free loopback ports, the debug log on); it is
stopped with SIGTERM at the end.
"""
import os
import re
import socket
import subprocess
import time
import unittest

from meter import IDN, TOOLS, BenchMeter, Meter, MeterSession, Raw, bench, free_port, main
from meter import console_line as shell

BENCH_PY = os.path.join(TOOLS, 'bench.py')

# What the written bench file holds for the default bench's sensors and inputs.
BENCH_FILE_LINES = ['sensor.a = w-series', 'sensor.a.connector = front', 'sensor.a.temperature = 25',
                    'sensor.b = pellin', 'input.a = cw', 'input.a.power = -10',
                    'input.a.frequency = 1000000000', 'input.b = pulse', 'input.b.power = 0',
                    'input.b.period = 0.001', 'input.b.width = 0.0001', 'reference = off', 'seed = 1']


class DrainedMeter(Meter):
    """The meter started with these options (its output is read on in the background)."""

    def __init__(self, args):
        super().__init__(args=args)


def zero_sensor(inst, control, channel, power_after):
    """Zeroes the sensor on channel 'A' or 'B' with no power at it, as a user does before
    trusting a reading (the meter's stored zeros are not the simulated sensor's), then puts the
    input back to power_after dBm. Returns the first error the zero left ('+0,...' if none)."""
    n = '1' if channel == 'A' else '2'
    control.power(channel, -150)
    timeout = inst.timeout
    inst.timeout = 120000
    try:
        inst.write(f'CAL{n}:ZERO:AUTO ONCE')
        if int(inst.query('*OPC?')) != 1:
            raise AssertionError(f'the zero of channel {channel} did not complete')
    finally:
        inst.timeout = timeout
        control.power(channel, power_after)
    return inst.query('SYST:ERR?').strip()


class PeakChannelB(MeterSession):
    """The default bench's meter once channel B's Pellin sensor is on its peak path and zeroed;
    `control` is its bench control, the answers come stripped."""

    meter_options = dict(bench=True)
    timeout = 20000

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.control = cls.bench
        cls.meter.wait_for('Channel B: sensor mode 1 requested', timeout=180)   # its peak path
        assert zero_sensor(cls.inst, cls.control, 'B', 0).startswith('+0,')

    def q(self, text):
        return super().q(text).strip()

    def num(self, text):
        return float(self.q(text))


class BenchControl(BenchMeter):
    meter_options = dict(bench=True, console=True)

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.console = cls.meter.console
        shell(cls.console, 'messOn')   # the channels' debug lines (detection) reach the log

    def setUp(self):
        self.bench = bench.Bench(self.port)
        self.addCleanup(self.bench.close)

    def test_the_bench_file_was_written_with_sensors_and_inputs(self):
        with open(os.path.join(self.meter.data, 'bench.txt')) as f:
            lines = [l.strip() for l in f]
        for line in BENCH_FILE_LINES:
            self.assertIn(line, lines)
        self.assertIn('bench control on 127.0.0.1:%d' % self.port, self.meter.output())

    def test_plug_and_unplug_mid_run(self):
        status = self.bench.status()
        self.assertEqual(status['sensor.b.front'], 'pellin/SIMP000001')
        # Channel A: pulled while it runs, then a W-series sensor on the rear connector, moved to
        # the front in one change; channel B: an analog type H instead of the Pellin sensor.
        self.bench.unplug('A')
        self.assertEqual(self.bench.status()['sensor.a.front'], 'none')
        self.bench.plug('A', 'w-series', serial='E2E0000001', rear=True)
        self.bench.move('A', 'front')
        self.bench.plug('B', 'analog-h', serial='H1')
        self.bench.temperature('A', 35)
        self.bench.power('A', -25)
        self.bench.pulse('B', 1e-3, 2e-4)
        status = self.bench.status()
        self.assertEqual(status['sensor.a.front'], 'w-series/E2E0000001')
        self.assertEqual(status['sensor.a.rear'], 'none')
        self.assertEqual(status['sensor.b.front'], 'analog-h/H1')
        self.assertEqual(status['sensor.a.temperature'], '35')
        self.assertEqual(status['input.a.power'], '-25')
        self.assertEqual(status['input.b.width'], '0.0002')
        # A refused command answers an error and changes nothing.
        with self.assertRaises(bench.BenchError):
            self.bench.plug('A', 'tolvik')
        self.assertEqual(self.bench.status(), status)
        # The meter goes on answering through it all, and nothing in it failed.
        client = Raw(self.meter.raw)
        try:
            self.assertRegex(client.query('*IDN?'), IDN)
        finally:
            client.close()
        self.assertNotIn('Assertion failed', self.meter.output())

    def test_faults_and_seed_show_in_the_status(self):
        self.bench.fault('sensor-b', 'eeprom-nack', 16, 2)
        self.bench.seed(4)
        status = self.bench.status()
        self.assertEqual(status['faults'], 'sensor-b:eeprom-nack:16:2')
        self.assertEqual(status['seed'], '4')
        self.bench.clear_faults()
        self.assertEqual(self.bench.status()['faults'], 'none')

    def test_front_panel_keys_and_knob_by_name(self):
        for name in ('system', 'soft1', 'preset', 'local', '7', 'point', 'up', 'select'):
            self.assertEqual(self.bench.key(name), '')
        self.assertEqual(self.bench.knob(3), '')
        self.assertEqual(self.bench.knob(-2), '')
        for bad in ('key', 'key soft7', 'key System', 'knob 0', 'knob 500', 'knob up'):
            with self.assertRaises(bench.BenchError):
                self.bench.command(bad)
        client = Raw(self.meter.raw)
        try:
            self.assertRegex(client.query('*IDN?'), IDN)
        finally:
            client.close()
        self.assertNotIn('Assertion failed', self.meter.output())

    def test_idn_over_usb_beside_a_raw_socket_client(self):
        # The bench's USB host enumerates the meter once the root task has started USB.
        deadline = time.time() + 60
        while True:
            try:
                self.bench.command('usb stb')
                break
            except bench.BenchError as e:
                if 'not enumerated' not in str(e) or time.time() > deadline:
                    raise
                time.sleep(0.2)
        # Nothing asked, nothing to read: said so, and the next query's answer is its own.
        with self.assertRaises(bench.BenchError) as nothing:
            self.bench.command('usb read')
        self.assertEqual('no response within the time-out (3 s): the meter had nothing to send; '
                         'send a query with "usb write" first', str(nothing.exception))
        client = Raw(self.meter.raw)
        try:
            self.bench.command('usb write *IDN?')
            self.assertRegex(client.query('*IDN?'), IDN)   # the LAN client between USB's write and read
            over_usb = self.bench.command('usb read')
            self.assertRegex(over_usb, IDN)
            self.assertEqual(over_usb, client.query('*IDN?'))
        finally:
            client.close()
        with self.assertRaises(bench.BenchError):
            self.bench.command('usb write')     # a message needs its text

    def test_the_command_line_client(self):
        run = lambda *args, **kw: subprocess.run(['/usr/bin/python3', BENCH_PY, '--port', str(self.port), *args],
                                                capture_output=True, text=True, timeout=30, **kw)
        r = run('input', 'A', 'frequency', '2e9')
        self.assertEqual((r.returncode, r.stdout), (0, 'ok\n'))
        r = run('status')
        self.assertEqual(r.returncode, 0)
        self.assertIn('input.a.frequency=2000000000', r.stdout)
        r = run('sensor', 'A', 'temperature', 'hot')
        self.assertEqual(r.returncode, 1)
        self.assertIn('error sensor.a.temperature needs', r.stderr)
        r = run(input='seed 9\nbogus\nstatus\n')
        self.assertEqual(r.returncode, 1)
        self.assertTrue(r.stdout.startswith('ok\nsensor.a.front='), r.stdout)
        self.assertIn('seed=9', r.stdout)
        self.assertIn('error unknown command bogus', r.stderr)
        r = subprocess.run(['/usr/bin/python3', BENCH_PY, '--port', str(free_port()), 'status'],
                           capture_output=True, text=True, timeout=30)
        self.assertEqual(r.returncode, 2)

    def test_the_control_is_reached_on_127_0_0_1_only(self):
        addresses = ['127.0.0.2']
        try:
            out = subprocess.run(['hostname', '-I'], capture_output=True, text=True, timeout=10).stdout
            addresses += [a for a in out.split() if re.fullmatch(r'\d+\.\d+\.\d+\.\d+', a)]
        except OSError:
            pass
        for address in addresses:
            with socket.socket() as s:
                s.settimeout(5)
                with self.assertRaises(OSError, msg=address):
                    s.connect((address, self.port))


class BenchControlOff(unittest.TestCase):
    def test_port_0_opens_no_control(self):
        meter = Meter(args=['--bench-port', '0'])
        self.addCleanup(meter.stop)
        self.assertNotIn(b'bench control on', meter.log)
        self.assertTrue(os.path.exists(os.path.join(meter.data, 'bench.txt')))


if __name__ == '__main__':
    main()
