#!/usr/bin/python3
"""Client of the simulated bench's control (tessaline --bench-port N, 5030 under `make run`).

As a command line:
    tools/bench.py [--port N] COMMAND...      one command, e.g. `tools/bench.py sensor A unplug`
    tools/bench.py [--port N]                 commands from standard input, one a line
It prints the answer's value (or "ok") and exits 0; on an "error" answer it prints the text to
standard error and exits 1; when the control cannot be reached it exits 2.

As a module:
    import bench
    with bench.Bench(port) as b:
        b.plug('A', 'w-series', serial='SN1', rear=False)
        b.power('A', -20)
        b.status()['sensor.a.front']      # 'w-series/SN1'
        b.key('system')                   # a front-panel key, by its legend
Every method sends one command and returns its value ('' for a plain "ok"); an "error" answer
raises BenchError. The control listens on 127.0.0.1 only.
"""
import socket
import sys

DEFAULT_PORT = 5030
HOST = '127.0.0.1'


class BenchError(Exception):
    """The control answered "error <text>"."""


class Bench:
    def __init__(self, port=DEFAULT_PORT, timeout=10.0):
        self.sock = socket.create_connection((HOST, port), timeout=timeout)
        self.buf = b''

    def close(self):
        self.sock.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def answer(self, line):
        """Sends one command line and returns the answer line as the control gave it."""
        self.sock.sendall(line.encode() + b'\n')
        while b'\n' not in self.buf:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise ConnectionError('the bench control closed the connection')
            self.buf += chunk
        got, self.buf = self.buf.split(b'\n', 1)
        return got.decode()

    def command(self, line):
        """Sends one command; its value ('' for "ok"), or BenchError for "error <text>"."""
        got = self.answer(line)
        if got == 'ok':
            return ''
        if got.startswith('ok '):
            return got[3:]
        if got.startswith('error'):
            raise BenchError(got[6:])
        raise ConnectionError('unexpected answer: ' + got)

    # ---- sensors ----
    def plug(self, channel, family, serial=None, rear=False):
        words = ['sensor', channel, 'plug', family]
        if serial:
            words.append(serial)
        if rear:
            words.append('rear')
        return self.command(' '.join(words))

    def unplug(self, channel, connector=None):
        return self.command('sensor %s unplug%s' % (channel, ' ' + connector if connector else ''))

    def move(self, channel, connector):
        return self.command('sensor %s move %s' % (channel, connector))

    def temperature(self, channel, degc):
        return self.command('sensor %s temperature %r' % (channel, float(degc)))

    # ---- inputs ----
    def power(self, channel, dbm):
        return self.command('input %s power %r' % (channel, float(dbm)))

    def frequency(self, channel, hz):
        return self.command('input %s frequency %r' % (channel, float(hz)))

    def cw(self, channel):
        return self.command('input %s cw' % channel)

    def pulse(self, channel, period, width, rise=None):
        line = 'input %s pulse %r %r' % (channel, float(period), float(width))
        if rise is not None:
            line += ' %r' % float(rise)
        return self.command(line)

    def noise(self, channel, crest_db):
        return self.command('input %s noise %r' % (channel, float(crest_db)))

    # ---- the rest ----
    def reference(self, on, channel=None):
        return self.command('reference %s%s' % ('on' if on else 'off', ' ' + channel if channel else ''))

    def fault(self, device, fault, *args):
        return self.command(' '.join(['fault', device, fault] + [str(a) for a in args]))

    def clear_faults(self):
        return self.command('fault clear')

    def seed(self, n):
        return self.command('seed %d' % n)

    def world(self, kind):
        """'physical' (each sensor family's noise, drift and video bandwidth) or 'ideal'."""
        return self.command('world ' + kind)

    def path(self, channel, part, key, value):
        """One setting of a channel's path model: part 'peak' (offset, gain, noise, bow) or 'cw'
        (offset, gain, noise, bow, tau), e.g. path('A', 'cw', 'tau', 0.01)."""
        return self.command('path %s %s %s %s' % (channel, part, key, repr(float(value))))

    def path_ideal(self, channel):
        """The channel's peak and CW path model back to ideal."""
        return self.command('path %s ideal' % channel)

    # ---- the rear panel ----
    def trigger(self):
        """One edge into the rear-panel trigger input."""
        return self.command('trigger')

    def recorder(self, output):
        """The recorder output's (1 or 2) DAC code."""
        return int(self.command('recorder %d' % output))

    def calibrator(self):
        """True while the reference calibrator's output is on."""
        return self.command('calibrator') == 'on'

    # ---- the front panel ----
    def backlight(self):
        """True while the panel drives the LCD backlight."""
        return self.command('backlight') == 'on'

    def key(self, name):
        """Presses and releases the front-panel key of that legend (e.g. 'soft1', 'preset')."""
        return self.command('key %s' % name)

    def knob(self, steps):
        """Turns the knob by steps (positive clockwise)."""
        return self.command('knob %d' % steps)

    def status(self):
        """The whole bench as a dict of its key=value fields."""
        return dict(field.split('=', 1) for field in self.command('status').split())


def main(argv):
    port = DEFAULT_PORT
    args = argv[1:]
    if args[:1] == ['--port']:
        if len(args) < 2 or not args[1].isdigit():
            sys.stderr.write('usage: bench.py [--port N] [COMMAND...]\n')
            return 2
        port = int(args[1])
        args = args[2:]
    elif args[:1] in (['-h'], ['--help']):
        sys.stdout.write(__doc__)
        return 0
    try:
        client = Bench(port)
    except OSError as e:
        sys.stderr.write('bench.py: no bench control on %s:%d (%s)\n' % (HOST, port, e))
        return 2
    with client:
        lines = [' '.join(args)] if args else (l.strip() for l in sys.stdin)
        code = 0
        for line in lines:
            if not line:
                continue
            try:
                value = client.command(line)
                print(value if value else 'ok')
            except BenchError as e:
                sys.stderr.write('error %s\n' % e)
                code = 1
            except (OSError, ConnectionError) as e:
                sys.stderr.write('bench.py: %s\n' % e)
                return 2
        return code


if __name__ == '__main__':
    sys.exit(main(sys.argv))
