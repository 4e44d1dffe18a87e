#!/usr/bin/python3
"""The meter's raw-socket and telnet services as a test rack uses them for weeks.

usage: test_lan_longrun.py PATH_TO_TESSALINE

A bounded soak of raw-socket and telnet clients with a memory check, connect/close churn with a
thread count, keep-alive on the accepted socket, telnet protocol cases through a scripted peer,
NVRAM serial numbers that would break the answer, a data-directory entry of the wrong kind, and
the write-then-query pair of a default pyvisa-py client against a lone query.
"""
import os
import re
import sys
import threading
import time
import unittest

from meter import IDN, Meter, Raw, TelnetPeer, main

NV_PRODUCT_SERIAL = 379
NV_SERIAL_WIDTH = 32


def rss_kb(pid):
    with open(f'/proc/{pid}/status') as f:
        for line in f:
            if line.startswith('VmRSS:'):
                return int(line.split()[1])
    raise RuntimeError('no VmRSS')


def connect_raw(port, timeout=5):
    """A raw client, retried while the meter may still be seeing the previous one leave."""
    deadline = time.time() + timeout
    while True:
        c = Raw(port)
        try:
            c.query('*ESE?')
            return c
        except (EOFError, ConnectionResetError):
            c.close()
            if time.time() > deadline:
                raise


def telnet_answer(peer, command):
    """The response lines of one command, without the echo and the prompt."""
    peer.send(command + '\r\n')
    text = peer.read_until(b'SCPI> ').decode(errors='replace')
    return [l for l in text.split('\r\n') if l and l != 'SCPI> ' and l != command]


class Soak(unittest.TestCase):
    SECONDS = 25
    WARM_ROUNDS = 10000

    def test_mixed_clients_answer_every_query_and_memory_stays_flat(self):
        # A small allocator quarantine (address-sanitizer builds) so freed memory is reused as
        # in a plain build, and growth shows only what is really kept.
        asan = os.environ.get('ASAN_OPTIONS', '')
        meter = Meter(env={'ASAN_OPTIONS': (asan + ':' if asan else '') + 'quarantine_size_mb=4'})
        try:
            self.soak(meter)
        finally:
            self.assertEqual(0, meter.stop())

    def soak(self, meter):
        stop_at = time.time() + self.SECONDS
        lock = threading.Lock()
        state = {'rounds': 0, 'warm_rss': None, 'failures': []}

        def counted():
            with lock:
                state['rounds'] += 1
                if state['rounds'] == self.WARM_ROUNDS:
                    state['warm_rss'] = rss_kb(meter.proc.pid)

        def fail(text):
            with lock:
                state['failures'].append(text)

        def raw_client():
            c = connect_raw(meter.raw)
            n = 0
            try:
                while time.time() < stop_at:
                    answer = c.query('*IDN?')
                    if not IDN.match(answer):
                        fail('raw: ' + answer)
                    n += 1
                    counted()
                    if n % 3000 == 0:  # a client that comes and goes now and then
                        c.close()
                        c = connect_raw(meter.raw)
            except Exception as e:  # noqa: BLE001  (reported by the main thread)
                fail(f'raw: {e!r}')
            finally:
                c.close()

        def telnet_client():
            t = TelnetPeer(meter.telnet)
            try:
                t.read_until(b'SCPI> ')
                while time.time() < stop_at:
                    lines = telnet_answer(t, '*IDN?')
                    if len(lines) != 1 or not IDN.match(lines[0]):
                        fail(f'telnet: {lines!r}')
                    counted()
            except Exception as e:  # noqa: BLE001
                fail(f'telnet: {e!r}')
            finally:
                t.close()

        workers = [threading.Thread(target=raw_client), threading.Thread(target=telnet_client)]
        for w in workers:
            w.start()
        for w in workers:
            w.join()
        end_rss = rss_kb(meter.proc.pid)
        if os.environ.get('TESS_SOAK_REPORT'):
            print(f'\nsoak: {state["rounds"]} rounds, RSS {state["warm_rss"]} kB after '
                  f'{self.WARM_ROUNDS}, {end_rss} kB at the end', file=sys.stderr)
        self.assertEqual([], state['failures'][:5])
        self.assertGreaterEqual(state['rounds'], self.WARM_ROUNDS * 3 // 2,
                                'too few rounds for the memory check')
        self.assertIsNotNone(state['warm_rss'])
        # The bound holds a leak of a few hundred bytes a round far outside it; the measuring
        # channels, display task and USB host of a running meter add allocator caches of their own.
        self.assertLess(end_rss - state['warm_rss'], 12 * 1024,
                        f'RSS {state["warm_rss"]} kB after {self.WARM_ROUNDS} rounds, '
                        f'{end_rss} kB after {state["rounds"]}')
        self.assertNotIn(b'semTake timed out', meter.log)


