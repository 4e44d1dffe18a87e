#!/usr/bin/python3
"""The meter's raw-socket and telnet SCPI services with real clients.

usage: test_scpi_lan.py PATH_TO_TESSALINE

Each test case starts the executable on free loopback ports with a fresh data directory, talks
to it with pyvisa (pyvisa-py), `lxi scpi --raw` or a scripted telnet peer, and stops it with
SIGTERM.
"""
import socket
import subprocess
import time
import unittest

from meter import Session, codes_of, executable, main
# The shared pieces, under the names the other scripts have taken from here.
from meter import IDN, Meter, MeterSession, Raw, TelnetPeer, free_port  # noqa: F401

EXE = None


class LanScpi(unittest.TestCase):
    def setUp(self):
        self.meter = Meter()

    def tearDown(self):
        self.assertEqual(0, self.meter.stop())

    def test_help_lists_the_options(self):
        out = subprocess.run([executable(), '--help'], capture_output=True, text=True).stdout
        for option in ('--data-dir', '--bind', '--socket-port', '--telnet-port'):
            self.assertIn(option, out)

    def test_pyvisa_identifies_and_reports_a_bad_header(self):
        session = Session(self.meter.raw)
        try:
            self.assertRegex(session.q('*IDN?'), IDN)
            session.w('*BOGUS')
            # NR1 answers are always signed; the text may carry the offending context.
            self.assertRegex(session.q('SYSTem:ERRor?'), r'^-113,"Undefined header(;[^"]*)?"$')
            self.assertEqual('+0,"No error"', session.q('SYST:ERR?'))
            # A later unit that fails (the second header is relative to SYST:) still ends the
            # answer of the first, so the next answers keep in step.
            self.assertEqual('1996.0', session.q('SYST:VERS?;SYST:VERS?'))
            self.assertEqual('1996.0', session.q('SYST:VERS?;BOGUS;SYST:VERS?'))
            self.assertRegex(session.q('*IDN?'), IDN)
            self.assertEqual(2, codes_of(session.q).count('-113'))
            # An NR3 answer carries the digits of the value held, rounded once.
            self.assertEqual('+2.29804604E+000',
                             session.q('SENS:CORR:GAIN2 2.298046045;GAIN2?'))
            self.assertEqual('+1.09883727E+001', session.q('SENS:CORR:GAIN2 10.98837275;GAIN2?'))
        finally:
            session.close()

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
            # The host name, then the host board's product, then the parser.
            self.assertRegex(greeting, rb'\r\nWelcome to [^\r]+ - Quantrel Technologies Q7732A SCPI parser\.\r\n')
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
            # The prompt follows every program message, a failed one too.
            for message, answer in (('BOGUS', ''), ('*CLS', ''), ('SYST:VERS?;BOGUS', '1996.0'),
                                    ('FREQ MAXI', '')):
                t.send(message + '\r\n')
                lines = t.read_until(b'SCPI> ').decode().split('\r\n')
                self.assertEqual([message] + ([answer] if answer else []) + ['SCPI> '], lines)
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
    main()
