#!/usr/bin/python3
"""One user's session across every face of the running meter, in one go: a window configured over
VXI-11 (pyvisa-py INSTR) and read over the raw socket (pyvisa-py SOCKET), the same reading on the
LCD (SYSTem:DISPlay:BMP? read back with the built-in fonts) and on the web data page in headless
Chromium, the bench's input power followed by all three, a setting changed from the front-panel
keys and read over SCPI, *SAV, a power cycle on the same data directory and *RCL, and last a
Quillport upgrade after which the meter reboots, answers again and shows the release's image in
its boot table (the debug console's updShowAll).

With TESS_SCREENSHOT_DIR set, the LCD and the web data page as they agree on the moved input are
saved there as lcd.png and web.png (tools/screenshots.sh).

usage: test_scenario.py PATH_TO_TESSALINE PATH_TO_QUILLPORT PATH_TO_FONTS_DATA_CPP

The meter runs on free loopback ports with a fresh data directory and the default bench; VXI-11
needs a port mapper (tools/rpcbind.sh starts one when none answers).
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zlib

from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions as EC
from selenium.webdriver.support.ui import WebDriverWait

import lcd_text
import test_quillport
import test_save_recall_keys
import test_scpi_lan
from test_bench_control import DrainedMeter
from test_host_flash import boot_image
from test_scpi_lan import free_port
from test_startup import console_line
from test_web_browser import browser

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, 'tools'))
import bench  # noqa: E402  (the bench control's client)

QUILLPORT = None
FONTS_DATA = None
INSTR = 'TCPIP::127.0.0.1::inst0::INSTR'
UPPER_WINDOW = (0, 15, 237, 120)    # the upper measurement window on the LCD
# Display, then the Display Format menu's Resolution key, which steps the active (upper) window's.
STEP_RESOLUTION = ('meas-display', 'soft4')
CONFIGURED = r'^"POW:AC [-+.0-9E]+,\+%d,\(@1\)"$'   # window 1: average power of channel A


class ScenarioMeter(DrainedMeter):
    """The meter whose power can be cut and restored on the same data directory and ports."""

    def power_cycle(self):
        self.proc.kill()
        self.proc.wait(timeout=15)
        self.proc = subprocess.Popen(self.proc.args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        with self.lock:
            self.log = b''
        threading.Thread(target=self._drain, daemon=True).start()

    def wait_for(self, text, count=1, timeout=60):
        """Until the output holds `text` `count` times (the meter still running)."""
        deadline = time.time() + timeout
        while self.output().count(text) < count:
            if time.time() > deadline or self.proc.poll() is not None:
                raise AssertionError('no %r (x%d) in:\n%s' % (text, count, self.output()[-4000:]))
            time.sleep(0.1)


def png(bmp):
    """The 8-bit BMP as a PNG of the same palette and pixels."""
    rows = lcd_text.indices(bmp)
    header = struct.unpack_from('<I', bmp, 14)[0]
    colours = struct.unpack_from('<I', bmp, 46)[0] or 256
    table = bmp[14 + header:14 + header + 4 * colours]
    palette = b''.join(bytes((table[i + 2], table[i + 1], table[i])) for i in range(0, len(table), 4))

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    return (b'\x89PNG\r\n\x1a\n'
            + chunk(b'IHDR', struct.pack('>IIBBBBB', len(rows[0]), len(rows), 8, 3, 0, 0, 0))
            + chunk(b'PLTE', palette)
            + chunk(b'IDAT', zlib.compress(b''.join(b'\0' + bytes(r) for r in rows), 9))
            + chunk(b'IEND', b''))


def decimals(text):
    return len(text.split('.')[1]) if '.' in text else 0


class Scenario(unittest.TestCase):
    keys_until = test_save_recall_keys.SaveRecallKeys.keys_until

    @classmethod
    def setUpClass(cls):
        import pyvisa
        test_quillport.port_mapper()
        cls.font = lcd_text.load_font(FONTS_DATA, 'MorvaneCond48Digits')
        cls.unit_font = lcd_text.load_font(FONTS_DATA, 'MorvaneCond22')
        cls.bench_port = free_port()
        cls.http_port = free_port()
        cls.console_port = free_port()
        cls.meter = ScenarioMeter(['--bench-port', str(cls.bench_port), '--http-port', str(cls.http_port),
                                   '--console-port', str(cls.console_port)])
        try:
            cls.rm = pyvisa.ResourceManager('@py')
            cls.driver = browser()
        except BaseException:
            cls.meter.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.rm.close()
        assert cls.meter.stop() == 0

    def setUp(self):
        self.sessions = []
        self.addCleanup(self.close_sessions)

    def close_sessions(self):
        for s in self.sessions:
            s.close()
        self.sessions = []
        if getattr(self, 'bench', None):
            self.bench.close()
            self.bench = None

    def connect(self):
        """Fresh sessions on the meter as it runs now: VXI-11, the raw socket and the bench."""
        self.close_sessions()
        self.meter.wait_for('VXI-11 remote interface running')
        self.instr = self.rm.open_resource(INSTR, timeout=20000)
        self.sessions.append(self.instr)
        self.sock = self.rm.open_resource(f'TCPIP::127.0.0.1::{self.meter.raw}::SOCKET',
                                          read_termination='\n', write_termination='\n',
                                          timeout=20000)
        self.sessions.append(self.sock)
        self.bench = bench.Bench(self.bench_port)

    # ---- the faces ----
    def fetch(self, window=1):
        """The window's reading over the raw socket once it has one (a sensor connection or a
        settings change can leave it without one for a while)."""
        deadline = time.time() + 60
        while True:
            try:
                value = float(self.sock.query('FETC%d?' % window))
                if abs(value) < 1e30:
                    return value
            except Exception:   # pyvisa's time-out on a refused query
                if time.time() > deadline:
                    raise
            self.assertLess(time.time(), deadline, 'window %d gives no reading' % window)
            self.sock.query('*CLS;*OPC?')
            time.sleep(0.5)

    def lcd(self):
        """The upper window's value and unit texts as the LCD shows them now."""
        self.sock.write('SYST:DISP:BMP?')
        self.assertEqual(b'#', self.sock.read_bytes(1))
        count = int(self.sock.read_bytes(int(self.sock.read_bytes(1))))
        picture = self.sock.read_bytes(count)
        self.assertEqual(b'\n', self.sock.read_bytes(1))
        self.picture = picture
        values = [t for _, _, t in lcd_text.texts(picture, self.font, UPPER_WINDOW)]
        units = [t for _, _, t in lcd_text.texts(picture, self.unit_font, UPPER_WINDOW)]
        return values, units

    def web(self):
        """The upper window's reading on the web data page: one Get Data in the browser."""
        d = self.driver
        d.get('http://127.0.0.1:%d/get_data.html' % self.http_port)
        wait = WebDriverWait(d, 30)
        wait.until(EC.element_to_be_clickable((By.ID, 'getdata')))
        d.find_element(By.ID, 'upper_window').click()
        d.find_element(By.ID, 'getdata').click()
        wait.until(lambda d: d.find_element(By.ID, 'measurement_readings').get_attribute('value').strip())
        return d.find_element(By.ID, 'measurement_readings').get_attribute('value').strip()

    def faces_agree(self, near, resolution, what):
        """Polls until the raw socket's reading is within 0.5 dB of `near` and the LCD and the web
        page show it with `resolution` decimals, to one step of that resolution (the reading
        moves a little between the looks)."""
        step = 10.0 ** -resolution
        deadline = time.time() + 60
        while True:
            value = self.fetch()
            values, units = self.lcd()
            page = self.web()
            shown = re.fullmatch(r'(-?\d+\.?\d*) ?(dBm)', page)
            if (abs(value - near) < 0.5 and len(values) == 1 and units == ['dBm']
                    and decimals(values[0]) == resolution and abs(float(values[0]) - value) <= step * 1.01
                    and shown and decimals(shown.group(1)) == resolution
                    and abs(float(shown.group(1)) - value) <= step * 1.01):
                return
            if time.time() > deadline:
                self.fail('%s: socket %r, LCD %r %r, web %r' % (what, value, values, units, page))
            time.sleep(1)

    def screenshots(self):
        """With TESS_SCREENSHOT_DIR set, the LCD picture and the data page faces_agree last looked
        at, as lcd.png and web.png there."""
        where = os.environ.get('TESS_SCREENSHOT_DIR')
        if not where:
            return
        os.makedirs(where, exist_ok=True)
        with open(os.path.join(where, 'lcd.png'), 'wb') as f:
            f.write(png(self.picture))
        size = self.driver.get_window_size()
        self.driver.set_window_size(560, 660)
        try:
            self.assertTrue(self.driver.save_screenshot(os.path.join(where, 'web.png')))
        finally:
            self.driver.set_window_size(size['width'], size['height'])

    def resolution(self):
        return int(self.instr.query('DISP:WIND1:RES?'))

    # ---- the scenario ----
    def test_one_session_across_every_face(self):
        self.connect()
        self.fetch()   # the meter measures: channel A's sensor is connected
        # 1. The window over VXI-11: channel A's average power at 0.1 dB in dBm, measured on
        # (CONFigure leaves the channel idle).
        self.instr.write('*CLS')
        self.instr.write('CONF1 DEF,2,(@1)')
        self.instr.write('UNIT1:POW DBM')
        self.assertEqual('0', self.instr.query('INIT1:CONT?').strip())
        self.instr.write('INIT1:CONT ON')
        self.assertRegex(self.instr.query('CONF1?').strip(), CONFIGURED % 2)
        self.assertEqual('+0,"No error"', self.instr.query('SYST:ERR?').strip())
        # 2. and 3. The raw socket reads the bench's -10 dBm; the LCD and the web page show it.
        self.assertRegex(self.sock.query('CONF1?'), CONFIGURED % 2)
        self.faces_agree(-10.0, 1, 'the -10 dBm input at 0.1 dB')

        # 4. The bench's input power moves; every face follows.
        self.bench.power('A', -23.5)
        self.faces_agree(-23.5, 1, 'the -23.5 dBm input')
        self.screenshots()

        # 5. The front panel's Resolution key steps window 1's resolution, read over SCPI.
        self.assertEqual(2, self.resolution())
        self.keys_until(STEP_RESOLUTION, lambda: self.resolution() != 2,
                        'the Resolution key changes window 1\'s resolution')
        keyed = self.resolution()
        self.assertIn(keyed, (3, 4))
        self.faces_agree(-23.5, keyed - 1, 'the input at the keyed resolution')

        # 6. *SAV, the power cut and back, another resolution, *RCL.
        self.instr.write('*SAV 4')
        self.assertEqual('1', self.instr.query('*OPC?').strip().lstrip('+'))
        self.assertEqual('+0,"No error"', self.instr.query('SYST:ERR?').strip())
        self.close_sessions()
        self.meter.power_cycle()
        self.meter.wait_for('ready:')
        self.connect()
        # Both channels measuring again first, as a user waits for the readings after power-on
        # (a recall the moment the meter was ready once left a settings conflict, under load).
        self.fetch(1)
        self.fetch(2)
        self.instr.write('DISP:WIND1:RES 1')
        self.assertEqual(1, self.resolution())
        self.instr.write('*RCL 4')
        self.assertEqual(keyed, self.resolution())
        self.assertRegex(self.instr.query('CONF1?').strip(), CONFIGURED % keyed)
        self.assertEqual('+0,"No error"', self.instr.query('SYST:ERR?').strip())
        # The simulated bench starts again from its file, at -10 dBm.
        self.faces_agree(-10.0, keyed - 1, 'the recalled resolution after the power cycle')

        # 7. Quillport over VXI-11: the host image goes in, the meter reboots and answers again.
        self.close_sessions()
        release = tempfile.mkdtemp(prefix='quillport-release-')
        self.addCleanup(shutil.rmtree, release, True)
        image = boot_image(0x800)
        os.makedirs(os.path.join(release, 'host'))
        with open(os.path.join(release, 'host', 'Q7732Tessaduo.bin'), 'wb') as f:
            f.write(image)
        with open(os.path.join(release, 'Firmware_Upgrade.txt'), 'w') as f:
            f.write('# e2e release\nHPAP V2.06.01 host application\n')
        flash = os.path.join(self.meter.data, 'host-flash.bin')
        with open(flash, 'rb') as f:
            self.assertNotEqual(image, f.read(len(image)))
        r = subprocess.run([QUILLPORT, '--release', release, '--resource', INSTR, '--yes'],
                           capture_output=True, text=True, timeout=120, cwd=release)
        self.assertEqual(0, r.returncode, r.stdout + r.stderr)
        self.assertIn('[Complete] Upgrade complete.', r.stdout)
        with open(flash, 'rb') as f:
            self.assertEqual(image, f.read(len(image)))
        self.meter.wait_for('Update pop-up: Update complete.')
        self.meter.wait_for('ready:', count=2)
        self.meter.wait_for('VXI-11 remote interface running', count=2)
        self.connect()
        self.assertRegex(self.instr.query('*IDN?').strip(), test_scpi_lan.IDN)
        # The reboot re-executes the meter and with it the simulated bench, back at -10 dBm.
        self.faces_agree(-10.0, self.resolution() - 1, 'the readings after the upgrade\'s reboot')
        # The boot table, as the rebooted meter reads it, has the release's image first.
        # The console shows the table ahead of the command's answer.
        shown = console_line(self.console_port, 'updShowAll')
        self.assertIn('Other Images:\n\nvalue = 0 = 0x0', shown)
        shown = shown[shown.rindex('Boot Table Entries:'):]
        self.assertIn('Priority: 1\nBase Address:  0xFF800000\nImage Size:  0x800 bytes\n', shown)
        self.assertIn('Image Version:  A.02.03\n', shown)
        self.assertIn('Description:  e2e image\n', shown)
        self.assertNotIn('Assertion failed', self.meter.output())


if __name__ == '__main__':
    test_scpi_lan.EXE = sys.argv.pop(1)
    QUILLPORT = os.path.abspath(sys.argv.pop(1))
    FONTS_DATA = sys.argv.pop(1)
    unittest.main()
