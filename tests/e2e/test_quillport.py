#!/usr/bin/python3
"""Quillport's scripted mode against the real meter, over the raw socket and over VXI-11.

usage: test_quillport.py PATH_TO_TESSALINE PATH_TO_QUILLPORT [Scripted | ScriptedVxi11 | SlowRefusal ...]

Each case starts the meter on free loopback ports with a fresh data directory, prepares a release
directory with a valid host image and runs `quillport --release DIR --resource RES ...`. The
VXI-11 cases need the host's port mapper (tools/rpcbind.sh starts it).
"""
import fcntl
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from meter import free_port, main, port_mapper, until
import bench  # noqa: E402  (tools/bench.py, on the path that meter sets)
from test_startup import Meter, queries, query  # noqa: E402
from test_host_flash import boot_image  # noqa: E402

QUILLPORT = None
SAVED_STATES = '[Warning] Instrument saved state(s) will be erased. Do you want to proceed?'


class MeterCase(unittest.TestCase):
    def setUp(self):
        self.bench_port = free_port()
        self.meter = Meter(console=True, extra_args=('--bench-port', str(self.bench_port)))
        self.addCleanup(self.meter.stop)   # after a failed start too; after a reboot the meter
        self.meter.wait_for('ready:')      # is a re-executed process
        self.meter.wait_for('VXI-11 remote interface running', timeout=5)
        self.release = tempfile.mkdtemp(prefix='quillport-release-')
        self.image = boot_image(0x800)
        os.makedirs(os.path.join(self.release, 'host'))
        with open(os.path.join(self.release, 'host', 'Q7732Tessaduo.bin'), 'wb') as f:
            f.write(self.image)
        self.write_release('# e2e release\nHPAP V2.06.01 host application\n')

    def tearDown(self):
        shutil.rmtree(self.release, ignore_errors=True)

    def write_release(self, text):
        with open(os.path.join(self.release, 'Firmware_Upgrade.txt'), 'w') as f:
            f.write(text)

    def socket_resource(self):
        return 'TCPIP0::127.0.0.1::%d::SOCKET' % self.meter.raw

    def quillport(self, resource, *args, timeout=60):
        started = time.time()
        r = subprocess.run([QUILLPORT, '--release', self.release, '--resource', resource, *args],
                           capture_output=True, text=True, timeout=timeout, cwd=self.release)
        return r, time.time() - started

    def flash(self, length):
        with open(os.path.join(self.meter.dir, 'data', 'host-flash.bin'), 'rb') as f:
            return f.read(length)

    def assertUpgraded(self, r, took):
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        # The transfer's progress texts come between the log's label and its result.
        self.assertRegex(r.stdout, r'Upgrading firmware for Q773x\nHost Application upgrade\.\.\.'
                                   r'Sending file, please wait\.\nBytes sent = 2070\.\n'
                                   r'Programming flash, please wait\.\nsuccessful\n')
        self.assertIn(SAVED_STATES + ' Yes', r.stdout)
        self.assertIn('[Complete] Upgrade complete. Instrument will be power cycled on pressing OK', r.stdout)
        self.assertIn('Sending file, please wait.', r.stdout)
        self.assertEqual(self.flash(len(self.image)), self.image)
        out = self.meter.wait_for('Update pop-up: Update complete.')
        self.assertIn('Updating image id 0 100 percent done', out)
        # The reboot goes 4 s after the update ends; the meter comes back and answers again.
        self.assertGreaterEqual(took, 4.0)
        deadline = time.time() + 30
        while self.meter.output().count('ready:') < 2:
            self.assertLess(time.time(), deadline, self.meter.output())
            time.sleep(0.05)
        self.assertTrue(query(self.meter.raw, '*IDN?').startswith('Quantrel Technologies,Q7732'))

    def assertNoUpdate(self):
        self.assertNotEqual(self.flash(len(self.image)), self.image)
        self.assertNotIn('Update pop-up', self.meter.output())
        self.assertNotIn('Updating image', self.meter.output())


