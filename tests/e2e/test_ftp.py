#!/usr/bin/python3
"""The FTP server of the running meter: the flash file system served to the boot line's login,
confined to the volume, with its client limit, through a network restart; and the flash
device behind the volume as the show routine reports it.

usage: test_ftp.py PATH_TO_TESSALINE
"""
import ftplib
import io
import os
import socket
import time
import unittest

from meter import free_port, main
from test_startup import Meter

BOOT_LINE = ('emac(0,0)localhost:/tffs/vxWorks e=127.0.0.1:ff000000 h=127.0.0.1 u=tester '
             'pw=Flash9x tn=tessaline')


class FtpMeter(Meter):
    """A meter whose boot line carries an FTP login, serving FTP on a free port."""

    def __init__(self):
        self.ftp = free_port()
        super().__init__(console=True, extra_args=['--ftp-port', str(self.ftp),
                                                   '--bench-set', 'host.bootline=' + BOOT_LINE])

    def connect(self):
        """A control connection, once the server has freed the slot of a client that just left
        (it notices the close on its own time, answering 421 until then)."""
        deadline = time.time() + 10
        while True:
            f = ftplib.FTP()
            try:
                f.connect('127.0.0.1', self.ftp, timeout=10)
                return f
            except ftplib.error_temp as e:
                f.close()
                if not str(e).startswith('421') or time.time() > deadline:
                    raise
                time.sleep(0.05)

    def login(self, user='tester', password='Flash9x'):
        f = self.connect()
        f.login(user, password)
        return f


class FtpServer(unittest.TestCase):
    def test_boot_line_login_serves_the_flash_file_system(self):
        meter = FtpMeter()
        try:
            meter.wait_for('ftpd: FTP server on 127.0.0.1:%d' % meter.ftp)
            meter.wait_for('ready:')
            tffs = os.path.join(meter.dir, 'data', 'tffs')
            # The boot line brought the password in the clear; the NVRAM keeps only its digest.
            with open(os.path.join(meter.dir, 'data', 'host-nvram.bin'), 'rb') as h:
                nvram = h.read()
            self.assertEqual(1024, len(nvram))
            self.assertNotIn(b'Flash9x', nvram)
            self.assertIn(b'u=tester pw=$h$', nvram)

            f = meter.login()
            self.assertEqual(f.pwd(), '/tffs')
            data = os.urandom(70000)
            f.storbinary('STOR e2e.bin', io.BytesIO(data))
            with open(os.path.join(tffs, 'e2e.bin'), 'rb') as h:
                self.assertEqual(h.read(), data)
            self.assertIn('e2e.bin', f.nlst())
            self.assertEqual(f.size('e2e.bin'), len(data))
            out = io.BytesIO()
            f.retrbinary('RETR /tffs/e2e.bin', out.write)
            self.assertEqual(out.getvalue(), data)
            # Names outside the volume are refused.
            for name in ['../bench.txt', '/tffs/../host-nvram.bin', '/etc/passwd']:
                with self.assertRaises(ftplib.error_perm):
                    f.retrbinary('RETR ' + name, out.write)
            with self.assertRaises(ftplib.error_perm):
                f.sendcmd('PORT 127,0,0,2,200,1')

            # A password differing in case and another user are refused, each later than the
            # one before; a third client too.
            waited = []
            for user, password in [('tester', 'flash9x'), ('target', 'Flash9x')]:
                g = meter.connect()
                g.sendcmd('USER ' + user)
                start = time.time()
                with self.assertRaises(ftplib.error_perm):
                    g.sendcmd('PASS ' + password)
                waited.append(time.time() - start)
                g.close()
            self.assertGreater(waited[0], 0.2, waited)
            self.assertGreater(waited[1], 0.45, waited)
            second = meter.login()
            with socket.create_connection(('127.0.0.1', meter.ftp), timeout=10) as third:
                self.assertTrue(third.recv(100).startswith(b'421'))
            second.quit()
            f.quit()

            # A network restart stops the server and starts it again.
            before = meter.output().count('ftpd: FTP server on')
            self.assertIn('value = 1', meter.shell('LanManagerRestartNetwork'))
            deadline = time.time() + 60
            while meter.output().count('ftpd: FTP server on') == before:
                self.assertLess(time.time(), deadline, meter.output())
                time.sleep(0.1)
            self.assertIn('ftpd: FTP server stopped', meter.output())
            f = meter.login()
            f.delete('e2e.bin')
            self.assertFalse(os.path.exists(os.path.join(tffs, 'e2e.bin')))
            # No data connection to the meter's own SCPI port (a listing would be parsed there).
            with self.assertRaises(ftplib.error_perm):
                f.sendcmd('PORT 127,0,0,1,%d,%d' % (meter.raw >> 8, meter.raw & 255))
            # More than the 8 MB volume holds: refused when full, nothing left behind.
            f.sendcmd('TYPE I')
            conn = f.transfercmd('STOR huge.bin')
            try:
                conn.sendall(b'\xa5' * (9 * 1024 * 1024))
            except OSError:
                pass
            conn.close()
            with self.assertRaises(ftplib.error_temp) as full:
                f.voidresp()
            self.assertTrue(str(full.exception).startswith('452'), full.exception)
            self.assertFalse(os.path.exists(os.path.join(tffs, 'huge.bin')))
            self.assertEqual('200', f.sendcmd('NOOP')[:3])
            f.quit()

            # The drive's device, as the board's MTD identified it.
            shown = meter.shell('tffs_showInfo')
            self.assertIn('0: socket=RFA: type=0x22c9, unitSize=0x10000, mediaSize=0x800000\n', shown)
            self.assertIn('\nvalue = 0 = 0x0\n', shown)
            self.assertNotIn('Flash9x', shown)
        finally:
            meter.stop()


if __name__ == '__main__':
    main()
