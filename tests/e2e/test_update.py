#!/usr/bin/python3
"""Firmware update and hardware diagnostics over SCPI: host images sent with pyvisa over the raw
socket as definite-length blocks, the answers, the simulated flash, the boot table and the log;
memory reads and writes, boot vectors and the host reboot.

The simulated acquisition boards are of the newer revision (DIAGnostic:HW:DAP:REV? answers 1),
so the sender's family is UPD2; UPD is refused on this meter and answers nothing.

usage: test_update.py PATH_TO_TESSALINE
"""
import os
import struct
import time
import unittest

from meter import Session, TelnetPeer, main
from test_startup import Meter
from test_host_flash import boot_image

FLASH_BASE = 0xFF800000
SCRATCH = 0x400F0000  # the top of the LCD controller's memory, behind every picture it shows


class MeterSession(unittest.TestCase):
    def setUp(self):
        self.meter = Meter(console=True)
        self.addCleanup(self.meter.stop)   # after a failed start too
        self.meter.wait_for('ready:')
        self.inst = self.open()
        self.addCleanup(lambda: self.inst.close())

    def open(self):
        return Session(self.meter.raw, timeout=20000).inst

    def telnet(self):
        # The raw socket serves one connection at a time: the second connection is a telnet one.
        t = TelnetPeer(self.meter.telnet)
        t.read_until(b'SCPI> ')
        return t

    def telnet_query(self, t, text):
        t.send(text + '\r\n')
        return t.read_until(b'SCPI> ').decode(errors='replace').split('\r\n')[1]

    def error(self, inst=None):
        return (inst or self.inst).query('SYST:ERR?').strip()

    def assertNoError(self, inst=None):
        self.assertEqual(self.error(inst), '+0,"No error"')

    def assertError(self, code, inst=None):
        text = self.error(inst)
        self.assertTrue(text.startswith(code + ','), text)


