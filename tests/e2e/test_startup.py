#!/usr/bin/python3
"""The meter's start-up as a user sees it: the boot splash on the LCD, the power-on status event,
the debug log sink, the development boot mode with its console start, and a quiet normal boot.

usage: test_startup.py PATH_TO_TESSALINE

Each test case starts the executable on free loopback ports with a fresh data directory (the
bench file chooses the boot flags) and stops it with SIGTERM.
"""
import collections
import os
import re
import socket
import time
import unittest

import meter
from meter import IDN, bench, console_line, main  # noqa: F401  (console_line: for the importers)
from test_front_panel_menus import pixels

EXE = None

# The splash's start-up lines: text rows 13 pixels high from these top rows, beginning at x 0.
SPLASH_LINE_TOPS = (90, 105, 140)
SPLASH_FONT_HEIGHT = 13
GREY = (208, 208, 208)   # the display process's background (look-up table entry 16)


class Meter(meter.Meter):
    """The executable with a bench file of these boot flags, watched from its first line (the
    start does not wait for the ready line)."""

    def __init__(self, boot_flags=0, console=False, extra_args=(), bench=False):
        super().__init__(args=extra_args, boot_flags=boot_flags, console=console, bench=bench,
                         ready=False)

    def log_port(self):
        m = re.search(r'debug log sink on port (\d+)', self.wait_for('debug log sink on port'))
        return int(m.group(1))


def queries(port, texts):
    """Sends each query in turn over one connection and returns the response lines."""
    answers = []
    with socket.create_connection(('127.0.0.1', port), timeout=10) as s:
        got = b''
        for text in texts:
            s.sendall(text.encode() + b'\n')
            while b'\n' not in got:
                chunk = s.recv(4096)
                if not chunk:
                    raise EOFError(got)
                got += chunk
            line, got = got.split(b'\n', 1)
            answers.append(line.decode().strip())
    return answers


def query(port, text):
    return queries(port, [text])[0]


def splash_look(rows):
    """What the LCD shows: 'lines' for the second splash picture with the three start-up lines
    (everything from row 90 down blanked to one colour, ink of one other colour only in the
    three text rows, each beginning at the left edge), 'display' once the display process has
    the screen (its grey commonest), 'picture' for a full-screen picture, else None."""
    flat = [p for row in rows for p in row]
    if collections.Counter(flat).most_common(1)[0][0] == GREY:
        return 'display'
    below = [p for row in rows[SPLASH_LINE_TOPS[0]:] for p in row]
    colours = collections.Counter(below)
    if len(colours) > 2:
        return 'picture'
    background = rows[-1][-1]
    bands = [range(top, top + SPLASH_FONT_HEIGHT) for top in SPLASH_LINE_TOPS]
    inked = {y for y in range(SPLASH_LINE_TOPS[0], len(rows))
             if any(p != background for p in rows[y])}
    if len(colours) != 2 or not inked <= {y for band in bands for y in band}:
        return None
    for band in bands:
        firsts = [next((x for x, p in enumerate(rows[y]) if p != background), None) for y in band]
        firsts = [x for x in firsts if x is not None]
        if not firsts or min(firsts) > 2:
            return None
    return 'lines'


