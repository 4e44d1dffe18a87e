#!/usr/bin/python3
"""Every remote face of the running meter at once, for a bounded time: a raw-socket client
(pyvisa-py SOCKET), a telnet peer, a VXI-11 client (pyvisa-py INSTR), the bench's USB host and
front-panel key presses through the bench control.

usage: test_soak.py PATH_TO_TESSALINE

TESS_SOAK_SECONDS sets the soak's length (default 60); TESS_SOAK_REPORT=1 prints the rounds and
the samples. Each client owns one enable register of the status system and writes a new value
into it every round, asking for it back in the same message: an answer that belongs to another
client, to an earlier round or to none shows as a wrong value, a lost one as a timeout. After a
warm-up the meter's resident memory, threads and descriptors are sampled, and again at the end
with the same clients connected. VXI-11 registers with the port mapper (tools/rpcbind.sh starts
one when none answers).
"""
import os
import sys
import threading
import time
import unittest

import meter
from meter import IDN, TelnetPeer, bench, main, until
from test_lan_longrun import rss_kb
from test_vxi11 import INST0, port_mapper

SECONDS = float(os.environ.get('TESS_SOAK_SECONDS', '60'))
# Keys that move through the menus without changing a setting; `local` gives the panel back its
# keys, which every SCPI command locks again.
KEYS = ('local', 'system', 'down', 'up', 'next', 'channel', 'right', 'left', 'trigger', 'local',
        'system')


class Meter(meter.Meter):
    """The meter with a bench control and a small allocator quarantine in sanitizer builds, so
    that freed memory is reused as in a plain build and growth shows only what is really kept."""

    def __init__(self):
        asan = os.environ.get('ASAN_OPTIONS', '')
        super().__init__(bench=True,
                         env={'ASAN_OPTIONS': (asan + ':' if asan else '') + 'quarantine_size_mb=4'})


def pyvisa_open(resource, timeout_ms):
    """A pyvisa-py resource. pyvisa keeps one resource manager per library, shared by every
    thread, so it is closed by the test only: a client closes its own resource."""
    import pyvisa
    return pyvisa.ResourceManager('@py').open_resource(
        resource, read_termination='\n', write_termination='\n', timeout=timeout_ms)


class RawClient:
    """pyvisa-py over the raw socket; the service takes one client at a time, so a new
    connection is asked again while the meter still sees the previous one leave."""
    name = 'raw'
    register = '*ESE'
    modulus = 256
    reopen_every = 400

    def __init__(self, meter):
        self.resource = f'TCPIP::127.0.0.1::{meter.raw}::SOCKET'
        self.inst = None
        self.open()

    def open(self):
        import pyvisa
        deadline = time.time() + 10
        while True:
            self.inst = pyvisa_open(self.resource, 2000)
            try:
                if IDN.match(self.inst.query('*IDN?')):
                    self.inst.timeout = 20000
                    return
                raise AssertionError('raw: no identity on a new connection')
            except (pyvisa.errors.VisaIOError, ConnectionError, OSError):
                self.close()
                if time.time() > deadline:
                    raise

    def ask(self, text):
        return self.inst.query(text)

    def close(self):
        try:
            if self.inst is not None:
                self.inst.close()
        except Exception:  # noqa: BLE001  (a connection the meter had already dropped)
            pass
        self.inst = None


class TelnetClient:
    name = 'telnet'
    register = ':STAT:OPER:ENAB'
    modulus = 32768
    reopen_every = 400

    def __init__(self, meter):
        self.port = meter.telnet
        self.peer = None
        self.open()

    def open(self):
        deadline = time.time() + 10
        while True:
            self.peer = TelnetPeer(self.port)
            try:
                self.peer.read_until(b'SCPI> ', timeout=20)
                return
            except (EOFError, ConnectionError):
                self.close()
                if time.time() > deadline:
                    raise

    def ask(self, text):
        self.peer.send(text + '\r\n')
        lines = self.peer.read_until(b'SCPI> ', timeout=20).decode(errors='replace').split('\r\n')
        # The echo, the answer, the prompt.
        if len(lines) != 3 or lines[0] != text or lines[2] != 'SCPI> ':
            return repr(lines)
        return lines[1]

    def close(self):
        if self.peer is not None:
            self.peer.close()
        self.peer = None


