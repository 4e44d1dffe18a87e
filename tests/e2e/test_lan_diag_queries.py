#!/usr/bin/python3
"""The LAN address and name queries and the channel and battery diagnostics of the running meter,
with pyvisa over the raw socket and a second client on telnet.

usage: test_lan_diag_queries.py PATH_TO_TESSALINE
"""
import re
import unittest

from meter import MeterSession, TelnetPeer, main


DOTTED = re.compile(r'^"(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})"$')


class LanAndDiagnosticQueries(MeterSession):
    def dotted(self, query):
        answer = self.q(query)
        m = DOTTED.match(answer)
        self.assertIsNotNone(m, f'{query} -> {answer}')
        self.assertTrue(all(0 <= int(b) <= 255 and (b == '0' or not b.startswith('0')) for b in m.groups()),
                        answer)
        return answer

    def test_1_addresses_mask_gateway_and_mac(self):
        for query in ('SYST:COMM:LAN:ADDR?', 'SYST:COMM:LAN:SMAS?', 'SYST:COMM:LAN:DGAT?',
                      'SYST:COMM:LAN:CURR:ADDR?', 'SYST:COMM:LAN:CURR:SMAS?', 'SYST:COMM:LAN:CURR:DGAT?'):
            with self.subTest(query=query):
                self.dotted(query)
        self.assertRegex(self.q('SYST:COMM:LAN:MAC?'), r'^"[0-9a-f]{2}(:[0-9a-f]{2}){5}"$')
        self.assertRegex(self.q('SYST:COMM:LAN:CURR:HNAM?'), r'^".*"$')
        self.assertRegex(self.q('SYST:COMM:LAN:CURR:DNAM?'), r'^".*"$')
        self.assertEqual([], self.errors())

    def test_2_telnet_asks_another_query_meanwhile(self):
        address = self.dotted('SYST:COMM:LAN:ADDR?')
        mac = self.q('SYST:COMM:LAN:MAC?')
        other = TelnetPeer(self.meter.telnet)
        try:
            other.read_until(b'SCPI> ')
            other.send('SYST:COMM:LAN:MAC?\r\n')
            self.assertIn(mac, other.read_until(b'SCPI> ').decode())
            self.assertEqual(address, self.q('SYST:COMM:LAN:ADDR?'))
        finally:
            other.close()
        self.assertEqual([], self.errors())

    def test_3_battery_queries_without_a_battery(self):
        self.assertEqual('+0;+1;+0;+0;+65535',
                         self.q('DIAG:BATT:FITTED?;ABS?;CAP?;CHAR?;TIME?'))
        self.assertEqual([], self.errors())

    def test_4_channel_diagnostics(self):
        self.inst.write('DIAG2:ZERO:SWIT:DIS ON')
        self.assertEqual('+0;+1', self.q('DIAG1:ZERO:SWIT:DIS?;:DIAG2:ZERO:SWIT:DIS?'))
        self.inst.write('DIAG2:ZERO:SWIT:DIS OFF')
        self.assertEqual('+0', self.q('DIAG2:ZERO:SWIT:DIS?'))
        self.inst.write('DIAG:BIST:CW:FRCAL')
        self.assertIn(self.q('DIAG:BIST:CW:FRCAL?'), ('+0', '+1', '+2', '+3'))
        # Each channel handles the sensor event in turn, reading its connector's sensor again
        # over the simulated I2C bus: seconds each on a loaded host, before the query is parsed.
        self.inst.timeout = 60000
        try:
            self.inst.write('DIAG:DET ON')
            self.assertEqual('1', self.q('DIAG:DET?'))
        finally:
            self.inst.timeout = self.timeout
        self.inst.write('DIAG:MET:BOAR:DAC:UPD 1')
        self.assertEqual('1', self.q('DIAG:MET:BOAR:DAC:UPD?'))
        self.inst.write('DIAG:MET:BOAR:DAC:UPD 0')
        self.assertEqual([], self.errors())
        for command, error in (('DIAG0:ZERO:SWIT:DIS 1', '-114,'), ('DIAG3:ZERO:AVER? 2', '-114,'),
                               ('DIAG:ZERO:AVER 2', '-109,'), ('SYST:COMM:LAN:MAC 1', '-')):
            with self.subTest(command=command):
                self.inst.write(command)
                errors = self.errors()
                self.assertEqual(1, len(errors), errors)
                self.assertTrue(errors[0].startswith(error), errors)


if __name__ == '__main__':
    main()