class Update(MeterSession):
    def flash(self, length, offset=0):
        with open(os.path.join(self.meter.dir, 'data', 'host-flash.bin'), 'rb') as f:
            f.seek(offset)
            return f.read(length)

    def send_block(self, data, inst=None):
        n = str(len(data)).encode()
        (inst or self.inst).write_raw(b'DIAG:UPD2:BLOC? #' + str(len(n)).encode() + n + data + b'\n')

    def block(self, data, inst=None):
        self.send_block(data, inst)
        return (inst or self.inst).read()

    def test_families_follow_the_board_revision(self):
        self.assertEqual(self.inst.query('DIAG:HW:DAP:REV?'), '+1')
        self.assertEqual(self.inst.query('DIAG2:HW:DAP:REV?'), '+1')
        self.inst.write('DIAG:UPD:SSIZ? HPAP')
        self.assertError('-113')
        self.assertEqual(self.inst.query('DIAG:UPD2:SSIZ? HPAP'), '+65536')
        self.assertEqual(self.inst.query('DIAG:UPD2:SSIZ? FPAP'), '-1')
        self.inst.write('DIAG:UPD2:SSIZ? 0')  # a number never selects an image
        self.assertError('-128')

    def test_image_is_programmed_and_recorded(self):
        state = os.path.join(self.meter.dir, 'data', 'tffs', 'save', 'state')
        os.makedirs(state, exist_ok=True)
        image = boot_image(0x800)
        self.inst.write('DIAG:UPD2:STAR')
        self.assertEqual(self.inst.query('DIAG:UPD2:INIT? HPAP,%d,%d' % (len(image), len(image))), '+0')
        self.assertEqual(self.block(image), '+0')
        self.inst.write('DIAG:UPD2:DONE')
        self.inst.write('DIAG:UPD2:END')
        self.assertNoError()
        self.assertEqual(self.flash(len(image)), image)
        self.assertFalse(os.path.exists(state))
        out = self.meter.wait_for('Update pop-up: Update complete.')
        self.assertIn('Updating image id 0 100 percent done', out)
        table = self.meter.shell('updShowAll')
        self.assertIn('Priority: 1\nBase Address:  0xFF800000\n', table)
        self.assertIn('\nvalue = 0 = 0x0\n', table)

    def test_flipped_byte_programs_nothing_and_fails(self):
        image = bytearray(boot_image(0x800))
        image[100] ^= 1
        before = self.flash(len(image))
        self.inst.write('DIAG:UPD2:STAR')
        self.assertEqual(self.inst.query('DIAG:UPD2:INIT? HPAP,%d,%d' % (len(image), len(image))), '+0')
        self.send_block(bytes(image))  # no reply: its error is queued
        self.assertError('-310')  # the writer's refusal (hap_fail)
        self.inst.write('DIAG:UPD2:DONE')
        self.assertError('-310')  # hap_systemError
        self.inst.write('DIAG:UPD2:END')
        self.assertEqual(self.flash(len(image)), before)
        self.meter.wait_for('Update pop-up: Update failed!')

    def test_three_blocks_are_programmed_only_after_the_last(self):
        image = boot_image(0x28000)
        before = self.flash(len(image))
        self.assertEqual(self.inst.query('DIAG:UPD2:INIT? HPAP,65536,%d' % len(image)), '+0')
        for start in (0, 0x10000):
            self.assertEqual(self.block(image[start:start + 0x10000]), '+0')
            self.assertEqual(self.flash(len(image)), before)
        self.assertEqual(self.block(image[0x20000:]), '+0')
        self.assertEqual(self.flash(len(image)), image)
        self.inst.write('DIAG:UPD2:DONE')
        self.assertNoError()

    def test_second_connection_cannot_feed_or_close_the_open_image(self):
        image = boot_image(0x800)
        self.assertEqual(self.inst.query('DIAG:UPD2:INIT? HPAP,%d,%d' % (len(image), len(image))), '+0')
        other = self.telnet()
        try:
            other.send('DIAG:UPD2:BLOC? #216' + 'z' * 16 + '\r\n')
            other.read_until(b'SCPI> ')
            self.assertTrue(self.telnet_query(other, 'SYST:ERR?').startswith('-221,'))  # HAP_SETTINGS_CONFLICT
            other.send('DIAG:UPD2:DONE\r\n')
            other.read_until(b'SCPI> ')
            self.assertTrue(self.telnet_query(other, 'SYST:ERR?').startswith('-221,'))
        finally:
            other.close()
        self.assertEqual(self.block(image), '+0')
        self.inst.write('DIAG:UPD2:DONE')
        self.assertNoError()
        self.assertEqual(self.flash(len(image)), image)

    def test_a_connection_that_leaves_fails_its_image(self):
        self.inst.write('DIAG:UPD2:STAR')
        self.assertNoError()   # the start has run before the other connection opens its image
        other = self.telnet()
        self.assertEqual(self.telnet_query(other, 'DIAG:UPD2:INIT? HPAP,2048,2048'), '+0')
        other.close()
        self.meter.wait_for('left open by its connection: finished as failed')
        self.send_block(boot_image(0x800))  # the image is closed: no writer to feed
        self.assertError('-310')
        self.inst.write('DIAG:UPD2:END')
        self.meter.wait_for('Update pop-up: Update failed!')

    def test_refusals_at_initialize(self):
        self.inst.write('DIAG:UPD2:INIT? HPAP,100000,300000')
        self.assertError('-224')
        self.inst.write('DIAG:UPD2:INIT? FPAP,1000,2000')
        self.assertError('-224')
        self.send_block(b'abc')  # the refused image is still open, with no block buffer
        self.assertError('-161')
        self.inst.write('DIAG:UPD2:DONE')
        self.assertError('-310')
        self.send_block(b'abc')  # no image open
        self.assertError('-310')
        # The log task writes the line after the refusal's reply has gone out.
        self.meter.wait_for('ERROR - update not initialised', timeout=20)

    def test_recovery_on_then_off_leaves_the_flash(self):
        before = self.flash(0x10000)
        self.inst.write('DIAG:UPD:REC ON')
        self.assertNoError()
        self.assertEqual(self.flash(4), b'PISH')
        self.inst.write('DIAG:UPD:REC OFF')
        self.assertNoError()
        after = self.flash(0x10000)
        self.assertEqual(after[4:], before[4:])
        self.assertEqual(after[:4], b'BOOT')

    def test_file_names_stay_inside_the_flash_file_system(self):
        before = self.flash(0x10000)
        self.inst.write('DIAG:HW:HOST:UPD "../host-flash.bin",APP')
        self.assertError('-310')
        self.inst.write('DIAG:HW:HOST:UPD "/etc/passwd",UBOOT')
        self.assertError('-310')
        self.assertEqual(self.flash(0x10000), before)


