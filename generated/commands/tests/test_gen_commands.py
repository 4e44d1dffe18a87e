"""The command-set generator: the shipped table passes its checks; malformed tables are refused."""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
GEN = os.path.join(HERE, '..', 'gen_commands.py')
TABLE = os.path.join(HERE, '..', 'commands.tbl')
FCODES = os.path.join(HERE, '..', '..', 'fcodes', 'fcodes.tbl')
sys.path.insert(0, os.path.join(HERE, '..'))
import gen_commands  # noqa: E402


def run(table_text):
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, 'commands.tbl')
        with open(path, 'w', encoding='ascii') as f:
            f.write(table_text)
        r = subprocess.run([sys.executable, GEN, '--check', path, FCODES],
                           capture_output=True, text=True)
        return r.returncode, r.stderr


with open(TABLE, encoding='ascii') as f:
    SHIPPED = f.read()


class ShippedTable(unittest.TestCase):
    def test_passes(self):
        code, err = run(SHIPPED)
        self.assertEqual(code, 0, err)

    def test_counts(self):
        rows, common = gen_commands.parse_table(TABLE)
        self.assertEqual(len(rows), 716)
        self.assertEqual(len(common), 16)
        roots = {r['parts'][0].alts[0].stem_long for r in rows}
        self.assertEqual(len(roots), 21)


class Refusals(unittest.TestCase):
    CASES = [
        ('a path dropped', lambda t: t.replace('UNIT{1,2,3,4}:POWer:RATio', '# gone', 1),
         'instrument paths'),
        ('a common command dropped', lambda t: t.replace('common WAI', '# common WAI', 1),
         'common entries'),
        ('bad forms', lambda t: t.replace('| cmd 1, qry 0   | FCOD_unit_pow', '| cmd one | FCOD_unit_pow', 1),
         'bad forms'),
        ('unknown function code', lambda t: t.replace('FCOD_abor', 'FCOD_no_such_code', 1),
         'not a function code'),
        ('two codes on one element',
         lambda t: t.replace('PSTatistic{1}:CCDF:MARKer{1}:DELta', 'PSTatistic{1}:CCDF:MARKer{1}:DATa ', 1),
         'another function code'),
        ('a path twice',
         lambda t: t.replace('PSTatistic{1}:CCDF:MARKer{1}:DELta', 'PSTatistic{1}:CCDF:MARKer{1,2}:DATa', 1),
         'listed twice'),
        ('two defaults in a node',
         lambda t: t.replace('MEMory:CLEar:TABLe ', 'MEMory:CLEar:[TABLe]', 1),
         'two default entries'),
        ('missing column', lambda t: t.replace('| FCOD_abor', '', 1), 'path | forms'),
        ('bad keyword', lambda t: t.replace('ABORt{1,2}', 'ABORt{1,,2}', 1), 'bad keyword'),
        ('lower-case mnemonics', lambda t: t.replace('p1 = ALL HOSTPROC', 'p1 = all hostproc', 1),
         'bad position'),
        ('an answer typed twice', lambda t: t.replace('r1 = i8', 'r1 = i8; r1 = i16', 1), 'given twice'),
        ('an unknown answer kind', lambda t: t.replace('r1 = i16', 'r1 = q99', 1), 'unknown result kind'),
    ]

    def test_refused(self):
        for name, edit, message in self.CASES:
            with self.subTest(name):
                text = edit(SHIPPED)
                self.assertNotEqual(text, SHIPPED, 'the edit did not apply')
                code, err = run(text)
                self.assertEqual(code, 1, err)
                self.assertIn(message, err)


class TypedPositions(unittest.TestCase):
    """The fourth column: mnemonics, a block builder and answer formats reach the emitted tree."""

    def test_emitted(self):
        with tempfile.TemporaryDirectory() as d:
            h, c = os.path.join(d, 'commands.h'), os.path.join(d, 'commands.cpp')
            r = subprocess.run([sys.executable, GEN, TABLE, FCODES, h, c, 'commands.h'],
                               capture_output=True, text=True)
            self.assertEqual(r.returncode, 0, r.stderr)
            with open(c, encoding='ascii') as f:
                src = f.read()
        # The serving library's builder and formatter are weak references.
        self.assertIn('HapCode UpdateImageReadBlock(Scpi_Token*, Scpi_OpInfo*, Scpi_ParmValue*, uint8_t, '
                      'Drvr_Handle*, Scpi_Arena*, uint32_t) __attribute__((weak));', src)
        self.assertIn('custscpi_diagFormBlockPeekWord(Drvr_Handle*, const void*, const void*, '
                      'Scpi_OpInfo*, const Scpi_UnitEntry*) __attribute__((weak));', src)
        # Mnemonics in the order of their numbers, with their short and long forms.
        self.assertIn('"ZBTRAM" "\\0" "", "SDRAM" "\\0" ""', src)
        self.assertIn('"HPAP" "\\0" "", "HREC" "\\0" ""', src)
        # A handler told of a left-out parameter by its kind has an optional position.
        self.assertIn('plist_text_ch_uboot_app_u32_opt[] = {&parm_str_w, &parm_ch_uboot_app, &parm_u32_opt', src)


class WrapperSignatures(unittest.TestCase):
    def test_pattern_rows_stand_for_each_member(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, 'wrappers.tbl')
            with open(path, 'w', encoding='ascii') as f:
                f.write('W_x_<r>_c | x_<r>_c(hr, p1:u16) | FCOD_x_<r> | r = a, b\n'
                        'W_y_q | y_q(hr, out:i16) | FCOD_y\n')
            sigs = gen_commands.read_wrappers(path)
        self.assertEqual({'W_x_a_c', 'W_x_b_c', 'W_y_q'}, set(sigs))
        for name in ('W_x_a_c', 'W_x_b_c'):
            self.assertEqual({1: 'u16'}, sigs[name]['parms'])
        self.assertEqual({1: 'i16'}, sigs['W_y_q']['results'])


class Search(unittest.TestCase):
    def test_every_spelling_is_found_in_every_node(self):
        rows, common = gen_commands.parse_table(TABLE)
        root = gen_commands.build_instrument(rows)
        _, _, emitter = gen_commands.emit(root, common, 'x.h')
        self.assertEqual(len(emitter.nodes), 661)

    def test_search_follows_the_parser(self):
        entries = [('ABOR', '', 'a'), ('ABORT', '', 'a'), ('MEAS', 'URE', 'm')]
        self.assertEqual(gen_commands.keyword_search(entries, 'MEAS'), 2)
        self.assertEqual(gen_commands.keyword_search(entries, 'MEASURE'), 2)
        self.assertIsNone(gen_commands.keyword_search(entries, 'MEASU'))
        self.assertIsNone(gen_commands.keyword_search(entries, 'ABO'))


if __name__ == '__main__':
    unittest.main()
