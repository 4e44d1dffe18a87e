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
        ('descriptor of an unknown kind',
         lambda t: t.replace('cmd enum(NORMal,SWAPped)', 'cmd enumm(NORMal,SWAPped)', 1),
         'onoff and block take'),
        ('more positions than the form',
         lambda t: t.replace('cmd enum(NORMal,SWAPped)', 'cmd enum(NORMal,SWAPped), bool', 1),
         'command positions'),
        ('an on-off choice not beginning with OFF and ON',
         lambda t: t.replace('cmd onoff(OFF,ON,ONCE)', 'cmd onoff(ON,OFF,ONCE)', 1), 'begins with OFF and ON'),
        ('mnemonics out of value order',
         lambda t: t.replace('cmd enum(PCT,DB=1..14)', 'cmd enum(PCT,DB=2..14)', 1), 'value order'),
        ('a word on a text position',
         lambda t: t.replace('FCOD_fcod_calc_feed | cmd str', 'FCOD_fcod_calc_feed | cmd str/MIN', 1),
         'word MIN'),
        ('responses without a query', lambda t: t.replace('| cmd 0          | FCOD_abor',
                                                         '| cmd 0          | FCOD_abor | resp enum', 1),
         'responses without a query form'),
        ('lower-case mnemonics', lambda t: t.replace('enum(ALL,HOSTPROC', 'enum(all,hostproc', 1),
         'no short form'),
        ('an answer described twice', lambda t: t.replace('| resp i8', '| resp i8; resp i16', 1),
         'repeated descriptor'),
        ('a block without its builder',
         lambda t: t.replace('block(UpdateImageReadBlock)', 'block()', 1), 'block needs its builder'),
        ('an enumeration answer over a byte result',
         lambda t: t.replace('FCOD_fcod_calc_rel_mag_auto | cmd enum(OFF,ON,ONCE)',
                             'FCOD_fcod_calc_rel_mag_auto | cmd enum(OFF,ON,ONCE); resp enum', 1),
         'formatted as enum, but the query answers bool'),
        ('an unknown descriptor',
         lambda t: t.replace('resp scpi_formNoxFloat64ScpiFormat@scpi_unitsPowerWindow<n>',
                             'resp scpi_formNoxFloat64ScpiFormat@scpi_unitsPowerWindow<n>; weak', 1),
         'bad or repeated descriptor'),
    ]

    def test_refused(self):
        for name, edit, message in self.CASES:
            with self.subTest(name):
                text = edit(SHIPPED)
                self.assertNotEqual(text, SHIPPED, 'the edit did not apply')
                code, err = run(text)
                self.assertEqual(code, 1, err)
                self.assertIn(message, err)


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


