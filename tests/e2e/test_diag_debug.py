#!/usr/bin/python3
"""The service diagnostics of the running meter (pyvisa over the raw socket, telnet): log thresholds, the SCPI traffic
trace on every connection, the diagnostic help headers, the boot parameters with the password that
is never answered nor traced, the sensor EEPROM of each channel and the W-series control latch.

usage: test_diag_debug.py PATH_TO_TESSALINE

One meter serves the suite (fresh data directory, free loopback ports, the default bench: a
W-series sensor on channel A, a Pellin sensor on channel B).
"""
import time
import unittest

from meter import MeterSession, Session, TelnetPeer, bench, main


class Visa(Session):
    """pyvisa over the raw socket, read a line (LF) at a time: replies of several lines (the
    dumps) and blocks are read piece by piece."""

    def send(self, text):
        self.w(text)

    def line(self):
        return self.inst.read()

    def query(self, text):
        return self.q(text)

    def read_bytes(self, n):
        return self.inst.read_bytes(n)


class VisaMeter(MeterSession):
    """One meter of the default bench for the class, reached through `raw` (a Visa)."""

    meter_options = dict(bench=True)
    bench_client = False   # the cases have their own
    session_type = Visa
    stop_code = None

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.raw = cls.session


class DiagDebug(VisaMeter):

    def ok(self, command):
        self.raw.send(command)
        self.assertEqual([], self.errors(), command)

    def refused(self, command, code):
        self.raw.send(command)
        errors = self.errors()
        self.assertEqual(1, len(errors), (command, errors))
        self.assertTrue(errors[0].startswith(code + ','), (command, errors))

    def wait_for(self, text, after=0, timeout=60):
        return self.meter.find(text, after, timeout)

    def test_log_level_mnemonics(self):
        self.addCleanup(self.ok, 'DIAG:DBUG:LOGL FAULT')
        for mnemonic, answer in (('ALL', 'DEBUG'), ('NONE', 'FATAL'), ('FATAL', 'FATAL'), ('FAULT', 'FAULT'),
                                 ('WARNING', 'WARNING'), ('INFO', 'INFO'), ('DEBUG', 'DEBUG'), ('warning', 'WARNING')):
            with self.subTest(mnemonic=mnemonic):
                self.ok('DIAG:DBUG:LOGL ' + mnemonic)
                self.assertEqual(answer, self.q('DIAG:DBUG:LOGL?'))
                # No queue has a level of its own: each answers the global threshold.
                self.assertEqual(answer, self.q('DIAG:DBUG:MSGQ:LOGL? "tCHA"'))
        # A number or an unknown mnemonic is refused and the threshold stays.
        for command, code in (('DIAG:DBUG:LOGL 3', '-128'), ('DIAG:DBUG:LOGL LOUD', '-224')):
            with self.subTest(command=command):
                self.refused(command, code)
                self.assertEqual('WARNING', self.q('DIAG:DBUG:LOGL?'))
        self.ok('DIAG:DBUG:MSGQ:LOGL "tCHA",FATAL')
        self.assertEqual('WARNING', self.q('DIAG:DBUG:LOGL?'))
        self.assertEqual('1', self.q('DIAG:DBUG:MSGQ:LIST? OFF'))
        self.assertEqual('1', self.q('DIAG:DBUG:MSGQ:LIST?'))
        self.assertEqual([], self.errors())

    def test_traffic_trace_on_every_connection_masks_the_password(self):
        other = TelnetPeer(self.meter.telnet)
        self.addCleanup(other.close)
        other.read_until(b'SCPI> ')
        self.ok('DIAG:SCPI:DEB ON')
        self.addCleanup(self.ok, 'DIAG:SCPI:DEB OFF')
        start = len(self.meter.output())
        other.send('SYST:ERR?\r\n')
        self.assertIn('+0,"No error"', other.read_until(b'SCPI> ').decode())
        self.ok('DIAG:BOOT:PAR:PASS "Swordfish9"')
        self.assertEqual('"********"', self.q('DIAG:BOOT:PAR:PASS?'))
        # The other connection's exchange and this one's password command are both traced.
        self.wait_for('< +0,"No error"', start)
        at = self.wait_for('> DIAG:BOOT:PAR:PASS *', start)
        self.wait_for('< "********"', at)
        self.assertNotIn('Swordfish9', self.meter.output())
        self.ok('DIAG:SCPI:DEB OFF')
        time.sleep(0.5)
        quiet = len(self.meter.output())
        other.send('*IDN?\r\n')
        self.assertIn('Quantrel', other.read_until(b'SCPI> ').decode())
        time.sleep(1)
        self.assertNotIn('> *IDN?', self.meter.output()[quiet:])

    def test_help_headers_list_the_diagnostic_tree(self):
        self.raw.send('DIAG:HELP:HEAD?')
        head = self.raw.read_bytes(2)
        self.assertEqual(b'#', head[:1])
        length = int(self.raw.read_bytes(int(head[1:2])))
        body = self.raw.read_bytes(length).decode()
        self.assertEqual(b'\n', self.raw.read_bytes(1))
        lines = body.split('\n')
        for header in (':DIAGnostic{?:?}:SETVar', ':DIAGnostic{?:?}:BOOT:PARams:PASSword',
                       ':DIAGnostic{?:?}:DBUG:LOGLevel'):
            self.assertTrue(any(l.startswith(header) for l in lines), header)
        self.assertFalse(any(l.startswith(':SYSTem') or l.startswith(':MEASure') for l in lines if l))
        self.assertEqual([], self.errors())

    def test_boot_parameters(self):
        # The host address round-trips; a text that is not a dotted quad is refused.
        self.ok('DIAG:BOOT:PAR:HIP "10.1.2.3"')
        self.assertEqual('"10.1.2.3"', self.q('DIAG:BOOT:PAR:HIP?'))
        for text in ('10.1.2', '10.1.2.256', '10.1.2.3.4', 'host', '10.1.2.3 '):
            with self.subTest(address=text):
                self.refused('DIAG:BOOT:PAR:HIP "%s"' % text, '-224')
                self.assertEqual('"10.1.2.3"', self.q('DIAG:BOOT:PAR:HIP?'))
        self.ok('DIAG:BOOT:PAR:HNAM "bootsrv"')
        self.ok('DIAG:BOOT:PAR:USER "svc"')
        self.ok('DIAG:BOOT:PAR:FILE "/tffs/vxWorks.st"')
        self.ok('DIAG:BOOT:PAR:FLAG 40')
        # A name the boot line cannot hold is refused (hap_fail) and changes nothing.
        for command in ('DIAG:BOOT:PAR:HNAM "a:b"', 'DIAG:BOOT:PAR:HNAM "a(b"', 'DIAG:BOOT:PAR:HNAM "a b"',
                        'DIAG:BOOT:PAR:USER "a b"'):
            with self.subTest(command=command):
                self.refused(command, '-310')
        for query, answer in (('HNAM', '"bootsrv"'), ('USER', '"svc"'), ('FILE', '"/tffs/vxWorks.st"'),
                              ('FLAG', '+40'), ('HIP', '"10.1.2.3"')):
            with self.subTest(query=query):
                self.assertEqual(answer, self.q('DIAG:BOOT:PAR:%s?' % query))

    def test_password_is_never_answered(self):
        self.ok('DIAG:BOOT:PAR:PASS ""')
        self.assertEqual('""', self.q('DIAG:BOOT:PAR:PASS?'))
        self.ok('DIAG:BOOT:PAR:PASS "x"')
        self.assertEqual('"********"', self.q('DIAG:BOOT:PAR:PASS?'))

    def test_sensor_eeprom_of_each_channel(self):
        # Byte 0 is the table format: 3 for channel A's W-series, 4 for channel B's Pellin sensor.
        self.assertEqual('+3', self.q('DIAG:HW:MB:SENS:EEPROM:READ? 0'))
        self.assertEqual('+4', self.q('DIAG2:HW:MB:SENS:EEPROM:READ? 0'))
        last = self.q('DIAG2:HW:MB:SENS:EEPROM:READ? 8191')
        other = self.q('DIAG1:HW:MB:SENS:EEPROM:READ? 8191')
        self.addCleanup(self.ok, 'DIAG2:HW:MB:SENS:EEPROM:WRITE %d,8191' % int(last))
        self.ok('DIAG2:HW:MB:SENS:EEPROM:WRITE 90,8191')
        self.assertEqual('+90', self.q('DIAG2:HW:MB:SENS:EEPROM:READ? 8191'))
        self.assertEqual(other, self.q('DIAG1:HW:MB:SENS:EEPROM:READ? 8191'))
        # Beyond the 8 KB EEPROM: refused before the driver, nothing written.
        self.refused('DIAG2:HW:MB:SENS:EEPROM:READ? 8192', '-224')
        self.refused('DIAG2:HW:MB:SENS:EEPROM:WRITE 1,8192', '-224')
        self.assertEqual([], self.errors())

    def test_sensor_latch_needs_a_w_series_sensor(self):
        self.wait_for('Channel B: EEPROM sensor "S6021A" set up', timeout=120)
        latch = int(self.q('DIAG2:HW:MB:SENS:EXPAND:READ?'))
        self.assertEqual([], self.errors())
        self.assertIn(latch, range(256))
        self.refused('DIAG3:HW:MB:SENS:EXPAND:READ?', '-114')
        control = bench.Bench(self.port)
        self.addCleanup(control.close)
        start = len(self.meter.output())
        control.unplug('B')
        self.wait_for('Channel B: sensor disconnected', start)
        self.addCleanup(self.wait_for, 'Channel B: EEPROM sensor detected', len(self.meter.output()))
        self.addCleanup(control.plug, 'B', 'pellin')
        deadline = time.time() + 30
        while True:
            # The latch and the error queue's answer on one line, or the error alone.
            if self.raw.query('DIAG2:HW:MB:SENS:EXPAND:READ?;:SYST:ERR?').startswith('-310,'):
                break
            self.assertLess(time.time(), deadline, 'the latch still answers without a sensor')
            time.sleep(0.2)
        self.errors()
        self.refused('DIAG2:HW:MB:SENS:EXPAND:WRITE 5', '-310')

    def test_self_test_mode_and_power_on_word(self):
        self.ok('DIAG:SELF:MODE')
        self.ok('DIAG:SELF:END')
        self.assertEqual('+0', self.q('DIAG:SELF:PPMC?'))
        self.ok('DIAG:DBUG:HAPP ON')
        self.ok('DIAG:DBUG:HAPP OFF')
        self.ok('DIAG:DBUG:MEMMGR:HCI ON')


if __name__ == '__main__':
    main()