class Services(unittest.TestCase):
    def setUp(self):
        self.meter = Meter()

    def tearDown(self):
        self.assertEqual(0, self.meter.stop())

    def test_connect_close_churn_keeps_threads_few_and_refuses_nobody(self):
        _, base_tasks = self.meter.counts()
        most = 0
        for i in range(1500):
            c = Raw(self.meter.raw)
            try:
                self.assertRegex(c.query('*IDN?'), IDN, f'cycle {i}')
            except (EOFError, ConnectionResetError):
                self.fail(f'cycle {i}: refused although the previous client had closed')
            finally:
                c.close()
            most = max(most, self.meter.counts()[1])
        # Each live client has its connection task and watchdog; a closed one's threads end
        # within milliseconds, so only a few are ever alive together.
        self.assertLessEqual(most, base_tasks + 12)

    def test_accepted_socket_has_keep_alive(self):
        c = connect_raw(self.meter.raw)
        try:
            client_port = c.s.getsockname()[1]
            timers = {}
            for table in ('/proc/net/tcp',):
                with open(table) as f:
                    for line in f.readlines()[1:]:
                        fields = line.split()
                        local, remote = fields[1], fields[2]
                        if int(local.split(':')[1], 16) == self.meter.raw and \
                                int(remote.split(':')[1], 16) == client_port:
                            timer, when = fields[5].split(':')
                            timers[timer] = int(when, 16)
            # Timer 2 is the keep-alive timer; it is at most the idle time (60 s, in 1/100 s).
            self.assertIn('02', timers, timers)
            self.assertLessEqual(timers['02'], 60 * 100 + 100)
            self.assertRegex(c.query('*IDN?'), IDN)
        finally:
            c.close()

    def test_telnet_protocol_cases(self):
        cases = [
            # name, bytes sent first, then a query: the answer it must get
            ('IAC and a byte below 0xF0 is a no-op', b'\xff\x2aIDN?\r\n', '*IDN?'),
            ('a line ended by LF alone', b'', '*IDN?\n'),
            ('WONT and DONT for options that are off', b'\xff\xfc\x05\xff\xfe\x28\xff\xfe\x00',
             '*IDN?'),
        ]
        for name, first, query in cases:
            with self.subTest(name):
                t = TelnetPeer(self.meter.telnet)
                try:
                    t.read_until(b'SCPI> ')
                    offers = len(t.options)
                    if first:
                        t.s.sendall(first)
                    t.s.sendall(query.encode() + (b'' if query.endswith('\n') else b'\r\n'))
                    text = t.read_until(b'A2.06.01', timeout=10).decode(errors='replace')
                    # A message the parser refused ("IDN?") has its prompt before the answer.
                    self.assertRegex(re.split(r'\r?\n', text)[-1].removeprefix('SCPI> '), IDN)
                    # Nothing was negotiated for the options that were off.
                    self.assertEqual(offers, len(t.options), t.options)
                finally:
                    t.close()


