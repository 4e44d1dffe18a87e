#!/usr/bin/python3
"""The meter's VXI-11 and vrim-LAN services with real clients.

usage: test_vxi11.py PATH_TO_TESSALINE

Each test case starts the executable on free loopback ports with a fresh data directory. The
port mapper is the host's rpcbind on 127.0.0.1:111, started by tools/rpcbind.sh when none
answers; without one the tests fail. The namespaced cases (run as root, else skipped) put the
meter in a network namespace of their own with its own port mapper.
"""
import http.client
import os
import re
import socket
import struct
import subprocess
import sys
import threading
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from meter import (IDN, Meter, Raw, TelnetPeer, executable, free_port, main,  # noqa: E402
                   port_mapper)

from pyvisa_py.protocols import rpc, vxi11  # noqa: E402

INST0 = 'TCPIP::127.0.0.1::inst0::INSTR'
GPIB13 = 'TCPIP::127.0.0.1::qxib7,13::INSTR'
LAN_CORE, LAN_CB = 0x2000A510, 0x2000A512
LOOPBACK = 0x7F000001


class LoggedMeter(Meter):
    """The meter, its log looked at a line at a time."""

    @property
    def lines(self):
        return self.output().splitlines()

    def wait_line(self, text, count=1, timeout=10):
        return self.seen(text, count, timeout)


def intr_chan(core, addr, port, prog=vxi11.DEVICE_INTR_PROG, vers=1, family=0):
    """create_intr_chan with the remote-function record (pyvisa-py packs it wrongly)."""
    return core.make_call(vxi11.CREATE_INTR_CHAN, (addr, port, prog, vers, family),
                          core.packer.pack_device_remote_func_parms,
                          core.unpacker.unpack_device_error)


class RawRpc:
    """Sun RPC calls over one TCP connection, built by hand: a record mark, the call header with
    empty credentials and the arguments as given (XDR words)."""

    def __init__(self, port, prog, vers=1):
        self.s = socket.create_connection(('127.0.0.1', port), timeout=10)
        self.prog, self.vers, self.xid = prog, vers, 0x5150

    @staticmethod
    def mapped_port(prog, vers=1):
        pm = RawRpc(111, 100000, 2)
        try:
            return pm.call(3, struct.pack('>4I', prog, vers, 6, 0))[0]
        finally:
            pm.close()

    @staticmethod
    def string(data):
        return struct.pack('>I', len(data)) + data + b'\0' * (-len(data) % 4)

    def _exactly(self, n):
        got = b''
        while len(got) < n:
            more = self.s.recv(n - len(got))
            if not more:
                raise EOFError('connection closed')
            got += more
        return got

    def call(self, proc, args=b''):
        """The reply's words after a successful accept (RPC-level failures raise)."""
        self.xid += 1
        body = struct.pack('>10I', self.xid, 0, 2, self.prog, self.vers, proc, 0, 0, 0, 0) + args
        self.s.sendall(struct.pack('>I', 0x80000000 | len(body)) + body)
        reply = b''
        while True:
            mark = struct.unpack('>I', self._exactly(4))[0]
            reply += self._exactly(mark & 0x7FFFFFFF)
            if mark & 0x80000000:
                break
        xid, kind, status, _, verf_len = struct.unpack('>5I', reply[:20])
        at = 20 + verf_len
        accept = struct.unpack('>I', reply[at:at + 4])[0]
        if (xid, kind, status, accept) != (self.xid, 1, 0, 0):
            raise rpc.RPCError(f'reply {kind} {status} {accept}')
        rest = reply[at + 4:]
        return struct.unpack(f'>{len(rest) // 4}I', rest)

    def close(self):
        self.s.close()


class Listener:
    """A client-side callback server: accepts connections and keeps them."""

    def __init__(self):
        self.s = socket.socket()
        self.s.bind(('127.0.0.1', 0))
        self.s.listen(4)
        self.port = self.s.getsockname()[1]

    def accept(self, timeout):
        self.s.settimeout(timeout)
        try:
            c, _ = self.s.accept()
            return c
        except socket.timeout:
            return None

    def close(self):
        self.s.close()