class WrittenDescriptors(unittest.TestCase):
    def emitted(self):
        rows, common = gen_commands.parse_table(TABLE)
        _, source, _ = gen_commands.emit(gen_commands.build_instrument(rows), common, 'x.h')
        return source

    def test_window_tables_follow_the_suffix_and_enumerations_their_values(self):
        source = self.emitted()
        # Each FETCh window answers through its own unit table; the resolution has one table.
        for n in (1, 2, 3, 4):
            self.assertIn(f'scpi_formNoxFloat64ScpiFormat, sizeof(Scpi_ParmValue), 0, nullptr, '
                          f'scpi_unitsPowerWindow{n}', source)
        self.assertIn('scpi_unitsResolution', source)
        # DB stands for every code from 1 to 14 of the ratio unit; the power keywords count 0..14.
        self.assertIn('const int16_t enum_pct_db_values[] = {0, ' +
                      ', '.join(str(v) for v in range(1, 15)) + '};', source)
        self.assertIn('"DBAW" "\\0" ""', source)
        self.assertIn('"ASC" "\\0" "II"', source)
        # The measurement layer's builders and formatters are declared outside the anonymous
        # namespace, so the program's definitions bind them.
        head = source.split('namespace {', 1)[0]
        self.assertIn('SCPI_FORMATTER(scpi_formNoxFloat64ScpiFormat);', head)
        self.assertIn('HapCode scpi_buildPlendChannelListEntry(', head)


    def test_an_on_off_choice_takes_its_words_and_the_numbers_of_a_boolean(self):
        source = self.emitted()
        # The decimal builder turns 0 into OFF and any other number into ON, as the enumeration's
        # value; the words are the enumeration's.
        self.assertIn('const Scpi_Builders build_onoff = {scpi_buildNoxAutoNrf, nullptr, '
                      'scpi_buildNoxEnum, nullptr, nullptr, nullptr};', source)
        self.assertIn('const Scpi_ParmDesc wparm_onoff_off_on_once = {sizeof(Scpi_ParmValue), 0, -1, 0, 0, '
                      'nullptr, &enum_off_on_once, &build_onoff, nullptr};', source)
        # Every automatic-setting row of the channels takes it, the range too.
        rows, _ = gen_commands.parse_table(TABLE)
        kinds = {}
        for r in rows:
            if r['fcode'] in ('FCOD_fcod_cal_auto', 'FCOD_fcod_cal_zero_auto', 'FCOD_fcod_cal_zero_norm_auto',
                              'FCOD_fcod_sense_average_count_auto', 'FCOD_fcod_sense_pow_ac_range_auto'):
                kinds[r['fcode']] = [p['kind'] for p in r['desc']['cmd']]
        self.assertEqual(len(kinds), 5)
        self.assertTrue(all(k == ['onoff'] for k in kinds.values()), kinds)


