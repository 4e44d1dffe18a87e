#!/usr/bin/python3
"""Reset, preset, saved states and the other common and SYSTem commands on the running meter,
against the simulated bench (pyvisa over the raw socket, the bench control through
tools/bench.py).

usage: test_reset_states.py PATH_TO_TESSALINE
"""
import os
import shutil
import signal
import tempfile
import time
import unittest

from meter import Meter, MeterSession, Session, main

BENCH = ('--bench-set', 'sensor.a=w-series', '--bench-set', 'input.a=cw',
         '--bench-set', 'input.a.power=-10', '--bench-set', 'sensor.b=none')


class ResetStates(MeterSession):
    """One meter with a W-series sensor on channel A at -10 dBm and none on B."""

    meter_options = dict(bench=True, args=BENCH)
    timeout = 20000

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.session.reading('FETC?', 60)

    def setUp(self):
        self.inst.write('*CLS')
        self.inst.write('UNIT1:POW DBM;:FORM ASC;:TRIG:SOUR IMM;:INIT:CONT ON')
        self.assertEqual([], self.errors())

    def arm_a_on_bus(self):
        self.inst.write('INIT:CONT OFF;:TRIG:SOUR BUS;:INIT')
        self.assertEqual([], self.errors())

    # ---- *RST ----

    def test_rst_presets_settings_and_keeps_the_kept_ones(self):
        # (command that changes it, query, the preset answer)
        changed = [('UNIT1:POW W', 'UNIT1:POW?', 'DBM'),
                   ('TRIG:SOUR BUS', 'TRIG:SOUR?', 'IMM'),
                   ('TRIG:COUN 4', 'TRIG:COUN?', '+1'),
                   ('CALC1:GAIN 2', 'CALC1:GAIN:STAT?', '0'),
                   ('CALC1:GAIN:STAT ON', 'CALC1:GAIN:STAT?', '0'),
                   ('CALC1:REL:STAT ON', 'CALC1:REL:STAT?', '0'),
                   ('FORM REAL', 'FORM?', 'ASC'),
                   ('OUTP:TRIG ON', 'OUTP:TRIG?', '0')]
        kept = [('SYST:COMM:GPIB:ADDR 7', 'SYST:COMM:GPIB:ADDR?', '+7')]
        for command, _, _ in changed + kept:
            self.inst.write(command)
        self.errors()   # a change this bench cannot take is not what this case checks
        self.inst.write('*RST')
        self.assertEqual([], self.errors())
        for _, query, answer in changed + kept:
            with self.subTest(query=query):
                self.assertEqual(answer, self.q(query))
        self.assertEqual('0', self.q('INIT:CONT?'))
        self.inst.write('SYST:COMM:GPIB:ADDR 13')
        self.assertEqual([], self.errors())

    # ---- SYSTem:PRESet ----

    def test_preset_set_up_without_pellin_or_quiggle_sensor(self):
        self.refused('SYST:PRES RAD', '-241', 'S6020 series sensor required')

    def test_preset_set_up_lays_out_its_window_formats(self):
        # A Pellin sensor on B makes B the primary channel; the W-series sensor on A gives the
        # set-up's layout 2, which shows DME as DNUMeric above and DIGital below.
        start = len(self.meter.output())
        self.bench.plug('B', 'pellin')
        try:
            self.meter.wait_for('Channel B: EEPROM sensor "S6021A" set up', timeout=60, after=start)
            self.inst.write('DISP:WIND1:FORM ANAL;:DISP:WIND2:FORM ANAL')
            self.assertEqual([], self.errors())
            self.inst.write('SYST:PRES DME')
            # The S6021A is too slow for the set-up, which is applied all the same.
            self.assertEqual(['-241,"Hardware missing;Higher bandwidth sensor required on channel B. '
                              'Measurements on channel B may be inaccurate"'], self.errors())
            self.assertEqual(('DNUM', 'DIG'), (self.q('DISP:WIND1:FORM?'), self.q('DISP:WIND2:FORM?')))
        finally:
            start = len(self.meter.output())
            self.bench.unplug('B')
            self.meter.wait_for('Channel B: sensor disconnected', timeout=60, after=start)
            self.inst.write('*RST')
            self.errors()

    # ---- the display windows' formats after a reset, a preset and a recall ----

    def test_reset_preset_and_recall_set_the_window_formats(self):
        # (what comes before, the command, DISP:WIND:FORM? after it)
        cases = [('DISP:WIND:FORM ANAL', '*RST', 'DIG'),
                 ('DISP:WIND:FORM ANAL', 'SYST:PRES', 'DIG'),
                 ('DISP:WIND:FORM ANAL;*SAV 5;:DISP:WIND:FORM DIG', '*RCL 5', 'ANAL')]
        try:
            for before, command, answer in cases:
                with self.subTest(command=command):
                    self.inst.write(before)
                    self.assertEqual('ANAL' if command != '*RCL 5' else 'DIG', self.q('DISP:WIND:FORM?'))
                    self.inst.write(command)
                    self.assertEqual([], self.errors())
                    self.assertEqual(answer, self.q('DISP:WIND:FORM?'))
        finally:
            self.inst.write('*RST')
            self.errors()

    # ---- *SAV and *RCL ----

    def test_sav_then_rcl_restores_the_saved_setting(self):
        self.inst.write('UNIT1:POW W')
        self.inst.write('*SAV 1')
        self.assertEqual([], self.errors())
        self.inst.write('UNIT1:POW DBM')
        self.assertEqual('DBM', self.q('UNIT1:POW?'))
        self.inst.write('*RCL 1')
        self.assertEqual([], self.errors())
        self.assertEqual('W', self.q('UNIT1:POW?'))
        self.inst.write('UNIT1:POW DBM')

    def test_saved_state_file_is_the_revision_the_region_and_the_closing_checksum(self):
        self.inst.write('*SAV 3')
        self.assertEqual([], self.errors())
        with open(os.path.join(self.meter.data, 'tffs', 'save', 'state', '03'), 'rb') as f:
            image = f.read()
        be = lambda at, n: int.from_bytes(image[at:at + n], 'big')
        # u32 9 "A2.06.01\0"; the region: u16 310, u16 0, u32 1872 and the front-panel block,
        # u32 1224 and the other block; checksum A over every byte before it.
        self.assertEqual((4 + 9) + 4 + (4 + 1872) + (4 + 1224) + 4, len(image))
        self.assertEqual((9, b'A2.06.01\0'), (be(0, 4), image[4:13]))
        self.assertEqual((310, 0, 1872), (be(13, 2), be(15, 2), be(17, 4)))
        self.assertEqual(1224, be(21 + 1872, 4))
        self.assertEqual((0x0BADFACE + sum(image[:-4])) & 0xFFFFFFFF, be(len(image) - 4, 4))

    def test_rcl_of_a_free_register(self):
        self.refused('*RCL 2', '-221')

    def test_sav_0_and_rcl_11_are_out_of_range(self):
        self.refused('*SAV 0', '-224')
        self.refused('*RCL 11', '-224')

    # ---- *OPC, *OPC?, *TRG ----

    def test_opc_query_answers_at_once(self):
        start = time.time()
        self.assertEqual('+1', self.q('*OPC?'))
        self.assertLess(time.time() - start, 2)
        self.assertEqual([], self.errors())

    def test_opc_query_with_a_armed_on_bus_reports_a_deadlock(self):
        self.arm_a_on_bus()
        self.assertEqual('+1', self.q('*OPC?'))
        self.assertTrue(any(e.startswith('-214,') for e in self.errors()))
        self.inst.write('ABOR;:TRIG:SOUR IMM')

    def test_opc_sets_the_operation_complete_bit_once_the_reading_ends(self):
        self.q('*ESR?')
        self.inst.write('INIT:CONT OFF;:INIT;*OPC')
        deadline = time.time() + 20
        esr = 0
        while time.time() < deadline:
            esr = int(self.q('*ESR?'))
            if esr & 1:
                break
            time.sleep(0.1)
        self.assertEqual(1, esr & 1)
        self.assertEqual(0, int(self.q('*ESR?')) & 1)   # once: the read cleared it
        self.assertEqual([], self.errors())

    def test_ddt_makes_trg_answer_the_reading_of_a(self):
        self.inst.write('*DDT "TRIG;FETC?"')
        self.arm_a_on_bus()
        # The device trigger's FETCh? answers in watts: -10 dBm is 100 uW.
        self.assertAlmostEqual(1e-4, float(self.q('*TRG')), delta=0.05e-4)
        self.assertEqual([], self.errors())
        self.inst.write('*DDT "*TRG";:TRIG:SOUR IMM')

    # ---- status byte, SYSTem ----

    def test_an_error_sets_the_status_byte_until_it_is_read(self):
        self.inst.write('*BOGUS')
        self.assertEqual('+4', self.q('*STB?'))
        self.assertTrue(self.q('SYST:ERR?').startswith('-113,'))
        self.assertEqual('+0', self.q('*STB?'))

    def test_lan_address_with_an_octet_above_255(self):
        self.refused('SYST:COMM:LAN:ADDR "1.2.3.256"', '-232')

    def test_key_below_the_key_codes(self):
        self.refused('SYST:KEY 64', '-222')

    def test_header_list_leaves_out_diagnostics(self):
        self.inst.write('SYST:HELP:HEAD?')
        # One definite-length block of lines: its header ends with the first line's newline.
        head = self.inst.read_raw()
        self.assertTrue(head.startswith(b'#'), head[:20])
        length = int(head[2:2 + int(head[1:2])])
        text = (head[2 + int(head[1:2]):] + self.inst.read_bytes(length - 1)).decode('ascii')
        self.assertEqual(length, len(text))
        self.assertEqual(b'\n', self.inst.read_raw())   # the message's own end
        self.assertIn(':SYSTem:PRESet', text)
        self.assertIn('*IDN?/qonly/', text)
        self.assertNotIn(':DIAG', text)
        self.assertEqual([], self.errors())