class Scripted(MeterCase):
    """Over the raw socket."""

    def test_host_image_over_the_raw_socket(self):
        self.assertNotEqual(self.flash(len(self.image)), self.image)
        r, took = self.quillport(self.socket_resource(), '--yes')
        self.assertUpgraded(r, took)

    def test_saved_states_warning_answered_no_sends_no_update_command(self):
        r, _ = self.quillport(self.socket_resource())
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertIn(SAVED_STATES + ' No', r.stdout)
        self.assertNotIn('Upgrading firmware', r.stdout)
        time.sleep(0.5)
        self.assertNoUpdate()

    def test_locked_socket_resource_fails_at_once(self):
        # The raw socket's lock is the library's own, shared by every process that uses it.
        path = '/tmp/visa-lock-127.0.0.1-%d' % self.meter.raw
        with open(path, 'a+') as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            try:
                r, took = self.quillport(self.socket_resource(), '--yes')
            finally:
                fcntl.flock(held, fcntl.LOCK_UN)
        os.unlink(path)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr, 'update: Device locked by another process.\n')
        self.assertIn('[Error] Unable to find K-Line instrument.', r.stdout)
        self.assertLess(took, 2.0)

    def test_tool_ended_at_its_final_box_leaves_no_stale_reading(self):
        # A reading before the upgrade; then the tool ends while its final box is up, before it
        # reboots the meter, and the input power changes.
        def reading():
            got = queries(self.meter.raw, ['FETC1?;:SYST:ERR?'])[0]
            return got if got.endswith(';+0,"No error"') else None
        before = until(reading, 30, 'a first reading').split(';')[0]
        self.assertAlmostEqual(float(before), -10.0, delta=0.5)

        web = self.meter.ready_services()['web server']

        def web_reading():   # the web server's data page: the reading of window 1 as shown
            url = 'http://127.0.0.1:%d/get_data?window=0&count=1&textOnly=1' % web
            with urllib.request.urlopen(url, timeout=10) as r:
                return r.read().decode().strip()
        self.assertRegex(web_reading(), r'^-?\d+\.\d+dBm$')
        tool = subprocess.Popen([QUILLPORT, '--release', self.release, '--resource', self.socket_resource(),
                                 '--yes'], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                cwd=self.release)
        self.addCleanup(tool.wait)
        try:
            out = ''
            while '[Complete] Upgrade complete.' not in out:   # the box, 4 s before the reboot
                line = tool.stdout.readline()
                self.assertTrue(line, out)
                out += line
        finally:
            tool.kill()
            tool.stdout.close()
        with bench.Bench(self.bench_port) as control:
            control.power('A', -20)
        time.sleep(1.0)
        # The channels stay stopped: no reading is answered as current, no zero starts.
        # (The tool left the SCPI trace on: each error names its command after its text.)
        answers = queries(self.meter.raw, ['FETC1?;:SYST:ERR?', 'READ1?;:SYST:ERR?', 'MEAS1?;:SYST:ERR?',
                                           'CAL1:ZERO:AUTO ONCE;:SYST:ERR?'])
        for answer in answers[:3]:
            self.assertTrue(answer.startswith('-230,"Data corrupt or stale'), answers)
        self.assertTrue(answers[3].startswith('-221,"Settings conflict'), answers)
        self.assertEqual('------dBm', web_reading())
        self.assertEqual(self.meter.output().count('ready:'), 1)   # not rebooted

    def test_missing_release_file_fails(self):
        os.unlink(os.path.join(self.release, 'Firmware_Upgrade.txt'))
        r, _ = self.quillport(self.socket_resource(), '--yes')
        self.assertEqual(r.returncode, 1)
        self.assertIn('[Error] Config File missing or corrupt', r.stdout)


class ScriptedVxi11(MeterCase):
    """The same over the VXI-11 core channel."""

    def setUp(self):
        port_mapper()
        super().setUp()

    def test_host_image_over_vxi11(self):
        r, took = self.quillport('TCPIP0::127.0.0.1::inst0::INSTR', '--yes')
        self.assertUpgraded(r, took)

    def test_ip_address_is_the_vxi11_instrument(self):
        r, took = self.quillport('127.0.0.1', '--yes')
        self.assertUpgraded(r, took)

    def test_resource_locked_by_another_session_fails_at_once(self):
        import pyvisa
        rm = pyvisa.ResourceManager('@py')
        inst = rm.open_resource('TCPIP::127.0.0.1::inst0::INSTR')
        try:
            inst.lock_excl()
            r, took = self.quillport('TCPIP0::127.0.0.1::inst0::INSTR', '--yes')
            inst.unlock()
        finally:
            inst.close()
            rm.close()
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr, 'update: Device locked by another process.\n')
        self.assertLess(took, 3.0)
        self.assertNoUpdate()


class SlowRefusal(MeterCase):
    """A meter that refuses INIT? (an image larger than the host flash) never answers it."""

    def test_refused_init_times_out_after_120_s_and_fails_the_image(self):
        with open(os.path.join(self.release, 'host', 'Q7732Tessaduo.bin'), 'wb') as f:
            f.write(b'\xA5' * (9 << 20))
        r, took = self.quillport(self.socket_resource(), '--yes', timeout=300)
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertIn('Command timed out!\n', r.stderr)
        self.assertIn('Host Application upgrade...\nUpdate failed.  Please re-run the application.\n'
                      'FAILED!\n', r.stdout)
        self.assertIn('[Error] Upgrade failed! Please re-run the upgrade application.', r.stdout)
        self.assertGreaterEqual(took, 120.0)
        self.assertLess(took, 180.0)


if __name__ == '__main__':
    main('QUILLPORT')
