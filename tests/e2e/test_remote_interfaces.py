#!/usr/bin/python3
"""The instrument manager's remote interfaces in the running meter: every one started at boot,
the LAN ones stopped and started again by a network restart, and the GPIB address moved by SCPI
and kept across a restart of the meter.

usage: test_remote_interfaces.py PATH_TO_TESSALINE

The GPIB controller and the USB host are the bench's, driven through the bench control. VXI-11
registers with the host's port mapper (tools/rpcbind.sh starts one when none answers).
"""
import os
import shutil
import socket
import tempfile
import time
import unittest

from meter import IDN, Raw, TelnetPeer, bench, free_port, main, port_mapper
from test_vxi11 import LoggedMeter

FACTORY_GPIB = 10


def eventually(attempt, timeout=30, also=()):
    """attempt() until it returns without bench.BenchError, OSError or one of `also`; its value."""
    deadline = time.time() + timeout
    while True:
        try:
            return attempt()
        except (bench.BenchError, OSError) + tuple(also):
            if time.time() > deadline:
                raise
            time.sleep(0.2)


class RemoteInterfaces(unittest.TestCase):
    def start(self, prepare=None):
        self.bench_port = free_port()
        self.console = free_port()
        self.meter = LoggedMeter(prepare=prepare, args=('--bench-port', str(self.bench_port),
                                                        '--console-port', str(self.console)))
        self.bench = bench.Bench(self.bench_port)

    def setUp(self):
        port_mapper()
        self.start()

    def tearDown(self):
        self.bench.close()
        self.assertEqual(0, self.meter.stop())

    def gpib_query(self, text):
        self.bench.command('gpib write ' + text)
        return self.bench.command('gpib read')

    def _status(self, expected):
        stb = int(self.bench.command('gpib spoll'))
        if stb != expected:
            raise bench.BenchError(f'status byte {stb}')
        return stb

    def shell(self, line):
        with socket.create_connection(('127.0.0.1', self.console), timeout=5) as s:
            s.sendall(line.encode() + b'\n')
            time.sleep(0.3)

    def test_every_interface_answers_after_boot(self):
        raw = Raw(self.meter.raw)
        telnet = TelnetPeer(self.meter.telnet)
        try:
            self.assertRegex(raw.query('*IDN?'), IDN)
            telnet.send('*IDN?\r\n')
            self.assertIn(b'Quantrel Technologies,Q7732A', telnet.read_until(b'A2.06.01'))
        finally:
            raw.close()
            telnet.close()
        import pyvisa
        rm = pyvisa.ResourceManager('@py')
        inst = rm.open_resource('TCPIP::127.0.0.1::inst0::INSTR', timeout=10000,
                                read_termination='\n', write_termination='\n')
        try:
            self.assertRegex(inst.query('*IDN?'), IDN)
        finally:
            inst.close()
            rm.close()
        self.assertEqual(str(FACTORY_GPIB), self.bench.command('gpib device'))
        self.assertRegex(self.gpib_query('*IDN?'), IDN)
        eventually(lambda: self.bench.command('usb stb'), timeout=60)
        self.bench.command('usb write *IDN?')
        self.assertRegex(self.bench.command('usb read'), IDN)
        log = '\n'.join(self.meter.lines)
        self.assertIn(f'GPIB remote interface at address {FACTORY_GPIB}', log)
        self.assertIn('VXI-11 remote interface running', log)

    def test_console_asks_and_releases_each_interface(self):
        """The servers' console commands: IsRemote logs the interface's remote state, GoToLocal
        releases that interface only."""
        raw = Raw(self.meter.raw)
        try:
            self.assertRegex(raw.query('*IDN?'), IDN)
            self.assertRegex(self.gpib_query('*IDN?'), IDN)
            for line, logged in (('SocketsRemoteIsRemote', 'SocketsRemoteIsRemote(): remote=1'),
                                 ('GpibRemoteIsRemote', 'GpibRemoteIsRemote(): remote=1'),
                                 ('TelnetRemoteIsRemote', 'TelnetRemoteIsRemote(): remote=0'),
                                 ('Vxi11RemoteIsRemote', 'Vxi11RemoteIsRemote(): remote=0'),
                                 ('UsbRemoteIsRemote', 'UsbRemoteIsRemote(): remote=0'),
                                 ('SocketsRemoteGoToLocal', None),
                                 ('SocketsRemoteIsRemote', 'SocketsRemoteIsRemote(): remote=0'),
                                 ('GpibRemoteIsRemote', 'GpibRemoteIsRemote(): remote=1')):
                after = len(self.meter.output())
                self.shell(line)
                if logged:
                    self.assertTrue(self.meter.seen(logged, after=after), (line, self.meter.output()[after:]))
            self.shell('GpibRemoteGoToLocal')
            after = len(self.meter.output())
            self.shell('GpibRemoteIsRemote')
            self.assertTrue(self.meter.seen('GpibRemoteIsRemote(): remote=0', after=after))
        finally:
            raw.close()

    def test_gpib_commands_of_the_bench_controller(self):
        self.assertRegex(self.gpib_query('*IDN?'), IDN)
        # An answer waiting (MAV) with its service request enabled: RQS and MAV, then neither.
        self.bench.command('gpib write *SRE 16')
        self.bench.command('gpib write *IDN?')
        self.assertEqual(0x50, eventually(lambda: self._status(0x50)))
        self.assertRegex(self.bench.command('gpib read'), IDN)
        self.assertEqual(0, eventually(lambda: self._status(0)))
        self.bench.command('gpib write *SRE 0')
        self.bench.command('gpib clear')
        self.bench.command('gpib trigger')
        self.bench.command('gpib local')
        self.assertRegex(self.gpib_query('*IDN?'), IDN)
        for bad in ('gpib write', 'gpib device 31', 'gpib device x', 'gpib read more', 'gpib jump'):
            with self.assertRaises(bench.BenchError, msg=bad):
                self.bench.command(bad)
        # Nobody listens at another address.
        self.bench.command('gpib device 3')
        with self.assertRaises(bench.BenchError):
            self.bench.command('gpib write *IDN?')

    def test_scpi_moves_the_gpib_address_at_once_and_a_restart_keeps_it(self):
        raw = Raw(self.meter.raw)
        try:
            raw.send('SYST:COMM:GPIB:ADDR 7\n')
            self.assertEqual('+7', raw.query('SYST:COMM:GPIB:ADDR?'))
            self.assertEqual('+0,"No error"', raw.query('SYST:ERR?'))
        finally:
            raw.close()
        self.bench.command('gpib device 7')
        self.assertRegex(self.gpib_query('*IDN?'), IDN)
        self.bench.command(f'gpib device {FACTORY_GPIB}')
        with self.assertRaises(bench.BenchError):
            self.bench.command('gpib write *IDN?')

        # The same data directory (its NVRAM) in a new meter.
        kept = tempfile.mkdtemp(prefix='tess-e2e-kept-')
        try:
            shutil.copytree(self.meter.data, os.path.join(kept, 'data'))
            self.bench.close()
            self.assertEqual(0, self.meter.stop())
            self.start(prepare=lambda data: shutil.copytree(os.path.join(kept, 'data'), data,
                                                            dirs_exist_ok=True))
        finally:
            shutil.rmtree(kept, ignore_errors=True)
        self.assertIn('GPIB remote interface at address 7', '\n'.join(self.meter.lines))
        self.bench.command('gpib device 7')
        self.assertRegex(self.gpib_query('*IDN?'), IDN)

    def test_a_network_restart_drops_the_lan_clients_and_serves_again(self):
        raw = Raw(self.meter.raw)
        self.assertRegex(raw.query('*IDN?'), IDN)
        self.shell('messOn')
        self.shell('LanManagerRestartNetwork')
        self.assertTrue(self.meter.wait_line('NoxManager::Update() called,  event=2', timeout=30))
        self.assertTrue(self.meter.wait_line('NoxManager::LanRemoteStop(): Sockets remote interface stopped.',
                                             timeout=30))
        # The client's connection ends.
        raw.s.settimeout(10)
        try:
            self.assertEqual(b'', raw.s.recv(100))
        except ConnectionResetError:
            pass
        raw.close()
        self.assertTrue(self.meter.wait_line('NoxManager::Update() called,  event=4', timeout=60))
        self.assertTrue(self.meter.wait_line(
            f'NoxManager::LanRemoteStart(): Sockets remote interface running on port {self.meter.raw}.',
            timeout=30))
        # Telnet follows the instrument state after the restart (23 unless set otherwise).
        self.assertTrue(self.meter.wait_line('NoxManager::LanRemoteStart(): Telnet remote interface running on port',
                                             timeout=30))
        self.assertTrue(self.meter.wait_line('NoxManager::LanRemoteStart(): VXI-11 remote interface running',
                                             timeout=30))
        raw = eventually(lambda: Raw(self.meter.raw))
        try:
            self.assertRegex(raw.query('*IDN?'), IDN)
        finally:
            raw.close()
        import pyvisa
        rm = pyvisa.ResourceManager('@py')
        try:
            inst = eventually(lambda: rm.open_resource('TCPIP::127.0.0.1::inst0::INSTR', timeout=10000,
                                                       read_termination='\n', write_termination='\n'),
                              also=(pyvisa.errors.VisaIOError,))
            try:
                self.assertRegex(inst.query('*IDN?'), IDN)
            finally:
                inst.close()
        finally:
            rm.close()
        # GPIB is not the LAN's.
        self.assertRegex(self.gpib_query('*IDN?'), IDN)


if __name__ == '__main__':
    main()