class DiagnosticRows(unittest.TestCase):
    """Mnemonic positions, a block builder, answer kinds and the diagnostic library's formatters."""

    def test_emitted(self):
        with tempfile.TemporaryDirectory() as d:
            h, c = os.path.join(d, 'commands.h'), os.path.join(d, 'commands.cpp')
            r = subprocess.run([sys.executable, GEN, TABLE, FCODES, h, c, 'commands.h'],
                               capture_output=True, text=True)
            self.assertEqual(r.returncode, 0, r.stderr)
            with open(c, encoding='ascii') as f:
                src = f.read()
        head = src.split('namespace {', 1)[0]
        # The diagnostic library's builder and formatters are plain references.
        self.assertIn('HapCode UpdateImageReadBlock(Scpi_Token*, Scpi_OpInfo*, Scpi_ParmValue*, '
                      'uint8_t, Drvr_Handle*, Scpi_Arena*, uint32_t);', head)
        self.assertIn('SCPI_FORMATTER(custscpi_diagFormBlockPeekWord);', head)
        self.assertNotIn('weak', src)
        self.assertIn('{nullptr, nullptr, nullptr, UpdateImageReadBlock, nullptr, nullptr}', src)
        # Mnemonics in the order of their numbers.
        self.assertIn('"ZBTRAM" "\\0" "", "SDRAM" "\\0" ""', src)
        self.assertIn('"HPAP" "\\0" "", "HREC" "\\0" ""', src)
        # An answer kind takes the place of the wrapper's result type.
        self.assertIn('{scpi_formNoxInt8NR1, sizeof(Scpi_ParmValue)', src.split('wresp_i8[] = {', 1)[1])
        # The host update's count may be left out; the file name and image kind may not.
        self.assertIn('wplist_str_enum_uboot_app_u32_o[] = {&wparm_str, &wparm_enum_uboot_app, '
                      '&wparm_u32_o, nullptr}', src)
        self.assertIn('wparm_u32_o = {sizeof(Scpi_ParmValue), 1,', src)

    @staticmethod
    def builders_of(position):
        """The builders line that a written position of this text emits."""
        e = gen_commands.Emitter()
        name = e.derived.written_position(gen_commands.parse_position(position, 'x'), 1)
        line = next(l for l in e.derived.lines if l.startswith(f'const Scpi_ParmDesc {name} '))
        builders = line.split('&')[-1].split(',')[0]
        return next(l for l in e.derived.lines if l.startswith(f'const Scpi_Builders {builders} = '))

    def test_a_word_takes_its_mnemonic_bare_or_quoted(self):
        self.assertIn('= {nullptr, scpi_buildNoxString, scpi_buildNoxChar, nullptr, nullptr, nullptr};',
                      self.builders_of('word'))
        self.assertEqual('text', gen_commands.member_of('word'))

    def test_an_integer_without_words_refuses_a_mnemonic_as_a_value(self):
        # Its character builder is there (an unknown word is an illegal value, not character
        # data it cannot take), as on the positions derived from the wrapper tables.
        self.assertIn('= {scpi_buildNoxUInt32, nullptr, scpi_buildNoxIntEnum,', self.builders_of('?u32'))

    def test_queries_take_their_wrappers_typed_positions(self):
        bound = gen_commands.read_bound(FCODES, [os.path.join(HERE, '..', '..', 'wrappers', t)
                                                 for t in gen_commands.WRAPPER_TABLES])
        e = gen_commands.Emitter(bound=bound)
        e.info(None, 2, 'FCOD_fcod_diagHwPeekByteBlock')
        self.assertIn('const Scpi_ParmDesc* const plist_u32_u32[] = {&parm_u32_w, &parm_u32_w, '
                      'nullptr};', e.derived.lines)

    def test_a_node_command_with_a_wrapper_query_answers_the_wrappers_results(self):
        # The command takes the parameter's kind; the query, run by its wrapper, answers the
        # wrapper's result records (no response descriptor: the query would be refused).
        params = os.path.join(HERE, '..', '..', 'params', 'params.tbl')
        nodes = gen_commands.read_nodes(FCODES, params)
        bound = gen_commands.read_bound(FCODES, [os.path.join(HERE, '..', '..', 'wrappers', t)
                                                 for t in gen_commands.WRAPPER_TABLES])
        e = gen_commands.Emitter(nodes=nodes, bound=bound)
        for fcode, resp in (('FCOD_fcod_calc_rel_state', 'rlist_bool'),
                            ('FCOD_fcod_calc_gain_state', 'rlist_bool'),
                            ('FCOD_fcod_calc_lim_state', 'resp_bool')):   # a generic query
            with self.subTest(fcode=fcode):
                name = e.info(1, 0, fcode)
                key = next(k for k, v in e.infos.items() if v == name)
                self.assertEqual(('parms_bool', resp), (key[1], key[4]))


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


class NameDigitSuffix(unittest.TestCase):
    """BOARd(2): the keyword BOARd2 whose element passes header suffix 2; BOARd{1} passes 1."""

    def test_board2_passes_suffix_two(self):
        rows, _ = gen_commands.parse_table(TABLE)
        root = gen_commands.build_instrument(rows)
        meter = root.groups['SERVice'][None].children.groups['METer'][None].children
        self.assertEqual(2, meter.groups['BOARd2'][None].suffix)
        self.assertEqual(1, meter.groups['BOARd'][1].suffix)
        for el in (meter.groups['BOARd2'][None], meter.groups['BOARd'][1]):
            self.assertEqual({'PNUMber', 'SNUMber'}, set(el.children.groups))
        listed, _ = gen_commands.node_entries(meter)
        suffix = {e[0]: e[2].suffix for e in listed}
        self.assertEqual({'BOAR2': 2, 'BOARD2': 2, 'BOAR': 1, 'BOAR1': 1, 'BOARD': 1, 'BOARD1': 1},
                         {k: v for k, v in suffix.items() if k.startswith('BOAR')})

    def test_refused_on_an_or_keyword(self):
        code, err = run('SERVice:BOARd(2) or CARD:SNUMber | qry 0 | FCOD_fcod_serv_met_boar_snum\n')
        self.assertEqual(1, code)
        self.assertIn('name-digit suffix', err)


if __name__ == '__main__':
    unittest.main()
