#!/usr/bin/python3
"""The register, converter and bus diagnostics of the running meter, with pyvisa over the raw
socket: the placeholders are accepted and answered, bad parameters are refused, and
DIAG:DSP:STATus? answers its own connection's last text.

usage: test_wrapper_diag.py PATH_TO_TESSALINE
"""
import unittest

from meter import MeterSession, TelnetPeer, main


class WrapperDiagnostics(MeterSession):
    def test_1_placeholders_answer_without_error(self):
        for command in ('DIAG:POKE 4096,1', 'DIAG:DAC:LOAD DAC_H,5', 'DIAG:XADC:REG 1,2',
                        'DIAG:FPGA:TRIG:LEV 1,2,3,4,5,6,7,8',
                        'DIAG:I2C:WRITE:EEPROM M24LC64,0,255'):
            with self.subTest(command=command):
                self.inst.write(command)
                self.assertEqual([], self.errors())
        self.assertEqual('+0', self.q('DIAG:PEEK? 4096'))
        self.assertEqual('+0.00000000E+000', self.q('DIAG:DSP:RESULTS? 1'))
        self.assertEqual([], self.errors())

    def test_2_bad_parameters_are_refused(self):
        for command, error in (('DIAG:DAC:LOAD DAC_I,5', '-224,'), ('DIAG:POKE 1,65536', '-222,'),
                               ('DIAG:POKE 1', '-109,'), ('DIAG:DAC:SLEEP 1', '-108,')):
            with self.subTest(command=command):
                self.inst.write(command)
                errors = self.errors()
                self.assertEqual(1, len(errors), errors)
                self.assertTrue(errors[0].startswith(error), errors)

    def test_3_fpga_source_is_kept(self):
        self.inst.write('DIAG:FPGA:SRC RAM')
        self.assertEqual('RAM', self.q('DIAG:FPGA:SRC?'))
        self.inst.write('DIAG:FPGA:SRC FLASH')
        self.assertEqual('FLASH', self.q('DIAG:FPGA:SRC?'))
        self.assertEqual([], self.errors())

    def test_4_dsp_status_answers_this_connections_last_text(self):
        identity = self.q('*IDN?')
        self.assertTrue(identity.startswith('Quantrel Technologies,'), identity)
        # Another connection's string query leaves this connection's text alone.
        other = TelnetPeer(self.meter.telnet)
        try:
            other.read_until(b'SCPI> ')
            other.send('SYST:VERS?\r\n')
            self.assertIn('\r\n1996.0\r\n', other.read_until(b'SCPI> ').decode())
            other.send('DIAG:DSP:STAT?\r\n')
            self.assertIn('\r\n1996.0\r\n', other.read_until(b'SCPI> ').decode())
        finally:
            other.close()
        self.assertEqual(identity, self.q('DIAG:DSP:STAT?'))
        self.assertEqual([], self.errors())
        self.inst.write('DIAG3:DSP:STAT?')
        errors = self.errors()
        self.assertEqual(1, len(errors), errors)
        self.assertTrue(errors[0].startswith('-114,'), errors)


if __name__ == '__main__':
    main()