class Startup(unittest.TestCase):
    def tearDown(self):
        self.assertEqual(self.meter.stop(), 0)

    def test_splash_shows_a_picture_then_the_start_up_lines_until_the_display_takes_over(self):
        self.meter = Meter(bench=True)
        deadline = time.time() + 60
        control = None
        while control is None:
            try:
                control = bench.Bench(self.meter.bench_port)
            except OSError:
                if time.time() > deadline:
                    self.fail('no bench control: ' + self.meter.output())
                time.sleep(0.05)
        self.addCleanup(control.close)
        looks = []
        shot = 0
        while not looks or looks[-1] != 'display':
            if time.time() > deadline:
                self.fail('the LCD showed %s' % looks)
            shot += 1
            name = 'splash%d.bmp' % shot
            control.command('lcd ' + name)
            look = splash_look(pixels(os.path.join(self.meter.data, name)))
            if look and (not looks or looks[-1] != look):
                looks.append(look)
            time.sleep(0.05)
        # A picture first, then the lines over the second one, then the display process's screen.
        self.assertIn('lines', looks)
        self.assertEqual(looks[-1], 'display')
        self.assertEqual(looks[looks.index('lines') + 1:], ['display'], looks)
        self.assertIn('picture', looks[:looks.index('lines')], looks)

    def test_power_on_event_is_reported_once(self):
        self.meter = Meter()
        self.meter.wait_for('ready:')
        self.assertEqual(queries(self.meter.raw, ['*ESR?', '*ESR?']), ['+128', '+0'])

    def test_normal_boot_shows_no_progress_lines(self):
        self.meter = Meter()
        out = self.meter.wait_for('ready:')
        self.assertNotIn('root_process:', out)
        self.assertNotIn('VERSION:', out)
        self.assertRegex(query(self.meter.raw, '*IDN?'), IDN)

    def test_log_sink_client_receives_the_lines_logged_after_it_connects(self):
        self.meter = Meter(console=True)
        port = self.meter.log_port()
        self.meter.wait_for('ready:')
        with socket.create_connection(('127.0.0.1', port), timeout=10) as sink:
            self.meter.shell('messOn')
            # Each SCPI connection is logged at threshold 3; the sink takes over once its task has
            # accepted the client, so connect until a connection line arrives there.
            got = b''
            deadline = time.time() + 15
            while b'Sockets: connection from 127.0.0.1' not in got:
                if time.time() > deadline:
                    self.fail('the sink received: %r' % got)
                try:
                    query(self.meter.raw, '*IDN?')
                except (EOFError, OSError):
                    pass   # the service still busy with the previous client
                sink.settimeout(0.5)
                try:
                    while True:
                        chunk = sink.recv(4096)
                        if not chunk:
                            self.fail('the sink closed: %r' % got)
                        got += chunk
                except socket.timeout:
                    pass
            self.assertNotIn(b'platform up', got)   # logged before the client came

    def test_development_mode_starts_the_application_only_on_go(self):
        self.meter = Meter(boot_flags=0x1000, console=True)
        self.meter.wait_for('debug console on 127.0.0.1')
        tasks = self.meter.shell('i')
        self.assertIn('tLogTask', tasks)
        self.assertNotIn('tMAIN', tasks)
        # The web server starts before the boot flags are looked at, so it serves here too.
        port = int(re.search(r'web server on 127\.0\.0\.1:(\d+)',
                             self.meter.wait_for('web server on')).group(1))
        with socket.create_connection(('127.0.0.1', port), timeout=10) as s:
            s.sendall(b'GET /home.html HTTP/1.0\r\n\r\n')
            reply = b''
            while chunk := s.recv(65536):
                reply += chunk
        self.assertTrue(reply.startswith(b'HTTP/1.0 200'), reply[:200])
        time.sleep(2.5)   # a normal boot would be ready by now
        self.assertNotIn('ready:', self.meter.output())
        with self.assertRaises(OSError):
            socket.create_connection(('127.0.0.1', self.meter.raw), timeout=2).close()

        # Every command answers its value, as the shell prints it after any routine (messOn last:
        # the start-up's progress lines need the development threshold).
        for line in ('messOff', 'messOn', 'go'):
            self.assertTrue(self.meter.shell(line).endswith('value = 0 = 0x0\n-> '), line)
        out = self.meter.wait_for('ready:')
        for line in ('VERSION: A2.06.01..', 'FW_DATE: ', '-' * 41,
                     'root_process: all processes started'):
            self.assertIn(line, out)
        self.assertLess(out.index('all processes started'), out.index('ready:'))
        self.assertIn('tMAIN', self.meter.shell('i'))
        self.assertRegex(query(self.meter.raw, '*IDN?'), IDN)
        for line in ('ShowVersions', 'MBFlashUpdate', 'DSPState'):
            self.assertTrue(self.meter.shell(line).endswith('value = 0 = 0x0\n-> '), line)


if __name__ == '__main__':
    main()
