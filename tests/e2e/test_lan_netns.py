#!/usr/bin/python3
"""LAN addressing on a real interface: the meter in one network namespace, a peer with dnsmasq in
another, joined by a veth pair that the test creates and removes.

usage: test_lan_netns.py PATH_TO_TESSALINE

Nothing in the root namespace gets an address; only addresses inside the two namespaces are
targets. Needs root (to make namespaces); without it every case skips, saying why.
"""
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import meter  # noqa: E402
from meter import Meter  # noqa: E402

TAG = f'{os.getpid() % 100000}'
NS_METER, NS_PEER = f'tess-m{TAG}', f'tess-p{TAG}'
IF_METER, IF_PEER = 'lan0', 'peer0'
PEER_IP = '10.77.0.254'
STATIC_IP = '10.77.0.50'
PROGRESS = re.compile(rb'LAN progress (-?\d+), method (\d+), address (\S+)')
HOST_NAME = re.compile(rb'LAN host name (\S*)')
# A NetBIOS name query for "TESSALINE" (the factory boot line's own name), sent from the peer
# namespace to the subnet's broadcast address; prints the answer's bytes in hex.
NB_QUERY = r'''
import socket, struct, sys
name = b'TESSALINE'.ljust(16)
encoded = bytes([0x20]) + bytes(b for c in name for b in (0x41 + (c >> 4), 0x41 + (c & 15))) + b'\0'
query = struct.pack('>HHHHHH', 0x4242, 0x0110, 1, 0, 0, 0) + encoded + struct.pack('>HH', 0x20, 1)
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
s.bind((sys.argv[1], 0))
s.settimeout(1)
for attempt in range(5):
    s.sendto(query, (sys.argv[2], 137))
    try:
        data, sender = s.recvfrom(1024)
    except socket.timeout:
        continue
    print(sender[0], data.hex())
    break
'''
# Run in the peer namespace with a command after it: prints "ready" once it listens on the
# interface, and becomes the command (dnsmasq) when the first DHCP DISCOVER arrives there.
AFTER_FIRST_DISCOVER = r'''
import os, socket, sys
s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(0x0800))
s.bind((sys.argv[1], 0))
print('ready', flush=True)
os.dup2(os.open(os.devnull, os.O_WRONLY), 1)
while True:
    ip = s.recv(2048)[14:]
    udp = ip[(ip[0] & 15) * 4:]
    if ip[9] != 17 or udp[2:4] != bytes([0, 67]) or udp[8 + 236:8 + 240] != bytes([99, 130, 83, 99]):
        continue
    options, i = udp[8 + 240:], 0
    while i + 1 < len(options) and options[i] != 255:
        if options[i] == 0:
            i += 1
            continue
        if options[i] == 53 and options[i + 2] == 1:
            s.close()
            os.execvp(sys.argv[2], sys.argv[2:])
        i += 2 + options[i + 1]
'''


def run(*cmd):
    subprocess.run(cmd, check=True, capture_output=True)


def addresses(ns, dev):
    out = subprocess.run(['ip', '-n', ns, '-4', '-o', 'addr', 'show', 'dev', dev],
                         check=True, capture_output=True, text=True).stdout
    return re.findall(r'inet (\d+\.\d+\.\d+\.\d+)/(\d+)', out)