class Persona(unittest.TestCase):
    """The alternate manufacturer survives a restart in the board NVRAM."""

    def test_manufacturer_after_a_restart(self):
        saved = tempfile.mkdtemp(prefix='tess-e2e-nv-')
        try:
            meter = Meter(args=BENCH)
            try:
                inst = Session(meter.raw, timeout=20000).inst
                inst.write('SYST:PERS:MAN "acme"')
                self.assertTrue(inst.query('SYST:ERR?').startswith('-158,'))
                inst.write('SYST:PERS:MAN "morvane technologies"')
                self.assertEqual('+0,"No error"', inst.query('SYST:ERR?'))
                self.assertTrue(inst.query('*IDN?').startswith('Quantrel Technologies,'))
                inst.close()
                # The NVRAM image as the stopped meter left it.
                meter.proc.send_signal(signal.SIGTERM)
                meter.proc.wait(timeout=15)
                shutil.copytree(meter.data, os.path.join(saved, 'data'))
            finally:
                self.assertEqual(0, meter.stop())

            def restore(data):
                shutil.copytree(os.path.join(saved, 'data'), data, dirs_exist_ok=True)

            meter = Meter(prepare=restore, args=BENCH)
            try:
                inst = Session(meter.raw, timeout=20000).inst
                self.assertTrue(inst.query('*IDN?').startswith('Morvane Technologies,'))
                inst.close()
            finally:
                self.assertEqual(0, meter.stop())
        finally:
            shutil.rmtree(saved, ignore_errors=True)


if __name__ == '__main__':
    main()