class Vxi11Client:
    name = 'vxi-11'
    register = ':STAT:QUES:ENAB'
    modulus = 32768
    reopen_every = 300

    def __init__(self, meter):
        self.inst = None
        self.open()

    def open(self):
        self.inst = pyvisa_open(INST0, 20000)

    def ask(self, text):
        return self.inst.query(text)

    close = RawClient.close


class UsbClient:
    """The bench's simulated USBTMC host: one bench-control connection of its own."""
    name = 'usb'
    register = ':STAT:DEV:ENAB'
    modulus = 32768
    reopen_every = 0

    def __init__(self, meter):
        self.bench = bench.Bench(meter.bench_port, timeout=20)

    def ask(self, text):
        self.bench.command('usb write ' + text)
        return self.bench.command('usb read')

    def close(self):
        self.bench.close()


CLIENTS = (RawClient, TelnetClient, Vxi11Client, UsbClient)


class Soak(unittest.TestCase):
    def setUp(self):
        import pyvisa
        port_mapper()
        self.meter = Meter()
        self.addCleanup(lambda: self.assertEqual(0, self.meter.stop()))
        self.addCleanup(pyvisa.ResourceManager('@py').close)
        with bench.Bench(self.meter.bench_port) as b:
            until(lambda: self._usb_ready(b), 60, 'the USB host enumerates the meter')

    @staticmethod
    def _usb_ready(b):
        try:
            return b.command('usb stb')
        except bench.BenchError as e:
            if 'not enumerated' not in str(e):
                raise
            return None

    def test_every_face_at_once_answers_each_its_own_and_nothing_grows(self):
        lock = threading.Lock()
        failures = []
        rounds = {c.name: 0 for c in CLIENTS}
        rounds['keys'] = 0
        started = time.time()
        stop_at = started + SECONDS
        warm_at = started + max(10.0, SECONDS / 4)
        # Every client is connected and idle while a sample is taken: at the warm-up and at the
        # end.
        warm = threading.Barrier(len(CLIENTS) + 2)
        resume = threading.Event()
        done = threading.Barrier(len(CLIENTS) + 2)
        release = threading.Event()

        def pause_once(state):
            if not state and time.time() >= warm_at:
                try:
                    warm.wait(timeout=SECONDS + 120)
                    resume.wait(timeout=60)
                except threading.BrokenBarrierError:
                    pass
                return True
            return state

        def fail(text):
            with lock:
                failures.append(text)
            warm.abort()   # nobody waits for the warm-up of a failed client

        def client_loop(kind):
            client = None
            k = 0
            try:
                client = kind(self.meter)
                paused = False
                while time.time() < stop_at:
                    paused = pause_once(paused)
                    k += 1
                    value = (k * 37) % kind.modulus
                    text = f'{kind.register} {value};{kind.register}?'
                    got = client.ask(text)
                    if got != f'+{value}':
                        fail(f'{kind.name} round {k}: {text!r} answered {got!r}')
                        return
                    if k % 16 == 0:
                        got = client.ask('*IDN?')
                        if not IDN.match(got):
                            fail(f'{kind.name} round {k}: *IDN? answered {got!r}')
                            return
                    with lock:
                        rounds[kind.name] += 1
                    if kind.reopen_every and k % kind.reopen_every == 0:
                        client.close()
                        client.open()
            except Exception as e:  # noqa: BLE001  (reported by the main thread)
                fail(f'{kind.name} round {k}: {e!r}')
            finally:
                try:
                    done.wait(timeout=SECONDS + 120)
                    release.wait(timeout=60)
                except threading.BrokenBarrierError:
                    pass
                if client is not None:
                    client.close()

        def keys_loop():
            b = None
            try:
                b = bench.Bench(self.meter.bench_port, timeout=20)
                i = 0
                paused = False
                while time.time() < stop_at:
                    paused = pause_once(paused)
                    name = KEYS[i % len(KEYS)]
                    got = b.answer('key ' + name)
                    if got != 'ok':
                        fail(f'keys: key {name} answered {got!r}')
                        return
                    i += 1
                    with lock:
                        rounds['keys'] += 1
                    time.sleep(0.05)
            except Exception as e:  # noqa: BLE001
                fail(f'keys: {e!r}')
            finally:
                try:
                    done.wait(timeout=SECONDS + 120)
                    release.wait(timeout=60)
                except threading.BrokenBarrierError:
                    pass
                if b is not None:
                    b.close()

        workers = [threading.Thread(target=client_loop, args=(c,), daemon=True) for c in CLIENTS]
        workers.append(threading.Thread(target=keys_loop, daemon=True))
        for w in workers:
            w.start()
        try:
            samples = []   # (seconds, kB) for the report
            while time.time() < warm_at:
                samples.append((round(time.time() - started), rss_kb(self.meter.proc.pid)))
                time.sleep(min(5.0, max(0.0, warm_at - time.time())))
            try:
                warm.wait(timeout=120)
            except threading.BrokenBarrierError:
                self.fail(f'a client failed or hung before the warm-up: {failures[:5]}')
            warm_rounds = dict(rounds)
            warm_rss = rss_kb(self.meter.proc.pid)
            warm_fds, warm_tasks = self.meter.counts()
            resume.set()
            while time.time() < stop_at - 5:
                time.sleep(5)
                samples.append((round(time.time() - started), rss_kb(self.meter.proc.pid)))
            try:
                done.wait(timeout=SECONDS + 120)
            except threading.BrokenBarrierError:
                self.fail(f'a client hung: {failures[:5]}')
            end_rss = rss_kb(self.meter.proc.pid)
            # A descriptor or task that lives for a moment (a connection being let go) shows in
            # one sample only; a leak stays for the whole wait.
            deadline = time.time() + 20
            while True:
                fds, tasks = self.meter.counts()
                if (fds <= warm_fds and tasks <= warm_tasks) or time.time() > deadline:
                    break
                time.sleep(0.2)
        finally:
            resume.set()
            release.set()
            for w in workers:
                w.join(timeout=60)
        report = (f'rounds {rounds} ({warm_rounds} at the warm-up); RSS {warm_rss} kB after '
                  f'warm-up, {end_rss} kB at the end; descriptors {warm_fds} -> {fds}, threads '
                  f'{warm_tasks} -> {tasks}; RSS (s, kB) {samples}')
        if os.environ.get('TESS_SOAK_REPORT'):
            print('\nsoak: ' + report, file=sys.stderr)
        self.assertEqual([], failures[:5], report)
        for name, n in rounds.items():
            self.assertGreater(n - warm_rounds[name], 20, f'{name} hardly ran after the warm-up: {report}')
        self.assertLessEqual(fds, warm_fds, report)
        self.assertLessEqual(tasks, warm_tasks, report)
        self.assertLess(end_rss - warm_rss, 16 * 1024, report)
        self.assertNotIn('semTake timed out', self.meter.output())
        self.assertNotIn('Assertion failed', self.meter.output())
        self.front_panel_still_takes_keys()

    def front_panel_still_takes_keys(self):
        """After the soak the panel's last key is the one pressed now."""
        client = RawClient(self.meter)
        try:
            with bench.Bench(self.meter.bench_port) as b:
                for name, code in (('next', 0x42), ('format', 0x43)):
                    b.key(name)
                    until(lambda: True if client.ask('DIAG:FPAN:KEYP?') == f'+{code}' else None,
                          30, f'the last key is {name}')
            self.assertEqual('+0,"No error"', client.ask('SYST:ERR?'))
        finally:
            client.close()


if __name__ == '__main__':
    main()