class StoredData(unittest.TestCase):
    """Meters started on a prepared data directory."""

    @classmethod
    def setUpClass(cls):
        meter = Meter()
        try:
            with open(os.path.join(meter.data, 'host-nvram.bin'), 'rb') as f:
                cls.factory = f.read()
        finally:
            meter.stop()
        assert len(cls.factory) == 1024

    def start(self, prepare):
        meter = Meter(prepare=prepare)
        self.addCleanup(lambda: self.assertEqual(0, meter.stop()))
        return meter

    def test_serials_that_would_split_the_answer(self):
        cases = [
            ('newline', b'AB\nC'),
            ('separators', b'X;Y,Z'),
            ('erased', b'\xff' * NV_SERIAL_WIDTH),
            ('unprintable', b'\x01Q\x7f\x80R'),
        ]
        for name, serial in cases:
            with self.subTest(name):
                field = (serial + b'\0' * NV_SERIAL_WIDTH)[:NV_SERIAL_WIDTH]
                image = bytearray(self.factory)
                image[NV_PRODUCT_SERIAL:NV_PRODUCT_SERIAL + NV_SERIAL_WIDTH] = field

                def prepare(data, image=bytes(image)):
                    with open(os.path.join(data, 'host-nvram.bin'), 'wb') as f:
                        f.write(image)
                meter = self.start(prepare)
                c = connect_raw(meter.raw)
                try:
                    for _ in range(2):
                        answer = c.query('*IDN?')
                        fields = answer.split(',')
                        self.assertEqual(4, len(fields), answer)
                        self.assertTrue(all(' ' <= ch <= '~' for ch in answer), repr(answer))
                        self.assertRegex(fields[2], r'^[!-~]+$')
                    # Still in step: the next answer belongs to the next query.
                    self.assertEqual('+0', c.query('*ESE?'))
                finally:
                    c.close()
                deadline = time.time() + 5
                while b'cannot go into an answer' not in meter.log and time.time() < deadline:
                    time.sleep(0.05)
                self.assertEqual(1, meter.log.count(b'cannot go into an answer'), meter.log[-2000:])

    def test_nvram_file_that_is_a_directory(self):
        meter = self.start(lambda data: os.mkdir(os.path.join(data, 'host-nvram.bin')))
        self.assertIn(b'not a regular file', meter.log)
        c = connect_raw(meter.raw)
        try:
            self.assertEqual('Quantrel Technologies,Q7732A,SIM0000001,A2.06.01', c.query('*IDN?'))
        finally:
            c.close()
        self.assertTrue(os.path.isdir(os.path.join(meter.data, 'host-nvram.bin')))


class Latency(unittest.TestCase):
    def setUp(self):
        self.meter = Meter()

    def tearDown(self):
        self.assertEqual(0, self.meter.stop())

    def test_write_then_query_costs_little_more_than_a_lone_query(self):
        import pyvisa
        rm = pyvisa.ResourceManager('@py')
        inst = rm.open_resource(f'TCPIP::127.0.0.1::{self.meter.raw}::SOCKET',
                                read_termination='\n', write_termination='\n', timeout=10000)
        try:
            for _ in range(20):
                inst.query('*IDN?')
            rounds = 100
            t0 = time.perf_counter()
            for _ in range(rounds):
                inst.query('*IDN?')
            lone = time.perf_counter() - t0
            t0 = time.perf_counter()
            for _ in range(rounds):
                inst.write('*ESE 0')
                inst.query('*IDN?')
            pair = time.perf_counter() - t0
            # A write held back (a delayed acknowledgement or a coalesced segment waits 40 ms or
            # more) shows as tens of milliseconds a round; a loaded host adds a fraction of one.
            added = (pair - lone) / rounds
            self.assertLess(added, 0.005, f'lone {lone / rounds * 1e3:.3f} ms, '
                            f'pair {pair / rounds * 1e3:.3f} ms')
        finally:
            inst.close()
            rm.close()


if __name__ == '__main__':
    main()
