#!/usr/bin/python3
"""The meter's raw-socket and telnet SCPI services with real clients.

usage: test_scpi_lan.py PATH_TO_TESSALINE

Each test case starts the executable on free loopback ports with a fresh data directory, talks
to it with pyvisa (pyvisa-py), `lxi scpi --raw` or a scripted telnet peer, and stops it with
SIGTERM.
"""
import os
import random
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

EXE = None
IDN = re.compile(r'^Quantrel Technologies,Q7732A,[^,]+,A2\.06\.01$')


def _ephemeral_range():
    try:
        with open('/proc/sys/net/ipv4/ip_local_port_range') as f:
            low, high = (int(v) for v in f.read().split())
            return low, high
    except (OSError, ValueError):
        return 32768, 60999


def free_port():
    """A loopback port that is free now, taken below the kernel's ephemeral range so that no
    connection or port-0 listener (the meter's own VXI-11 listeners among them) can take it
    between this call and the meter's bind."""
    low, _ = _ephemeral_range()
    top = max(low - 1, 2048)
    for _ in range(200):
        port = random.randint(1024, top)
        with socket.socket() as s:
            try:
                s.bind(('127.0.0.1', port))
            except OSError:
                continue
            return port
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


class Meter:
    """The executable on its own ports and data directory."""

    def __init__(self, prepare=None, env=None, args=()):
        """prepare(data_dir), when given, fills the data directory before the start."""
        self.dir = tempfile.mkdtemp(prefix='tess-e2e-')
        self.data = os.path.join(self.dir, 'data')
        if prepare:
            os.makedirs(self.data)
            prepare(self.data)
        self.raw = free_port()
        self.telnet = free_port()
        self.proc = subprocess.Popen(
            [EXE, '--data-dir', self.data, '--socket-port', str(self.raw),
             '--telnet-port', str(self.telnet), '--log-port', '0', '--http-port', '0', *args],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
            env=dict(os.environ, **env) if env else None)
        self.log = b''
        # A meter that hangs silently before its ready line is killed, ending the read.
        watchdog = threading.Timer(60, self.proc.kill)
        watchdog.start()
        try:
            while b'ready:' not in self.log:
                line = self.proc.stdout.readline()
                if not line:
                    self.proc.kill()
                    self.proc.wait()
                    raise RuntimeError('no ready line: ' + self.log.decode(errors='replace'))
                self.log += line
        finally:
            watchdog.cancel()

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        try:
            code = self.proc.wait(timeout=15)
        finally:
            if self.proc.poll() is None:
                self.proc.kill()
            shutil.rmtree(self.dir, ignore_errors=True)
        return code

    def counts(self):
        pid = self.proc.pid
        return (len(os.listdir(f'/proc/{pid}/fd')), len(os.listdir(f'/proc/{pid}/task')))


class Raw:
    """A plain socket client that reads LF-ended responses."""

    def __init__(self, port):
        self.s = socket.create_connection(('127.0.0.1', port), timeout=10)
        self.buf = b''

    def send(self, text):
        self.s.sendall(text.encode() if isinstance(text, str) else text)

    def line(self):
        while b'\n' not in self.buf:
            chunk = self.s.recv(65536)
            if not chunk:
                raise EOFError
            self.buf += chunk
        line, self.buf = self.buf.split(b'\n', 1)
        return line.decode()

    def query(self, text):
        self.send(text + '\n')
        return self.line()

    def close(self):
        self.s.close()


class TelnetPeer:
    """A scripted telnet client: agrees to the meter's options, refuses any other."""

    def __init__(self, port):
        self.s = socket.create_connection(('127.0.0.1', port), timeout=10)
        self.seen = b''
        self.options = []

    def read_until(self, text, timeout=10):
        deadline = time.time() + timeout
        while text not in self.seen:
            if time.time() > deadline:
                raise TimeoutError(repr(self.seen))
            chunk = self.s.recv(65536)
            if not chunk:
                raise EOFError(repr(self.seen))
            self.take(chunk)
        at = self.seen.index(text) + len(text)
        out, self.seen = self.seen[:at], self.seen[at:]
        return out

    def take(self, chunk):
        i = 0
        while i < len(chunk):
            if chunk[i] == 255 and i + 2 < len(chunk) + 1 and i + 1 < len(chunk) \
                    and chunk[i + 1] in (251, 252, 253, 254):
                verb, opt = chunk[i + 1], chunk[i + 2]
                self.options.append((verb, opt))
                if verb == 251:  # WILL: agree to echo and suppress go-ahead
                    self.s.sendall(bytes([255, 253 if opt in (1, 3) else 254, opt]))
                elif verb == 253:  # DO: this client offers nothing
                    self.s.sendall(bytes([255, 252, opt]))
                i += 3
            else:
                self.seen += chunk[i:i + 1]
                i += 1

    def send(self, text):
        self.s.sendall(text.encode())

    def close(self):
        self.s.close()


class MeterSession(unittest.TestCase):
    """One meter for the whole class, reached with pyvisa over the raw socket."""

    @classmethod
    def setUpClass(cls):
        import pyvisa
        cls.meter = Meter()
        cls.rm = pyvisa.ResourceManager('@py')
        cls.inst = cls.rm.open_resource(f'TCPIP::127.0.0.1::{cls.meter.raw}::SOCKET',
                                        read_termination='\n', write_termination='\n',
                                        timeout=10000)

    @classmethod
    def tearDownClass(cls):
        cls.inst.close()
        cls.rm.close()
        assert cls.meter.stop() == 0

    def q(self, text):
        return self.inst.query(text)

    def errors(self):
        """Empties the error queue and returns what it held."""
        out = []
        while True:
            e = self.q('SYST:ERR?')
            if e.startswith('+0,'):
                return out
            out.append(e)


