#!/usr/bin/python3
"""The flash file system volume of the running meter: formatted at the first start, kept in the
data directory, and reached through the tffs_ commands of the debug console, which take only
names inside the volume.

usage: test_tffs_console.py PATH_TO_TESSALINE
"""
import os
import unittest

from meter import main
from test_startup import Meter


class TffsConsole(unittest.TestCase):
    def test_first_start_formats_and_the_console_stays_inside_the_volume(self):
        meter = Meter(console=True)
        try:
            out = meter.wait_for('ready:')
            self.assertIn('TFFS::Format() formatting TrueFFS...', out)
            self.assertIn('TFFS::Format() 95 percent complete', out)
            self.assertIn('TFFS::Format() formatting finished.', out)
            self.assertNotIn('100 percent complete', out)
            tffs = os.path.join(meter.dir, 'data', 'tffs')

            self.assertIn('value = 0 = 0x0', meter.shell('tffs_mkdir /e2e'))
            self.assertTrue(os.path.isdir(os.path.join(tffs, 'e2e')))
            with open(os.path.join(tffs, 'e2e', 'note.txt'), 'w') as f:
                f.write('kept')
            self.assertIn('value = 0 = 0x0', meter.shell('tffs_cpfile /e2e/note.txt /e2e/copy.txt'))
            self.assertIn('value = 0 = 0x0', meter.shell('tffs_attrib /e2e/copy.txt 0x21'))

            # A listing is printed on the console it was asked on, its lines before the answer,
            # and nowhere else.
            listing = meter.shell('tffs_ls /e2e')
            lines = listing.split('\n')
            self.assertEqual('Listing Directory /tffs/e2e:', lines[0], listing)
            entries = sorted(lines[1:3], key=lambda line: line.split()[-1])
            self.assertRegex(entries[0], r'^-r--a +4  .+  copy\.txt$')
            self.assertRegex(entries[1], r'^-[-r][-h][-s][-a] +4  .+  note\.txt$')
            self.assertEqual(['value = 0 = 0x0', '-> '], lines[3:], listing)
            self.assertNotIn('note.txt', meter.output())
            meter.shell('messOn')  # debug-log threshold 3
            self.assertIn('value = 0 = 0x0', meter.shell('tffs_attribShow /e2e/copy.txt'))
            meter.wait_for('tffs_attribShow() /e2e/copy.txt: RDONLY ARCHIVE')

            # Names that leave the volume are refused and touch nothing.
            bench = os.path.join(meter.dir, 'bench.txt')
            self.assertIn('value = -1 = 0xffffffff', meter.shell('tffs_rm /../../bench.txt'))
            self.assertTrue(os.path.exists(bench))
            self.assertIn('value = -1 = 0xffffffff', meter.shell('tffs_rmdir ../data'))
            self.assertTrue(os.path.isdir(tffs))

            self.assertIn('value = 0 = 0x0', meter.shell('tffs_rmdir /e2e'))
            self.assertFalse(os.path.exists(os.path.join(tffs, 'e2e')))
        finally:
            meter.stop()


if __name__ == '__main__':
    main()
