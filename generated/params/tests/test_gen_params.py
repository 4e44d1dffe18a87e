#!/usr/bin/env python3
"""The generator refuses tables whose layout or defaults are inconsistent."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
import gen_params  # noqa: E402

HEAD = 'info version 310 second 404\ngroup 0 g0\n'


def generate(body):
    with tempfile.NamedTemporaryFile('w', suffix='.tbl', delete=False) as f:
        f.write(HEAD + body)
        path = f.name
    try:
        return gen_params.generate(*gen_params.parse(path), 'p.h')
    finally:
        os.unlink(path)


class Refusals(unittest.TestCase):
    CASES = [
        # (what, table body, text the refusal names)
        ('size that placement does not give',
         'block 0 GROUP_a group 0 size 8 count 2 signal none\n'
         'IST_x bool = 1\nIST_y f64 = 0.0\n', 'places to 16 bytes, declared 8'),
        ('parameter count',
         'block 0 GROUP_a group 0 size 4 count 2 signal none\nIST_x i32 = 0\n',
         'has 1 parameters, declared 2'),
        ('too few defaults for the elements',
         'block 0 GROUP_a group 0 size 12 count 1 signal none\nIST_x i32[3] = (1, 2)\n',
         '2 defaults for 3 elements'),
        ('string default without room for its NUL',
         'block 0 GROUP_a group 0 size 4 count 1 signal none\nIST_s str(4) = "abcd"\n',
         'longer than 3 characters'),
        ('integer default out of range',
         'block 0 GROUP_a group 0 size 2 count 1 signal none\nIST_x u16 = 65536\n', 'IST_x'),
        ('boolean default other than 0 or 1',
         'block 0 GROUP_a group 0 size 1 count 1 signal none\nIST_b bool = 2\n', 'boolean'),
        ('unknown type',
         'block 0 GROUP_a group 0 size 4 count 1 signal none\nIST_x q32 = 0\n', 'unknown type'),
        ('name given twice',
         'block 0 GROUP_a group 0 size 2 count 2 signal none\nIST_x u8 = 0\nIST_x u8 = 0\n',
         'defined twice'),
        ('block in an unknown group',
         'block 0 GROUP_a group 3 size 1 count 1 signal none\nIST_x u8 = 0\n', 'unknown group'),
        ('region naming an unknown block',
         'block 0 GROUP_a group 0 size 1 count 1 signal none\nIST_x u8 = 0\n'
         'region REG_r = GROUP_b\n', 'unknown block'),
        ('blocks out of order',
         'block 1 GROUP_a group 0 size 1 count 1 signal none\nIST_x u8 = 0\n', 'numbered'),
    ]

    def test_refusals(self):
        for what, body, message in self.CASES:
            with self.subTest(what):
                with self.assertRaises(gen_params.TableError) as caught:
                    generate(body)
                self.assertIn(message, str(caught.exception))

    def test_placement_and_defaults(self):
        header, source = generate(
            'block 0 GROUP_a group 0 size 32 count 3 signal sigA\n'
            'IST_b bool = 1\nIST_d f64[2] = (1.0, -2.0)\nIST_s str(3) = "hi"\n'
            'region REG_r = GROUP_a\n')
        self.assertIn('extern const Is_IdStruct* const IST_d;', header)
        self.assertIn('void sigA(Is_Handle* h, const Is_IdStruct* d);', header)
        # f64 at offset 8 after the 1-byte boolean; the string right after the two doubles; the
        # block rounded up to its 8-byte alignment.
        self.assertIn('const Is_IdStruct parm1 = {4, 10, 1, 8, 8, &group0, &dims0, '
                      'isv_stdGvalueFloat64, isv_stdSvalueFloat64};', source)
        self.assertIn('const Is_IdStruct parm2 = {4, 15, 2, 24, 3, &group0, nullptr,', source)
        self.assertIn('const Is_GroupStruct group0 = {0, 0, 32, defaults0, sigA};', source)


if __name__ == '__main__':
    unittest.main()