class Diagnostics(MeterSession):
    def test_peek_and_poke(self):
        self.inst.write('DIAG:HW:PEEK:HWORD? 3')
        self.assertError('-224')
        beyond = self.inst.query('DIAG:HW:PEEK:BYTE? %d' % (SCRATCH + 0x104))
        self.inst.write('DIAG:HW:POKE:BYTE %d,255' % SCRATCH)
        self.assertEqual(self.inst.query('DIAG:HW:PEEK:BYTE:SIGNED? %d' % SCRATCH), '-1')
        self.assertEqual(self.inst.query('DIAG:HW:PEEK:BYTE? %d' % SCRATCH), '+255')
        self.inst.write_raw(b'DIAG:HW:POKE:HWORD:BLOCK %d,#15abcde\n' % (SCRATCH + 0x100))
        self.assertEqual(self.inst.query('DIAG:HW:PEEK:HWORD? %d' % (SCRATCH + 0x100)), '+%d' % 0x6162)
        self.assertEqual(self.inst.query('DIAG:HW:PEEK:HWORD? %d' % (SCRATCH + 0x102)), '+%d' % 0x6364)
        self.assertEqual(self.inst.query('DIAG:HW:PEEK:BYTE? %d' % (SCRATCH + 0x104)), beyond)
        self.inst.write('DIAG:HW:POKE:WORD %d,#H424F4F54' % (SCRATCH + 0x200))
        self.inst.write('DIAG:HW:POKE:WORD %d,#H12345678' % (SCRATCH + 0x200 + 3996))
        self.inst.write('DIAG:HW:PEEK:WORD:BLOCK? %d,1000' % (SCRATCH + 0x200))
        raw = self.inst.read_bytes(6 + 4000 + 1)
        self.assertEqual(raw[:6], b'#44000')
        self.assertEqual(raw[6:10], b'BOOT')
        self.assertEqual(raw[4002:], b'\x12\x34\x56\x78\n')
        self.inst.write('DIAG:HW:PEEK:WORD:REP? %d,3' % (SCRATCH + 0x200))
        self.assertEqual(self.inst.read_bytes(16), b'#212BOOTBOOTBOOT')
        self.inst.read_bytes(1)
        self.inst.write('DIAG:HW:PEEK:WORD:BLOCK? %d,0' % FLASH_BASE)
        self.assertEqual(self.inst.read_bytes(4), b'#10\n')
        for query in ('DIAG:HW:PEEK:WORD? 16', 'DIAG:HW:PEEK:BYTE:BLOCK? %d,16' % (0x40100000 - 8),
                      'DIAG:HW:PEEK:BYTE:BLOCK? %d,1048577' % SCRATCH):
            self.inst.write(query)
            self.assertError('-224')
        self.inst.write('DIAG:HW:POKE:WORD 16,1')
        self.assertError('-224')

    def test_boot_vectors(self):
        for bad in ('4,1,0', '0,16,0', '0,1,16711680'):
            self.inst.write('DIAG:HW:HOST:BOOT:VECT ' + bad)
            self.assertError('-310')
        self.inst.write('DIAG:HW:HOST:BOOT:VECT 1,2,3997696')
        self.assertNoError()
        self.assertEqual(self.inst.query('DIAG:HW:HOST:BOOT:VECT? 1'), '+2,+3997696')
        self.assertEqual(self.inst.query('DIAG:HW:INFO? ALL'), '"Look at debug terminal output."')
        self.inst.write('DIAG:HW:INFO ALL,"x"')
        self.assertError('-224')

    def test_acquisition_board_queries(self):
        self.assertEqual(self.inst.query('DIAG2:HW:DAP:SELF:ECHO? 1234'), '+1234')
        self.assertEqual(self.inst.query('DIAG:HW:DAP:SELF:FLAS?'), '+1')
        self.assertRegex(self.inst.query('DIAG2:HW:DAP:TEMP? FPGA'), r'^[+-]\d+$')
        self.assertRegex(self.inst.query('DIAG:HW:DAP:PLB? BAR1'), r'^\+\d+$')
        self.inst.write('DIAG:HW:DAP:PLB? BAR3')
        self.assertError('-224')
        self.inst.write('DIAG3:HW:DAP:REV?')
        self.assertError('-114')  # HAP_HEADER_SUFFIX_OUT_OF_RANGE
        self.inst.write('DIAG3:HW:DAP:TEMP? FPGA')
        self.assertError('-114')  # hap_subopOutOfRange

    def test_latches(self):
        self.inst.write('DIAG:HW:LATC:SEL "DAP board_id"')
        self.assertNoError()
        self.assertEqual(self.inst.query('DIAG:HW:LATC:SEL?'), '"DAP board_id"')
        self.assertEqual(self.inst.query('DIAG:HW:LATC:VAL?'), '+%d' % 0x7732004B)  # a newer board
        self.assertEqual(self.inst.query('DIAG:HW:LATC:VAL:SIG?'), '+%d' % 0x7732004B)
        self.inst.write('DIAG:HW:LATC:LIST ON')
        self.assertNoError()
        self.inst.write('DIAG:HW:LATC:SEL "no such latch"')
        self.assertError('-310')

    def test_reboot_re_executes_the_meter(self):
        self.inst.write('DIAG:HW:HOST:REB')
        deadline = time.time() + 30
        while self.meter.output().count('ready:') < 2:
            self.assertLess(time.time(), deadline, self.meter.output())
            time.sleep(0.05)
        self.inst.close()
        self.inst = self.open()
        self.assertTrue(self.inst.query('*IDN?').startswith('Quantrel Technologies,'))


if __name__ == '__main__':
    main()