class Vxi11Case(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        port_mapper()

    def setUp(self):
        self.meter = LoggedMeter()
        self.assertTrue(self.meter.wait_line('VXI-11 remote interface running', timeout=1))
        self.clients = []

    def tearDown(self):
        for c in self.clients:
            try:
                c.close()
            except OSError:
                pass
        self.assertEqual(0, self.meter.stop())

    def core(self):
        c = vxi11.CoreClient('127.0.0.1')
        self.clients.append(c)
        return c

    def link(self, core, name='inst0'):
        error, lid, abort_port, max_recv = core.create_link(1, False, 0, name)
        self.assertEqual(0, error, name)
        return lid, abort_port, max_recv


class WithPyvisa(Vxi11Case):
    def test_both_devices_answer_poll_clear_trigger_and_lock(self):
        import pyvisa
        rm = pyvisa.ResourceManager('@py')
        try:
            for name in (INST0, GPIB13):
                with self.subTest(device=name):
                    a = rm.open_resource(name, timeout=5000)
                    b = rm.open_resource(name, timeout=500)
                    self.assertRegex(a.query('*IDN?').strip(), IDN)
                    a.write('*IDN?')
                    deadline = time.time() + 5
                    while not a.read_stb() & 0x10 and time.time() < deadline:
                        time.sleep(0.02)
                    self.assertTrue(a.read_stb() & 0x10)  # MAV
                    a.clear()
                    self.assertFalse(a.read_stb() & 0x10)  # the clear dropped the answer
                    a.assert_trigger()
                    a.lock_excl()
                    with self.assertRaises(pyvisa.errors.VisaIOError) as refused:
                        b.lock_excl(timeout=100)
                    self.assertEqual(pyvisa.constants.StatusCode.error_resource_locked,
                                     refused.exception.error_code)
                    a.unlock()
                    b.lock_excl(timeout=100)
                    b.unlock()
                    self.assertRegex(b.query('*IDN?').strip(), IDN)
                    a.close()
                    b.close()
            # Sessions on the two names asking at once: every answer goes to the one that asked.
            a = rm.open_resource(INST0, timeout=5000)
            b = rm.open_resource(GPIB13, timeout=5000)
            a.write('*CLS')  # the triggers above left "Trigger ignored" errors
            # B's query comes while A's answer is unread: it waits for A's read.
            a.write('*IDN?')
            answer = []
            second = threading.Thread(target=lambda: answer.append(b.query('SYST:ERR?')))
            second.start()
            time.sleep(0.3)
            self.assertRegex(a.read().strip(), IDN)
            second.join(10)
            self.assertEqual(['+0,"No error"'], [t.strip() for t in answer])
            # Both asking in loops at once.
            got = {a: [], b: []}

            def ask(session, query):
                for _ in range(8):
                    got[session].append(session.query(query).strip())
            loops = [threading.Thread(target=ask, args=(a, '*IDN?')),
                     threading.Thread(target=ask, args=(b, 'SYST:ERR?'))]
            for t in loops:
                t.start()
            for t in loops:
                t.join(60)
            self.assertEqual(8, len(got[a]))
            for text in got[a]:
                self.assertRegex(text, IDN)
            self.assertEqual(['+0,"No error"'] * 8, got[b])
            a.close()
            b.close()
        finally:
            rm.close()

    def test_help_names_the_program_numbers_setting_and_bad_values_are_refused(self):
        out = subprocess.run([executable(), '--help'], capture_output=True, text=True).stdout
        self.assertIn('--vrim-lan-programs', out)
        for bad in ('0x100,0x2000A511,0x2000A512', '0x20000001,0x20000001,0x20000002', '1,2'):
            r = subprocess.run([executable(), '--vrim-lan-programs', bad], capture_output=True,
                               text=True)
            self.assertEqual(2, r.returncode, bad)

    def test_lxi_scpi_over_vxi11(self):
        out = subprocess.run(['lxi', 'scpi', '-a', '127.0.0.1', '*IDN?'],
                             capture_output=True, text=True, timeout=30).stdout.strip()
        self.assertRegex(out, IDN)


class WithTheProtocolModule(Vxi11Case):
    def test_abort_is_answered_on_the_abort_port(self):
        core = self.core()
        lid, abort_port, max_recv = self.link(core)
        self.assertEqual(131072, max_recv)
        abort = rpc.RawTCPClient('127.0.0.1', vxi11.DEVICE_ASYNC_PROG, 1, abort_port)
        abort.packer, abort.unpacker = vxi11.Vxi11Packer(), vxi11.Vxi11Unpacker('')
        self.clients.append(abort)
        call = lambda l: abort.make_call(1, l, abort.packer.pack_device_link,  # noqa: E731
                                         abort.unpacker.unpack_device_error)
        self.assertEqual(0, call(lid))
        self.assertEqual(4, call(lid + 1000))
        # The core connection goes on between abort requests.
        self.assertEqual((0, 6), core.device_write(lid, 2000, 0, 8, b'*IDN?\n'))
        error, reason, data = core.device_read(lid, 1024, 2000, 0, 0, 0)
        self.assertRegex(data.decode().strip(), IDN)
        self.assertEqual(0, call(lid))

    def test_link_names_ids_and_locks(self):
        core = self.core()
        self.assertEqual(8, core.create_link(1, False, 0, 'vxi')[0])
        self.assertEqual(8, core.create_link(1, False, 0, 'vxi11')[0])
        self.assertEqual(3, core.create_link(1, False, 0, 'vxi,5')[0])  # reaches the library
        lid, _, _ = self.link(core)
        other = self.core()
        self.assertEqual(4, other.device_write(lid, 1000, 0, 8, b'*CLS\n')[0])
        self.assertEqual(4, other.device_lock(lid, 0, 100))
        self.assertEqual(0, core.device_lock(lid, 0, 100))
        self.assertEqual(11, core.device_lock(lid, 0, 100))
        # create_link with a lock while another link holds it: 11, no link left behind.
        self.assertEqual(11, other.create_link(2, True, 0, 'inst0')[0])
        self.assertEqual(0, core.device_unlock(lid))
        self.assertEqual(12, core.device_unlock(lid))
        error, locked, _, _ = other.create_link(2, True, 100, 'inst0')
        self.assertEqual(0, error)
        self.assertEqual(11, core.device_lock(lid, 0, 100))
        self.assertEqual(0, other.destroy_link(locked))
        self.assertEqual(4, other.destroy_link(locked))
        self.assertEqual(0, core.device_lock(lid, 0, 100))
        # A name with a NUL inside names no device (not the one before the NUL).
        raw = RawRpc(RawRpc.mapped_port(vxi11.DEVICE_CORE_PROG), vxi11.DEVICE_CORE_PROG)
        try:
            for name, error in ((b'inst0\0evil', 3), (b'inst0\0', 3), (b'\0', 3), (b'inst0', 0)):
                with self.subTest(name=name):
                    reply = raw.call(10, struct.pack('>3I', 1, 0, 0) + RawRpc.string(name))
                    self.assertEqual(error, reply[0])
        finally:
            raw.close()

    def test_docmd_codes(self):
        core = self.core()
        lid, _, _ = self.link(core, 'qxib7,13')
        cases = [(0x020005, b'', 8), (0x1001, b'\0' * 16, 8), (0x1001, b'', 8), (0x7777, b'', 8),
                 (0x020010, b'', 0), (0x000003, b'', 5)]
        for cmd, data, error in cases:
            with self.subTest(cmd=hex(cmd), size=len(data)):
                got, out = core.device_docmd(lid, 0, 2000, 0, cmd, False, 1, data)
                self.assertEqual(error, got)
                if cmd in (0x020005, 0x020010):
                    self.assertEqual(b'', out)
        # The clear of docmd 0x020010 drops an unread answer.
        core.device_write(lid, 2000, 0, 8, b'*IDN?\n')
        time.sleep(0.2)
        self.assertEqual(0, core.device_docmd(lid, 0, 2000, 0, 0x020010, False, 1, b'')[0])
        self.assertFalse(core.device_read_stb(lid, 0, 0, 2000)[1] & 0x10)

    def test_clear_on_the_interface_clears_the_device_on_it(self):
        core = self.core()
        device, _, _ = self.link(core, 'qxib7,13')
        bus, _, _ = self.link(core, 'qxib7')
        self.assertEqual((0, 6), core.device_write(device, 2000, 0, 8, b'*IDN?\n'))
        deadline = time.time() + 5
        while not core.device_read_stb(device, 0, 0, 2000)[1] & 0x10 and time.time() < deadline:
            time.sleep(0.02)
        self.assertTrue(core.device_read_stb(device, 0, 0, 2000)[1] & 0x10)
        self.assertEqual(0, core.device_clear(bus, 0, 0, 2000))  # the universal device clear
        self.assertFalse(core.device_read_stb(device, 0, 0, 2000)[1] & 0x10)
        self.assertEqual(0, core.device_remote(device, 0, 0, 2000))  # with local lockout
        self.assertEqual(0, core.device_local(device, 0, 0, 2000))

    def test_interrupt_channel_and_srq_handles(self):
        core = self.core()
        lid, _, _ = self.link(core)
        self.assertEqual(6, core.destroy_intr_chan())
        listener = Listener()
        try:
            self.assertEqual(0, intr_chan(core, LOOPBACK, listener.port))
            back = listener.accept(5)
            self.assertIsNotNone(back)  # connected back to the asking peer
            back.close()
            self.assertEqual(29, intr_chan(core, LOOPBACK, listener.port))
            self.assertEqual(0, core.destroy_intr_chan())
            self.assertEqual(6, core.destroy_intr_chan())
            # Another host is refused and nothing is connected.
            self.assertEqual(8, intr_chan(core, 0x0A090807, listener.port))
            self.assertEqual(8, intr_chan(core, LOOPBACK, listener.port, prog=395186))
            self.assertEqual(8, intr_chan(core, LOOPBACK, listener.port, vers=2))
            # Never a system service's port on the client's host, nor one that only its low 16
            # bits would make the listener's.
            raw = RawRpc(RawRpc.mapped_port(vxi11.DEVICE_CORE_PROG), vxi11.DEVICE_CORE_PROG)
            try:
                for port in (22, 0, 1023, 0x10000 + listener.port):
                    with self.subTest(port=port):
                        func = struct.pack('>5I', LOOPBACK, port, vxi11.DEVICE_INTR_PROG, 1, 0)
                        self.assertEqual((8,), raw.call(25, func))
                self.assertIsNone(listener.accept(0.2))
                self.assertEqual((6,), raw.call(26))  # no channel was made
            finally:
                raw.close()
            self.assertEqual(0, core.device_enable_srq(lid, True, b'h' * 40))
            self.assertEqual(0, core.device_enable_srq(lid, True, b'abc'))
            self.assertEqual(0, core.device_enable_srq(lid, False, b''))
            self.assertEqual(4, core.device_enable_srq(lid + 99, True, b'abc'))
        finally:
            listener.close()


class Limits(Vxi11Case):
    def test_fifth_client_refused_and_slot_given_back(self):
        # The client counts are logged at level 3: the console raises the threshold.
        self.meter.stop()
        console = free_port()
        self.meter = LoggedMeter(args=('--console-port', str(console)))
        with socket.create_connection(('127.0.0.1', console), timeout=5) as shell:
            shell.sendall(b'messOn\n')
            time.sleep(0.3)
        first = [self.core() for _ in range(4)]
        for c in first:
            self.link(c)
        fifth = self.core()
        self.assertTrue(self.meter.wait_line('Max connections exceeded, client refused'))
        # The refused connection is closed unserved: the client sees its end, or a reset when a
        # call of its had come first (a call after the end would only time out in pyvisa-py).
        fifth.sock.settimeout(5)
        try:
            self.assertEqual(b'', fifth.sock.recv(1))
        except ConnectionResetError:
            pass
        for n in range(1, 5):
            self.assertTrue(self.meter.wait_line(f'Vxi11: new connection, {n} clients connected'),
                            n)
        first[0].close()
        self.assertTrue(self.meter.wait_line('Vxi11: disconnection, 3 clients connected'))
        deadline = time.time() + 5
        while True:
            try:
                self.link(self.core())
                break
            except (rpc.RPCError, OSError, EOFError):
                if time.time() > deadline:
                    raise
                time.sleep(0.2)

    def test_stopping_the_meter_removes_its_port_mapper_entries(self):
        def registered():
            out = subprocess.run(['rpcinfo', '-p', '127.0.0.1'], capture_output=True,
                                 text=True).stdout
            return {int(l.split()[0]) for l in out.splitlines()[1:] if l.split()}
        self.assertLessEqual({vxi11.DEVICE_CORE_PROG, LAN_CORE}, registered())
        self.assertEqual(0, self.meter.stop())
        self.assertFalse({vxi11.DEVICE_CORE_PROG, LAN_CORE} & registered())
        self.meter = LoggedMeter()

    def test_closing_with_links_open_leaves_nothing(self):
        before = self.meter.counts()
        for _ in range(3):
            c = vxi11.CoreClient('127.0.0.1')
            lid, _, _ = self.link(c)
            self.link(c, 'qxib7,13')
            self.assertEqual(0, c.device_lock(lid, 0, 100))
            c.close()
        # The lock went with its link and session (the server sees each close on its own time:
        # the lock request waits for the release).
        other = self.core()
        lid, _, _ = self.link(other)
        self.assertEqual(0, other.device_lock(lid, 1, 10000))
        self.assertEqual(0, other.device_unlock(lid))
        other.close()
        self.clients.remove(other)
        deadline = time.time() + 5
        while self.meter.counts() > before and time.time() < deadline:
            time.sleep(0.1)
        self.assertLessEqual(self.meter.counts()[0], before[0])
        self.assertLessEqual(self.meter.counts()[1], before[1])

    def test_oversized_arguments_get_garbage_replies_and_the_connection_answers(self):
        core = self.core()
        with self.assertRaises(rpc.RPCGarbageArgs):
            core.create_link(1, False, 0, 'i' * 300)
        lid, _, max_recv = self.link(core)
        with self.assertRaises(rpc.RPCGarbageArgs):
            core.device_write(lid, 2000, 0, 8, b'x' * (max_recv + 1))
        with self.assertRaises(rpc.RPCGarbageArgs):
            core.device_docmd(lid, 0, 2000, 0, 0x020000, False, 1, b'\x3f' * (max_recv + 1))
        self.assertEqual((0, 6), core.device_write(lid, 2000, 0, 8, b'*IDN?\n'))
        error, reason, data = core.device_read(lid, 200000, 2000, 0, 0, 0)
        self.assertEqual(0, error)
        self.assertRegex(data.decode().strip(), IDN)
        self.assertLessEqual(len(data), 131072)
        self.assertEqual(4, reason)  # END, and not the requested count


NS_SCRIPT = """set -e
mount -t tmpfs tmpfs /run
mkdir -p /run/rpcbind
rpcbind -w
for i in $(seq 50); do rpcinfo -p 127.0.0.1 >/dev/null 2>&1 && break; sleep 0.1; done
exec "$@"
"""


class Namespaced(unittest.TestCase):
    """A network namespace behind a veth pair: the host end is `net`.1 (`host`), the meter's
    `net`.2. The namespace has its own port mapper, in a mount namespace of its own so that it
    does not meet the host's."""

    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest('needs root to create a network namespace')
        tag = f'{os.getpid() % 100000}'
        self.ns, self.host, self.peer = f'tessvx{tag}', f'tvh{tag}', f'tvn{tag}'
        self.net = f'10.{200 + os.getpid() % 50}.{os.getpid() % 250}'
        self.addCleanup(self.remove)
        ip = lambda *a: subprocess.run(['ip', *a], check=True, capture_output=True)  # noqa: E731
        ip('netns', 'add', self.ns)
        ip('link', 'add', self.host, 'type', 'veth', 'peer', 'name', self.peer)
        ip('link', 'set', self.peer, 'netns', self.ns)
        ip('addr', 'add', f'{self.net}.1/24', 'brd', '+', 'dev', self.host)
        ip('link', 'set', self.host, 'up')
        inside = lambda *a: ip('netns', 'exec', self.ns, 'ip', *a)  # noqa: E731
        inside('addr', 'add', f'{self.net}.2/24', 'brd', '+', 'dev', self.peer)
        inside('link', 'set', self.peer, 'up')
        inside('link', 'set', 'lo', 'up')

    def remove(self):
        r = subprocess.run(['ip', 'netns', 'pids', self.ns], capture_output=True, text=True)
        for pid in r.stdout.split():
            try:
                os.kill(int(pid), 9)
            except OSError:
                pass
        subprocess.run(['ip', 'netns', 'del', self.ns], capture_output=True)
        subprocess.run(['ip', 'link', 'del', self.host], capture_output=True)

    def meter_inside(self, args=('--socket-port', '0', '--telnet-port', '0'), **options):
        return LoggedMeter(prefix=('ip', 'netns', 'exec', self.ns, 'unshare', '-m', 'sh', '-c',
                                   NS_SCRIPT, 'ns'),
                           args=('--bind', f'{self.net}.2', *args), ready_timeout=30, **options)


class Discovery(Namespaced):
    """`lxi discover` finds a meter in a network namespace."""

    def test_lxi_discover_finds_the_meter(self):
        meter = self.meter_inside()
        try:
            self.assertIn('VXI-11 remote interface running', meter.output())
            out = subprocess.run(['lxi', 'discover', '-t', '2'], capture_output=True, text=True,
                                 timeout=60).stdout
            self.assertRegex(out, r'Found "Quantrel Technologies,Q7732A,[^"]*" on address '
                             + self.net.replace('.', r'\.') + r'\.2')
        finally:
            meter.stop()


class VanishedPeers(Namespaced):
    """Clients that vanish (their packets dropped: no end, no reset reaches the meter) lose their
    slots to TCP keep-alive, whose idle time the user sets on the web Configuration page."""

    IDLE = 1  # seconds of "TCP Keep Alive Time"
    PROBES = 5 * 10  # five probes 10 s apart, then the connection is dropped

    def web(self, path, fields):
        c = http.client.HTTPConnection(self.address, self.meter.http, timeout=20)
        try:
            c.request('POST', path, body=urllib.parse.urlencode(fields),
                      headers={'Content-Type': 'application/x-www-form-urlencoded'})
            return c.getresponse().read().decode('latin-1')
        finally:
            c.close()

    def set_keep_alive(self, seconds):
        """Keep-alive on at `seconds` through the configuration form, then the LAN renewed. The
        telnet port after the renewal (the instrument state's)."""
        page = self.web('/password.html', {'EnterPass': 'quantrel'})
        token = re.search(r'passWordOKed\("pwok", "([0-9a-f]{32})"\)', page).group(1)
        page = self.web('/modify_config.html', {'token': token, 'Save': ' Save ',
                                                'KeepAliveSetting': '1',
                                                'KeepAliveTime': str(seconds)})
        self.assertIn(f'TCP Keep Alive Time*:</td><td class="data0">{seconds}<', page)
        mark = len(self.meter.output())
        self.web('/modify_config.html', {'token': token, 'Apply': ' Renew LAN Settings '})
        self.meter.wait_for('RestartNetworkTask(): Restart network is completed.', after=mark)
        self.meter.wait_for('VXI-11 remote interface running', after=mark)
        return int(re.search(r'Telnet remote interface running on port (\d+)',
                             self.meter.output()[mark:]).group(1))

    def inside(self, code):
        """Runs Python `code` in the namespace, with the tests' helpers at hand."""
        subprocess.run(['ip', 'netns', 'exec', self.ns, sys.executable, '-c',
                        f'import sys; sys.path.insert(0, {os.path.dirname(__file__)!r}); '
                        + code], check=True, capture_output=True, timeout=20)

    def served(self, peers, telnet_port):
        """Four VXI-11 clients (a link and its abort connection each), a raw-socket client and a
        telnet client, each answered (added to `peers`); the first link retried for a moment
        while the path comes back (its first packets may wait on the neighbour's address)."""
        deadline = time.time() + 20
        while True:
            first = None
            try:
                first = vxi11.CoreClient(self.address)
                linked = first.create_link(1, False, 0, 'inst0')
            except OSError:
                linked = (None,)
            if linked[0] == 0:
                break
            if first is not None:
                first.close()
            self.assertLess(time.time(), deadline, f'no link after the path came back: {linked}')
            time.sleep(0.5)
        peers.append(first)
        cores = [(first, linked)]
        for _ in range(3):
            core = vxi11.CoreClient(self.address)
            peers.append(core)
            cores.append((core, core.create_link(1, False, 0, 'inst0')))
        for core, (error, lid, abort_port, _) in cores:
            self.assertEqual(0, error)
            self.assertEqual((0, 6), core.device_write(lid, 2000, 0, 8, b'*IDN?\n'))
            self.assertRegex(core.device_read(lid, 1024, 2000, 0, 0, 0)[2].decode().strip(), IDN)
            abort = rpc.RawTCPClient(self.address, vxi11.DEVICE_ASYNC_PROG, 1, abort_port)
            abort.packer, abort.unpacker = vxi11.Vxi11Packer(), vxi11.Vxi11Unpacker('')
            peers.append(abort)
            self.assertEqual(0, abort.make_call(1, lid, abort.packer.pack_device_link,
                                                abort.unpacker.unpack_device_error))
        raw = Raw(5025, host=self.address)
        peers.append(raw)
        self.assertRegex(raw.query('*IDN?'), IDN)
        telnet = TelnetPeer(telnet_port, host=self.address)
        peers.append(telnet)
        telnet.read_until(b'SCPI> ')
        telnet.send('*IDN?\r\n')
        self.assertRegex(telnet.read_until(b'SCPI> ').decode(errors='replace').split('\r\n')[1],
                         IDN)

    def ended(self, port):
        """Whether a further client of `port` is closed by the meter (its slots are full)."""
        with socket.create_connection((self.address, port), timeout=5) as s:
            try:
                while s.recv(256):
                    pass
            except ConnectionResetError:
                pass
            except socket.timeout:
                return False
        return True

    def test_slots_of_vanished_clients_are_given_back(self):
        self.address = f'{self.net}.2'
        self.meter = self.meter_inside(('--socket-port', '5025', '--telnet-port', '5024'),
                                       console=True)
        peers = []
        self.addCleanup(self.meter.stop)
        self.addCleanup(lambda: [p.close() for p in peers])
        # Connections and disconnections are logged at level 3.
        self.inside(f'from meter import console_line; console_line({self.meter.console}, "messOn")')
        telnet_port = self.set_keep_alive(self.IDLE)
        peer = f'from {self.net}.1'

        mark = len(self.meter.output())
        self.served(peers, telnet_port)
        fifth = vxi11.CoreClient(self.address)
        peers.append(fifth)
        self.meter.wait_for('Max connections exceeded, client refused', after=mark)
        self.meter.wait_for('Vxi11: new connection, 4 clients connected.', after=mark)
        self.meter.wait_for('Sockets: connection ' + peer, after=mark)
        self.meter.wait_for('Telnet: Connection ' + peer, after=mark)
        self.assertTrue(self.ended(5025))
        self.assertTrue(self.ended(telnet_port))

        mark = len(self.meter.output())
        vanished = time.time()
        subprocess.run(['ip', 'link', 'set', self.host, 'down'], check=True)
        for line in ('Vxi11: disconnection, 0 clients connected.', 'Sockets: disconnection ' + peer,
                     'Telnet: Disconnection ' + peer):
            self.meter.wait_for(line, after=mark, timeout=vanished + self.IDLE + self.PROBES + 20
                                - time.time())
        # Freed by the unanswered probes, not by anything the path's loss told the meter.
        self.assertGreater(time.time() - vanished, self.IDLE + self.PROBES - 15)
        subprocess.run(['ip', 'link', 'set', self.host, 'up'], check=True)

        mark = len(self.meter.output())
        self.served(peers, telnet_port)
        self.meter.wait_for('Vxi11: new connection, 4 clients connected.', after=mark)
        self.assertEqual(0, self.meter.stop())


class PortMapperRestart(Namespaced):
    """The namespace's port mapper restarted under a running meter: the new one knows nothing of
    what the old one held, and the meter registers its two core programs with it again."""

    CORES = {vxi11.DEVICE_CORE_PROG, LAN_CORE}

    def setUp(self):
        super().setUp()
        # Holds the namespace and a mount namespace with a /run of its own; the port mapper and
        # the meter join both.
        self.holder = subprocess.Popen(
            ['ip', 'netns', 'exec', self.ns, 'unshare', '-m', 'sh', '-c',
             'mount -t tmpfs tmpfs /run && mkdir -p /run/rpcbind && echo up && exec sleep 600'],
            stdout=subprocess.PIPE, text=True)
        self.addCleanup(self.holder.stdout.close)
        self.addCleanup(self.holder.wait)
        self.addCleanup(self.holder.kill)
        self.assertEqual('up', self.holder.stdout.readline().strip())
        self.enter = ('nsenter', '-t', str(self.holder.pid), '-n', '-m')
        self.address = f'{self.net}.2'
        self.mapper = None
        self.start_mapper()

    def start_mapper(self):
        """A port mapper of this test's own (no warm start), once it answers."""
        self.mapper = subprocess.Popen([*self.enter, 'rpcbind', '-f'])
        mapper = self.mapper
        self.addCleanup(lambda: (mapper.kill(), mapper.wait()))
        deadline = time.time() + 10
        while self.registered() is None:
            self.assertLess(time.time(), deadline, 'the port mapper does not answer')
            time.sleep(0.05)

    def stop_mapper(self):
        self.mapper.terminate()
        self.assertIsNotNone(self.mapper.wait(10))

    def registered(self):
        """{program: [(version, protocol, port), ...]} as rpcinfo lists them; None while no port
        mapper answers."""
        r = subprocess.run(['rpcinfo', '-p', self.address], capture_output=True, text=True,
                           timeout=30)
        if r.returncode != 0:
            return None
        entries = {}
        for line in r.stdout.splitlines()[1:]:
            f = line.split()
            if len(f) >= 4:
                entries.setdefault(int(f[0]), []).append((int(f[1]), f[2], int(f[3])))
        return entries

    def cores(self):
        return {p: e for p, e in (self.registered() or {}).items() if p in self.CORES}

    def idn_over_pyvisa(self):
        import pyvisa
        rm = pyvisa.ResourceManager('@py')
        try:
            inst = rm.open_resource(f'TCPIP::{self.address}::inst0::INSTR', timeout=5000)
            try:
                return inst.query('*IDN?').strip()
            finally:
                inst.close()
        finally:
            rm.close()

    def test_registrations_come_back_after_a_restart_and_go_at_the_stop(self):
        meter = LoggedMeter(prefix=self.enter, ready_timeout=30,
                            args=('--bind', self.address, '--socket-port', '0',
                                  '--telnet-port', '0'))
        self.addCleanup(meter.stop)
        meter.wait_line('VXI-11 remote interface running')
        before = self.cores()
        self.assertEqual(self.CORES, set(before))
        port = before[vxi11.DEVICE_CORE_PROG][0][2]
        self.assertEqual([(1, 'tcp', port)], before[vxi11.DEVICE_CORE_PROG])
        self.assertEqual([(1, 'tcp', port)], before[LAN_CORE])

        for restart in (1, 2):
            with self.subTest(restart=restart):
                mark = len(meter.output())
                self.stop_mapper()
                self.start_mapper()
                self.assertEqual({}, self.cores(), 'the new port mapper starts empty')
                lost = time.time()
                deadline = lost + 12   # two looks 2.5 s apart, with room for a slow look
                while self.cores() != before:
                    self.assertLess(time.time(), deadline, f'not registered again: {self.cores()}')
                    time.sleep(0.2)
                self.assertRegex(self.idn_over_pyvisa(), IDN)
                # Each program once, logged once; the looks after it leave them as they are.
                time.sleep(6)
                self.assertEqual(before, self.cores())
                log = meter.output()[mark:]
                for program in self.CORES:
                    self.assertEqual(1, log.count(f'program {program:#x} version 1 was lost; '
                                                  f'registered again on port {port}'), log)

        # The meter's own removal at its stop is final, with the port mapper still up.
        self.assertEqual(0, meter.stop())
        self.assertEqual({}, self.cores())


class LanPacker(rpc.Packer):
    def pack_connect(self, p):
        self.pack_int(p[0])
        self.pack_string(p[1].encode())

    def pack_write(self, p):
        lid, timeout, flags, data = p
        self.pack_int(lid)
        self.pack_uint(timeout)
        self.pack_int(flags)
        self.pack_opaque(data)

    def pack_read(self, p):
        lid, size, timeout, flags, term = p
        self.pack_int(lid)
        self.pack_uint(size)
        self.pack_uint(timeout)
        self.pack_int(flags)
        self.pack_int(term)

    def pack_docmd(self, p):
        lid, flags, timeout, cmd, network, unit, data = p
        for v in (lid, flags, timeout, cmd):
            self.pack_int(v)
        self.pack_bool(network)
        self.pack_int(unit)
        self.pack_opaque(data)

    def pack_callback(self, p):
        lid, enable, host, port, prog, vers, family, proc, handle = p
        self.pack_int(lid)
        self.pack_int(enable)
        for v in (host, port, prog, vers):
            self.pack_uint(v)
        self.pack_int(family)
        self.pack_uint(proc)
        self.pack_opaque(handle)

    def pack_sess(self, lid):
        self.pack_int(lid)


class LanUnpacker(rpc.Unpacker):
    def unpack_connect(self):
        return tuple(self.unpack_int() for _ in range(7)) + (self.unpack_uint(), self.unpack_uint())

    def unpack_write(self):
        return self.unpack_int(), self.unpack_uint()

    def unpack_read(self):
        return self.unpack_int(), self.unpack_int(), self.unpack_opaque()

    def unpack_docmd(self):
        return self.unpack_int(), self.unpack_opaque()

    def unpack_error(self):
        return self.unpack_int()


class LanClient(rpc.TCPClient):
    """The library's LAN protocol, from the records the server decodes."""

    def __init__(self, program=LAN_CORE):
        self.packer, self.unpacker = LanPacker(), LanUnpacker('')
        super().__init__('127.0.0.1', program, 1)

    def connect_device(self, name):
        return self.make_call(10, (os.getpid(), name), self.packer.pack_connect,
                              self.unpacker.unpack_connect)

    def write(self, lid, flags, data):
        return self.make_call(11, (lid, 2000, flags, data), self.packer.pack_write,
                              self.unpacker.unpack_write)

    def read(self, lid, size, flags=0, term=0):
        return self.make_call(12, (lid, size, 2000, flags, term), self.packer.pack_read,
                              self.unpacker.unpack_read)

    def docmd(self, lid, cmd, unit, data, network=False):
        return self.make_call(22, (lid, 0, 2000, cmd, network, unit, data),
                              self.packer.pack_docmd, self.unpacker.unpack_docmd)

    def callback(self, lid, enable, port, proc=30, host=LOOPBACK):
        return self.make_call(20, (lid, enable, host, port, LAN_CB, 1, 0, proc, b'cb'),
                              self.packer.pack_callback, self.unpacker.unpack_error)

    def disconnect(self, lid):
        return self.make_call(23, lid, self.packer.pack_sess, self.unpacker.unpack_error)


class VrimLan(Vxi11Case):
    def lan(self):
        c = LanClient()
        self.clients.append(c)
        return c

    def test_connect_write_read_and_docmd(self):
        c = self.lan()
        error, lid, intf, sess, primary, secondary, lu, abort_port, max_recv = \
            c.connect_device('inst0')
        self.assertEqual((0, 6, 2, 8, 131072), (error, intf, sess, lu, max_recv))
        self.assertNotEqual(0, lid)
        self.assertNotEqual(0, abort_port)
        error, bus, intf, sess, primary, secondary, lu, _, _ = c.connect_device('qxib7')
        self.assertEqual((0, 1, 1, -1, -1, 7), (error, intf, sess, primary, secondary, lu))
        self.assertEqual(3, c.connect_device('nosuch0')[0])
        self.assertEqual(3, c.connect_device('inst0\0evil')[0])
        self.assertEqual((0, 6), c.write(lid, 0x18, b'*IDN?\n'))  # hint 1 and END
        error, reason, data = c.read(lid, 200000)
        self.assertEqual(0, error)
        self.assertLessEqual(len(data), 131072)
        self.assertEqual(0, reason & 1)
        self.assertRegex(data.decode().strip(), IDN)
        # A termination character for one read, then none again.
        self.assertEqual(0, c.write(lid, 8, b'*ESE?;*ESE?\n')[0])
        self.assertEqual((0, 2, b'+0;'), c.read(lid, 100, flags=0x80, term=ord(';')))
        self.assertEqual((0, 4, b'+0\n'), c.read(lid, 100))
        self.assertEqual(5, c.write(lid, 0x200, b'*CLS\n')[0])
        self.assertEqual(5, c.read(lid, 10, flags=0x200)[0])
        # A 16-bit T1 delay in little-endian units goes to the driver and comes back unchanged.
        self.assertEqual((0, b'\x01\x02'), c.docmd(bus, 0x2000D, 2, b'\x01\x02'))
        self.assertEqual((0, b'\x01\x02'), c.docmd(bus, 0x2000D, 2, b'\x01\x02', network=True))
        self.assertEqual((8, b''), c.docmd(bus, 0x1001, 1, b'\0' * 16))
        self.assertEqual(5, c.docmd(bus, 0x2000D, 2, b'\x01')[0])  # shorter than the code's size
        self.assertEqual(8, c.callback(lid, 1, 22))  # a system service's port: no channel
        self.assertEqual(0, c.disconnect(lid))
        self.assertEqual(4, c.disconnect(lid))

    def test_a_channel_for_interrupts_outlives_the_service_requests_of_its_link(self):
        c = self.lan()
        lid = c.connect_device('qxib7,13')[1]
        listener = Listener()
        try:
            self.assertEqual(0, c.callback(lid, 1, listener.port, proc=30))
            channel = listener.accept(5)
            self.assertIsNotNone(channel)
            self.assertEqual(0, c.callback(lid, 1, listener.port, proc=31))
            self.assertEqual(0, c.callback(lid, 0, listener.port, proc=30))
            channel.settimeout(0.3)
            with self.assertRaises(socket.timeout):
                channel.recv(1)  # kept for the interrupts
            self.assertEqual(0, c.callback(lid, 0, listener.port, proc=31))
            channel.settimeout(5)
            self.assertEqual(b'', channel.recv(1))
            channel.close()
            self.assertEqual(8, c.callback(lid, 1, listener.port, proc=32))
        finally:
            listener.close()

    def test_program_numbers_follow_the_setting(self):
        self.meter.stop()
        self.meter = LoggedMeter(args=('--vrim-lan-programs', '0x30000010,0x30000011,0x30000012'))
        with self.assertRaises(rpc.RPCError):
            LanClient()  # the default number is not registered
        c = LanClient(0x30000010)
        self.clients.append(c)
        self.assertEqual(0, c.connect_device('inst0')[0])

    def test_two_links_share_one_callback_channel_until_both_disable(self):
        c = self.lan()
        first = c.connect_device('inst0')[1]
        second = c.connect_device('qxib7,13')[1]
        listener = Listener()
        try:
            self.assertEqual(8, c.callback(first, 1, listener.port, host=0x0A090807))
            self.assertIsNone(listener.accept(0.3))
            self.assertEqual(0, c.callback(first, 1, listener.port))
            channel = listener.accept(5)
            self.assertIsNotNone(channel)
            self.assertEqual(0, c.callback(second, 1, listener.port))
            self.assertIsNone(listener.accept(0.3))  # shared, not a second channel
            self.assertEqual(0, c.callback(first, 0, listener.port))
            channel.settimeout(0.3)
            with self.assertRaises(socket.timeout):
                channel.recv(1)  # still open
            self.assertEqual(0, c.callback(second, 0, listener.port))
            channel.settimeout(5)
            self.assertEqual(b'', channel.recv(1))  # closed with the last user
            channel.close()
        finally:
            listener.close()


if __name__ == '__main__':
    main()
