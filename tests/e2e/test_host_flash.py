#!/usr/bin/python3
"""The host board's application flash and boot image table across a reboot: an image programmed
from the flash file system and recorded in the boot table is still there, and still valid, after
the executable resets and re-executes itself.

usage: test_host_flash.py PATH_TO_TESSALINE
"""
import os
import struct
import time
import unittest

from meter import main
from test_startup import Meter

IMAGE_ADDRESS = 0xFF900000
FLASH_BASE = 0xFF800000


def boot_image(size=0x800):
    """A versioned image with a word checksum over offsets 16 to the end."""
    body = bytearray(size)
    for i in range(80, size):
        body[i] = (i * 31 + 7) & 0xFF
    struct.pack_into('>4sIIIIII', body, 0, b'BOOT', 0x04C795BA, 0x100, 0, 16, size - 1, 1)
    body[28:35] = b'A.02.03'
    body[44:55] = b'Dec 17 2026'
    body[76:87] = b'e2e image\0\0'
    total = sum(struct.unpack_from('>%dI' % ((size - 16) // 4), body, 16)) & 0xFFFFFFFF
    struct.pack_into('>I', body, 12, (0xFFFFFFFF - total) & 0xFFFFFFFF)
    return bytes(body)


class HostFlash(unittest.TestCase):
    def test_recorded_image_survives_a_reboot(self):
        meter = Meter(console=True)
        try:
            meter.wait_for('ready:')
            image = boot_image()
            tffs = os.path.join(meter.dir, 'data', 'tffs')
            os.makedirs(tffs, exist_ok=True)
            with open(os.path.join(tffs, 'app.bin'), 'wb') as f:
                f.write(image)

            self.assertIn('value = 0 = 0x0', meter.shell('flashLoadFromFile app.bin 0x%X' % IMAGE_ADDRESS))
            self.assertIn('value = 0 = 0x0', meter.shell('updAddEntry 0x%X 1' % IMAGE_ADDRESS))
            refused = meter.shell('flashLoadFromFile ../data/tffs/app.bin 0xFFA00000')
            self.assertIn('value = 65292 = 0xff0c', refused)

            meter.shell('sysReset')
            deadline = time.time() + 30
            while meter.output().count('ready:') < 2:
                self.assertLess(time.time(), deadline, meter.output())
                time.sleep(0.05)

            with open(os.path.join(meter.dir, 'data', 'host-flash.bin'), 'rb') as f:
                f.seek(IMAGE_ADDRESS - FLASH_BASE)
                self.assertEqual(f.read(len(image)), image)
            # The table is printed on the console, ahead of the answer, and not on the log.
            shown = meter.shell('updShowAll')
            self.assertTrue(shown.startswith('Boot Table Entries:\n\n'), shown)
            self.assertIn('Priority: 1\nBase Address:  0xFF900000\nImage Size:  0x800 bytes\n', shown)
            self.assertIn('Description:  e2e image\n', shown)
            self.assertTrue(shown.endswith('Other Images:\n\nvalue = 0 = 0x0\n-> '), shown[-200:])
            self.assertNotIn('Boot Table Entries:', meter.output())
        finally:
            meter.stop()


if __name__ == '__main__':
    main()