class NetnsLan(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0:
            raise unittest.SkipTest('network namespaces need root; not running as root')
        cls.tmp = tempfile.mkdtemp(prefix='tess-netns-')
        try:
            run('ip', 'netns', 'add', NS_METER)
            run('ip', 'netns', 'add', NS_PEER)
            run('ip', '-n', NS_METER, 'link', 'add', IF_METER, 'type', 'veth', 'peer', 'name', IF_PEER,
                'netns', NS_PEER)
            for ns in (NS_METER, NS_PEER):
                run('ip', '-n', ns, 'link', 'set', 'lo', 'up')
            run('ip', '-n', NS_PEER, 'addr', 'add', PEER_IP + '/24', 'dev', IF_PEER)
            run('ip', '-n', NS_PEER, 'link', 'set', IF_PEER, 'up')
            run('ip', '-n', NS_METER, 'link', 'set', IF_METER, 'up')
        except Exception:
            cls.tearDownClass()
            raise
        # The executable, run inside the meter's namespace.
        cls.wrapper = os.path.join(cls.tmp, 'tessaline-in-netns')
        with open(cls.wrapper, 'w') as f:
            f.write(f'#!/bin/sh\nexec ip netns exec {NS_METER} {EXE} "$@"\n')
        os.chmod(cls.wrapper, 0o755)
        meter.EXE = cls.wrapper

    @classmethod
    def tearDownClass(cls):
        for ns in (NS_METER, NS_PEER):
            subprocess.run(['ip', 'netns', 'del', ns], capture_output=True)
        shutil.rmtree(getattr(cls, 'tmp', ''), ignore_errors=True)

    def setUp(self):
        self.dnsmasq = None
        self.dnsmasq_log = None
        self.meters = []

    def tearDown(self):
        for m in self.meters:
            if m.proc.poll() is None:
                m.stop()
        self.stop_dnsmasq()
        subprocess.run(['ip', '-n', NS_PEER, 'addr', 'del', STATIC_IP + '/24', 'dev', IF_PEER],
                       capture_output=True)
        subprocess.run(['ip', '-n', NS_METER, 'addr', 'flush', 'dev', IF_METER], capture_output=True)

    def start_dnsmasq(self, dns=False, after_first_discover=False):
        # With DNS, dnsmasq answers for its own records only: the names its DHCP clients gave.
        dns_args = ['--port=53', '--no-resolv', '--no-hosts'] if dns else ['--port=0']
        self.dnsmasq_log = os.path.join(self.tmp, 'dnsmasq.log')
        if os.path.exists(self.dnsmasq_log):
            os.remove(self.dnsmasq_log)
        # No ping before an offer: dnsmasq would hold each offer back while it waits for an echo,
        # which on a loaded machine can outlast the meter's wait for offers (it then falls back to
        # its own address).
        watch = ['/usr/bin/python3', '-c', AFTER_FIRST_DISCOVER, IF_PEER] if after_first_discover else []
        self.dnsmasq = subprocess.Popen(
            ['ip', 'netns', 'exec', NS_PEER, *watch, 'dnsmasq', '--no-daemon', '--conf-file=/dev/null',
             '--interface=' + IF_PEER, '--bind-interfaces', '--except-interface=lo', '--no-ping', *dns_args,
             '--dhcp-range=10.77.0.100,10.77.0.150,255.255.255.0,2m',
             '--dhcp-leasefile=' + os.path.join(self.tmp, 'leases'), '--pid-file=',
             '--dhcp-option=option:router,' + PEER_IP, '--dhcp-option=option:dns-server,' + PEER_IP,
             '--domain=netns.test', '--log-dhcp', '--log-facility=' + self.dnsmasq_log],
            stdout=subprocess.PIPE if watch else subprocess.DEVNULL, stderr=subprocess.DEVNULL, text=True)
        if watch:
            self.assertEqual(self.dnsmasq.stdout.readline().strip(), 'ready')

    def stop_dnsmasq(self):
        if self.dnsmasq and self.dnsmasq.poll() is None:
            self.dnsmasq.terminate()
            self.dnsmasq.wait(timeout=10)
        if self.dnsmasq and self.dnsmasq.stdout:
            self.dnsmasq.stdout.close()
        self.dnsmasq = None

    def meter(self, prepare=None, args=()):
        m = Meter(prepare=prepare, args=('--lan-interface', IF_METER, *args))
        self.meters.append(m)
        return m

    def server_log(self):
        """The last lines of dnsmasq's log (its DHCP exchanges), for a failure message."""
        if not self.dnsmasq_log:
            return ''
        try:
            with open(self.dnsmasq_log, errors='replace') as f:
                return '\ndnsmasq:\n' + ''.join(f.readlines()[-60:])
        except OSError as e:
            return '\ndnsmasq: no log (%s)' % e

    def read_until(self, m, found, limit):
        """Reads the meter's log until found(log) gives a result, and returns it."""
        deadline = time.time() + limit
        while True:
            result = found(m.log)
            if result:
                return result
            if time.time() > deadline:
                self.fail('not in the log: ' + m.output() + self.server_log())
            if not m.reader.is_alive() and not found(m.log):
                self.fail('meter ended: ' + m.output() + self.server_log())
            time.sleep(0.05)

    def final_progress(self, m, limit=40):
        """The last progress line of the run: (progress, method, address)."""
        def final(log):
            for p, method, addr in PROGRESS.findall(log):
                if int(p) == 4 or int(p) < 0:
                    return int(p), int(method), addr.decode()
            return None
        return self.read_until(m, final, limit)

    def nvram_with_options(self, options, args=()):
        """A data-directory filler: the NVRAM a first start writes (with `args`), its LAN options
        byte then set to `options`."""
        first = self.meter(args=args)
        self.final_progress(first)
        with open(os.path.join(first.data, 'host-nvram.bin'), 'rb') as f:
            nvram = bytearray(f.read())
        first.stop()
        nvram[417] = options

        def prepare(data):
            with open(os.path.join(data, 'host-nvram.bin'), 'wb') as f:
                f.write(nvram)
        return prepare

    def wait_log(self, m, pattern, limit=20):
        return self.read_until(m, pattern.search, limit)

    def test_name_resolves_from_dnsmasq_records(self):
        self.start_dnsmasq(dns=True)
        # DHCP with dynamic DNS (the lease's name servers, not the stored ones) and NetBIOS off,
        # so the name can only come from dnsmasq's record of its DHCP client.
        m = self.meter(prepare=self.nvram_with_options(0x5C))
        progress, method, addr = self.final_progress(m)
        self.assertEqual((progress, method), (4, 4))
        self.assertEqual(self.wait_log(m, HOST_NAME).group(1), b'tessaline')

    def test_netbios_query_from_the_peer_namespace_is_answered(self):
        self.start_dnsmasq()
        m = self.meter()
        progress, method, addr = self.final_progress(m)
        self.assertEqual((progress, method), (4, 4))
        out = subprocess.run(['ip', 'netns', 'exec', NS_PEER, '/usr/bin/python3', '-c', NB_QUERY, PEER_IP,
                              '10.77.0.255'], check=True, capture_output=True, text=True, timeout=30).stdout
        self.assertTrue(out, 'no answer to the NetBIOS query')
        sender, data = out.split()
        data = bytes.fromhex(data)
        self.assertEqual(sender, addr)
        self.assertEqual(len(data), 62)
        self.assertEqual(data[0:4], bytes.fromhex('42428500'))
        self.assertEqual(int.from_bytes(data[50:54], 'big'), 300000)
        self.assertEqual(socket.inet_ntoa(data[58:62]), addr)

    def test_lease_from_dnsmasq_shows_on_the_interface(self):
        self.start_dnsmasq()
        m = self.meter()
        progress, method, addr = self.final_progress(m)
        self.assertEqual((progress, method), (4, 4))
        self.assertRegex(addr, r'^10\.77\.0\.1\d\d$')
        self.assertIn((addr, '24'), addresses(NS_METER, IF_METER))

    def lease_expiry(self, addr):
        """The expiry of the lease of `addr` in dnsmasq's lease file, or None while the file has no
        complete line for it (dnsmasq rewrites the file in place, so a read can see it empty or
        cut short)."""
        try:
            with open(os.path.join(self.tmp, 'leases')) as f:
                text = f.read()
        except FileNotFoundError:
            return None
        for line in text.split('\n')[:-1]:  # the last piece lacks its newline: not complete
            fields = line.split()
            if len(fields) >= 4 and fields[2] == addr:
                return int(fields[0])
        return None

    def wait_lease(self, addr, accept, limit, what):
        """Reads the lease file until the expiry of the lease of `addr` satisfies accept(expiry),
        and returns it."""
        deadline = time.time() + limit
        while True:
            expiry = self.lease_expiry(addr)
            if expiry is not None and accept(expiry):
                return expiry
            if time.time() > deadline:
                self.fail(what + self.server_log())
            time.sleep(0.5)

    def test_lease_is_renewed_at_half_its_time(self):
        # dnsmasq's shortest lease is 2 min: the renewal comes after 1 min, by unicast.
        self.start_dnsmasq()
        m = self.meter()
        progress, method, addr = self.final_progress(m)
        self.assertEqual((progress, method), (4, 4))
        first = self.wait_lease(addr, lambda expiry: True, 10, 'no lease in the lease file')
        renewed = self.wait_lease(addr, lambda expiry: expiry != first, 80, 'no renewal in the lease file')
        self.assertGreater(renewed, first + 30, self.server_log())
        self.assertIn((addr, '24'), addresses(NS_METER, IF_METER))

    def test_server_started_by_the_first_discover_still_gives_the_lease(self):
        # The first DISCOVER finds no server; one that the client sends again finds it.
        self.start_dnsmasq(after_first_discover=True)
        m = self.meter()
        progress, method, addr = self.final_progress(m)
        self.assertEqual((progress, method), (4, 4), self.server_log())
        self.assertIn((addr, '24'), addresses(NS_METER, IF_METER))

    def test_without_a_server_autoip_probes_and_sets_a_link_local_address(self):
        m = self.meter()
        progress, method, addr = self.final_progress(m)
        self.assertEqual((progress, method), (4, 3))
        self.assertTrue(addr.startswith('169.254.'), addr)
        self.assertIn((addr, '16'), addresses(NS_METER, IF_METER))

    def test_static_address_held_by_the_peer_ends_with_minus_three(self):
        run('ip', '-n', NS_PEER, 'addr', 'add', STATIC_IP + '/24', 'dev', IF_PEER)
        line = f'emac(0,0)host:/tffs/vxWorks e={STATIC_IP}:ffffff00 g={PEER_IP} tn=meter'
        m = self.meter(prepare=self.nvram_with_options(0x80, ('--bench-set', 'host.bootline=' + line)))
        progress, method, addr = self.final_progress(m)
        self.assertEqual((progress, method, addr), (-3, 0, 'none'))
        self.assertEqual(addresses(NS_METER, IF_METER), [])

if __name__ == '__main__':
    EXE = os.path.abspath(sys.argv.pop(1))
    unittest.main()
