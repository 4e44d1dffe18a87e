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
        self.meters = []

    def tearDown(self):
        for m in self.meters:
            if m.proc.poll() is None:
                m.stop()
        self.stop_dnsmasq()
        subprocess.run(['ip', '-n', NS_PEER, 'addr', 'del', STATIC_IP + '/24', 'dev', IF_PEER],
                       capture_output=True)
        subprocess.run(['ip', '-n', NS_METER, 'addr', 'flush', 'dev', IF_METER], capture_output=True)

    def start_dnsmasq(self, dns=False):
        # With DNS, dnsmasq answers for its own records only: the names its DHCP clients gave.
        dns_args = ['--port=53', '--no-resolv', '--no-hosts'] if dns else ['--port=0']
        # No ping before an offer: dnsmasq would hold each offer back while it waits for an echo,
        # which on a loaded machine can outlast the meter's wait for offers (it then falls back to
        # its own address).
        self.dnsmasq = subprocess.Popen(
            ['ip', 'netns', 'exec', NS_PEER, 'dnsmasq', '--no-daemon', '--conf-file=/dev/null',
             '--interface=' + IF_PEER, '--bind-interfaces', '--except-interface=lo', '--no-ping', *dns_args,
             '--dhcp-range=10.77.0.100,10.77.0.150,255.255.255.0,2m',
             '--dhcp-leasefile=' + os.path.join(self.tmp, 'leases'), '--pid-file=',
             '--dhcp-option=option:router,' + PEER_IP, '--dhcp-option=option:dns-server,' + PEER_IP,
             '--domain=netns.test'],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def stop_dnsmasq(self):
        if self.dnsmasq and self.dnsmasq.poll() is None:
            self.dnsmasq.terminate()
            self.dnsmasq.wait(timeout=10)
        self.dnsmasq = None

    def meter(self, prepare=None, args=()):
        m = Meter(prepare=prepare, args=('--lan-interface', IF_METER, *args))
        self.meters.append(m)
        return m

    def read_until(self, m, found, limit):
        """Reads the meter's log until found(log) gives a result, and returns it."""
        deadline = time.time() + limit
        while True:
            result = found(m.log)
            if result:
                return result
            if time.time() > deadline:
                self.fail('not in the log: ' + m.output())
            if not m.reader.is_alive() and not found(m.log):
                self.fail('meter ended: ' + m.output())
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
        with open(os.path.join(self.tmp, 'leases')) as f:
            for line in f:
                fields = line.split()
                if len(fields) >= 3 and fields[2] == addr:
                    return int(fields[0])
        return None

    def test_lease_is_renewed_at_half_its_time(self):
        # dnsmasq's shortest lease is 2 min: the renewal comes after 1 min, by unicast.
        self.start_dnsmasq()
        m = self.meter()
        progress, method, addr = self.final_progress(m)
        self.assertEqual((progress, method), (4, 4))
        first = self.lease_expiry(addr)
        self.assertIsNotNone(first)
        deadline = time.time() + 80
        while time.time() < deadline and self.lease_expiry(addr) == first:
            time.sleep(1)
        self.assertGreater(self.lease_expiry(addr), first + 30)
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