class LanScpi(unittest.TestCase):
    def setUp(self):
        self.meter = Meter()

    def tearDown(self):
        self.assertEqual(0, self.meter.stop())

    def test_help_lists_the_options(self):
        out = subprocess.run([EXE, '--help'], capture_output=True, text=True).stdout
        for option in ('--data-dir', '--bind', '--socket-port', '--telnet-port'):
            self.assertIn(option, out)

    def test_pyvisa_identifies_and_reports_a_bad_header(self):
        import pyvisa
        rm = pyvisa.ResourceManager('@py')
        inst = rm.open_resource(f'TCPIP::127.0.0.1::{self.meter.raw}::SOCKET',
                                read_termination='\n', write_termination='\n', timeout=10000)
        try:
            self.assertRegex(inst.query('*IDN?'), IDN)
            inst.write('*BOGUS')
            # NR1 answers are always signed; the text may carry the offending context.
            self.assertRegex(inst.query('SYSTem:ERRor?'), r'^-113,"Undefined header(;[^"]*)?"$')
            self.assertEqual('+0,"No error"', inst.query('SYST:ERR?'))
        finally:
            inst.close()
            rm.close()

    def test_lxi_raw_query(self):
        out = subprocess.run(['lxi', 'scpi', '--raw', '--port', str(self.meter.raw),
                              '--address', '127.0.0.1', '*IDN?'],
                             capture_output=True, text=True, timeout=30).stdout.strip()
        self.assertRegex(out, IDN)

    def test_telnet_greeting_prompt_and_line_ends(self):
        t = TelnetPeer(self.meter.telnet)
        try:
            greeting = t.read_until(b'SCPI> ')
            self.assertIn(b'\r\nWelcome to ', greeting)
            self.assertIn(b'SCPI parser.\r\n', greeting)
            t.send('*IDN?\r\n')
            answer = t.read_until(b'SCPI> ').decode()
            self.assertIn((251, 1), t.options)  # WILL ECHO
            self.assertIn((251, 3), t.options)  # WILL SUPPRESS-GO-AHEAD
            lines = answer.split('\r\n')
            self.assertEqual('*IDN?', lines[0])  # the echo
            self.assertRegex(lines[1], IDN)
            self.assertEqual('SCPI> ', lines[2])
            # A subnegotiation does not leak into the command.
            t.s.sendall(b'SYST:\xff\xfa\x18\x00xterm\xff\xf0VERS?\r\n')
            self.assertIn('1996.0', t.read_until(b'SCPI> ').decode())
        finally:
            t.close()

    def test_split_and_joined_messages(self):
        c = Raw(self.meter.raw)
        try:
            for ch in '*IDN?\n':
                c.send(ch)
                time.sleep(0.005)
            self.assertRegex(c.line(), IDN)
            c.send('*ESE 36\n*ESE?\n*ESE 16\n*ESE?\n')
            self.assertEqual('+36', c.line())
            self.assertEqual('+16', c.line())
        finally:
            c.close()

    def test_second_client_refused_and_slot_freed(self):
        first = Raw(self.meter.raw)
        try:
            self.assertRegex(first.query('*IDN?'), IDN)
            second = Raw(self.meter.raw)
            second.send('*IDN?\n')
            with self.assertRaises((EOFError, ConnectionResetError)):
                second.line()
            second.close()
            self.assertRegex(first.query('*IDN?'), IDN)
        finally:
            first.close()
        deadline = time.time() + 5
        while True:
            try:
                c = Raw(self.meter.raw)
                self.assertRegex(c.query('*IDN?'), IDN)
                c.close()
                break
            except (EOFError, ConnectionResetError):
                if time.time() > deadline:
                    raise

    def test_megabyte_message_is_refused_and_connection_stays_usable(self):
        c = Raw(self.meter.raw)
        try:
            c.send('*ESE ' + '1' * (1 << 20) + '\n')
            self.assertNotEqual('+0,"No error"', c.query('SYST:ERR?'))
            self.assertRegex(c.query('*IDN?'), IDN)
        finally:
            c.close()

    def test_connect_cycles_leave_nothing_behind(self):
        c = Raw(self.meter.raw)
        c.query('*IDN?')
        c.close()
        time.sleep(1)
        before = self.meter.counts()
        for i in range(200):
            port = self.meter.raw if i % 2 else self.meter.telnet
            s = socket.create_connection(('127.0.0.1', port), timeout=10)
            if i % 3 == 1:
                s.sendall(b'*ID')
            elif i % 3 == 2:
                s.sendall(b'*IDN?\n')
            s.close()
        # Both counts back in one sample: a leak stays for the whole wait, while a descriptor the
        # meter holds for a moment (or a task ending) shows in a single sample only.
        deadline = time.time() + 20
        while True:
            fds, tasks = self.meter.counts()
            if (fds <= before[0] and tasks <= before[1]) or time.time() > deadline:
                break
            time.sleep(0.2)
        self.assertLessEqual(fds, before[0])
        self.assertLessEqual(tasks, before[1])
        # The last departure may still be on its way through the server: the slot must come back
        # within a few seconds, not necessarily at once.
        deadline = time.time() + 5
        while True:
            c = Raw(self.meter.raw)
            try:
                self.assertRegex(c.query('*IDN?'), IDN)
                break
            except EOFError:
                if time.time() > deadline:
                    raise
                time.sleep(0.2)
            finally:
                c.close()


if __name__ == '__main__':
    EXE = sys.argv.pop(1)
    unittest.main()
