#!/usr/bin/env python3
"""The wrapper generator reads the table notation exactly and refuses what it cannot read."""
import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..'))
import gen_wrappers  # noqa: E402

PARAMS = os.path.join(HERE, '..', '..', 'params', 'params.tbl')
params = gen_wrappers.load_params(PARAMS)


def parse_text(text):
    with tempfile.NamedTemporaryFile('w', suffix='.tbl', delete=False) as f:
        f.write(text)
        path = f.name
    try:
        return gen_wrappers.parse(path, params)
    finally:
        os.unlink(path)


def generate(text):
    rows, instances = parse_text(text)
    return gen_wrappers.generate(rows, instances, 't', 'x')


class Refusals(unittest.TestCase):
    CASES = [
        # (what, table text, text the refusal names)
        ('wrapper not named after its handler', 'W_a | b(sfx) | FCOD_a\n', 'must be named W_b'),
        ('two columns', 'W_a | a(sfx)\n', '2 columns'),
        ('handler call without parentheses', 'W_a | a | FCOD_a\n', 'bad handler call'),
        ('a handler marked as optional', 'W_a | a(p1:u8); weak | FCOD_a\n', 'bad handler call'),
        ('unknown argument', 'W_a | a(self) | FCOD_a\n', "unknown argument 'self'"),
        ('parsed value without type', 'W_a | a(p1) | FCOD_a\n', 'needs a value type'),
        ('result without type', 'W_a | a(out2) | FCOD_a\n', 'needs a value type'),
        ('unknown value type', 'W_a | a(p1:float) | FCOD_a\n', 'unknown value type float'),
        ('block by value', 'W_a | a(p1:block) | FCOD_a\n', 'unknown value type block'),
        ('typed fixed token', 'W_a | a(sfx:u8) | FCOD_a\n', 'sfx takes no type'),
        ('typed block result', 'W_a | a(blk:text) | FCOD_a\n', 'takes no type'),
        ('parameter 0', 'W_a | a(p0:f64) | FCOD_a\n', 'outside 1..'),
        ('unknown state parameter', 'W_a | a(IST_noSuchThing) | FCOD_a\n', 'not in the parameter'),
        ('state string', 'W_a | a(IST_calc_math_expr[sfx]) | FCOD_a\n', 'type str'),
        ('state 64-bit integer', 'W_a | a(IST_std_freqMult64) | FCOD_a\n', 'type i64'),
        ('state value with a type', 'W_a | a(IST_disp_enab:u8) | FCOD_a\n', "parameter's own"),
        ('constant out of range', 'W_a | a(256:u8) | FCOD_a\n', 'does not fit u8'),
        ('negative unsigned constant', 'W_a | a(-1:u32) | FCOD_a\n', 'does not fit u32'),
        ('fraction as integer', 'W_a | a(1.5:i32) | FCOD_a\n', 'not an integer'),
        ('text constant', 'W_a | a(0:text) | FCOD_a\n', 'cannot be of type text'),
        ('bad record', 'W_a | a(sfx) | fcod_a\n', 'bad function-code record'),
        ('step operation without colon', 'W_stepX | step operation stepX(request) | FCOD_a\n',
         'written "step operation:'),
        ('step operation with a parsed value',
         'W_stepX | step operation: stepX(request, p1:f64) | FCOD_a\n', "not 'p1:f64'"),
        ('step operation with a result',
         'W_stepX | step operation: stepX(request, out:f64) | FCOD_a\n', "not 'out:f64'"),
        ('step operation returning nothing',
         'W_stepX | step operation: stepX(request); answers hap_OK | FCOD_a\n', 'bad step oper'),
        ('step operation of no record', 'W_stepX | step operation: stepX(request) | none\n',
         'names the records'),
        ('pattern without members', 'W_a_<x> | a_<x>(sfx) | FCOD_a_<x> | y = b\n', 'pattern var'),
        ('pattern member twice', 'W_a_<x> | a_<x>(sfx) | FCOD_a | x = b, b\n', 'repeated'),
        ('unbalanced call', 'W_a | a(out(1:f64) | FCOD_a\n', 'unbalanced brackets'),
        ('instance without version', 'instance inst_semeval\n', 'bad instance line'),
        ('truth whose wrapper returns it', 'W_a | a(p1:u8) -> bool | FCOD_a\n', 'answers hap_OK'),
    ]

    def test_refusals(self):
        for what, text, message in self.CASES:
            with self.subTest(what):
                with self.assertRaises(gen_wrappers.TableError) as caught:
                    parse_text(text)
                self.assertIn(message, str(caught.exception))
                self.assertIn('.tbl:1', str(caught.exception))  # names the line

    def test_refusals_across_rows(self):
        cases = [
            ('wrapper given twice', 'W_a | a(sfx) | FCOD_a\nW_a | a(sfx) | FCOD_b\n',
             'already given'),
            ('instance table twice', 'instance inst_rl 310\ninstance inst_rl 311\n',
             'already given'),
            ('pattern expanding onto a row', 'W_a_b | a_b(sfx) | FCOD_a\n'
             'W_a_<x> | a_<x>(sfx) | FCOD_a | x = b, c\n', 'already given'),
        ]
        for what, text, message in cases:
            with self.subTest(what):
                with self.assertRaises(gen_wrappers.TableError) as caught:
                    generate(text)
                self.assertIn(message, str(caught.exception))


class Generation(unittest.TestCase):
    def body(self, text, wrapper):
        _, _, c, _ = generate(text)
        start = c.index(f'HapCode {wrapper}(')
        return c[start:c.index('\n}\n', start)]

    def test_lock_rule_by_number_of_state_values(self):
        none = self.body('W_a | a(p1:f64) | FCOD_a\n', 'W_a')
        self.assertNotIn('lock', none)
        one = self.body('W_a | a(IST_disp_wind_met_low[sfx]) | FCOD_a\n', 'W_a')
        self.assertIn('is->lockedGet(is, IST_disp_wind_met_low, &s0, e0, 10);', one)
        self.assertNotIn('is->lock(is)', one)
        two = self.body('W_a | a(IST_disp_enab, IST_disp_enab) | FCOD_a\n', 'W_a')
        self.assertEqual(two.count('is->get('), 2)
        self.assertLess(two.index('is->lock(is);'), two.index('is->get('))
        self.assertLess(two.rindex('is->get('), two.index('is->unlock(is);'))
        self.assertLess(two.index('is->unlock(is);'), two.index('return a('))
        self.assertNotIn('lockedGet', two)

    def test_index_checked_before_the_lock_is_taken(self):
        b = self.body('W_a | a(IST_fpUnits[sfx], IST_disp_wind_met_low_max) | FCOD_a\n', 'W_a')
        self.assertLess(b.index('return hap_subopOutOfRange;'), b.index('is->lock(is);'))
        self.assertIn('is->get(is, IST_disp_wind_met_low_max, &s1, 0, 10);', b)

    def test_type_codes_of_state_reads(self):
        cases = [('IST_disp_enab', 'uint8_t', 13), ('IST_fpUnits', 'int32_t', 14),
                 ('IST_dummy_16_bit_register', 'uint16_t', 5), ('IST_qxibAddress', 'int32_t', 2),
                 ('IST_quigglePathGain', 'float', 9), ('IST_trig_qualCount', 'uint32_t', 6),
                 ('IST_number_of_channels', 'uint8_t', 4), ('IST_is_int8', 'int8_t', 0),
                 ('IST_std_xDivisionsInt16', 'int16_t', 1), ('IST_trig_level', 'double', 10)]
        for parm, ctype, code in cases:
            with self.subTest(parm):
                b = self.body(f'W_a | a({parm}) | FCOD_a\n', 'W_a')
                self.assertIn(f'{ctype} s0{{}};', b)
                self.assertIn(f'&s0, 0, {code});', b)

    def test_declarations_and_binding_list(self):
        h, d, _, lst = generate(
            'W_a_q | `a_q`(out:f64, k1, sfx) | `FCOD_x`, FCOD_x_fp (query)\n'
            'W_b | b(&p1:block, rec2, p3:text); answers hap_OK | none\n')
        self.assertIn('HapCode W_a_q(Is_Handle* is, void** group, const Se_Fop* fop, '
                      'Scpi_ParmValue** results);', h)
        self.assertIn('HapCode a_q(double*, Se_DataType, const Nox_IntAlignStruct*);', d)
        self.assertIn('void b(Nox_Block*, Scpi_ParmValue*, const char*);', d)
        self.assertEqual(lst, 'W_a_q FCOD_x FCOD_x_fp\nW_b\n')

    def test_every_handler_is_a_plain_reference(self):
        _, d, c, _ = generate('W_m_q | m_q(out:f64, k1) | FCOD_m\n'
                              'W_v | v(p1:u8); answers hap_OK | FCOD_v\n')
        self.assertIn('\nHapCode m_q(double*, Se_DataType);', d)
        self.assertIn('\nvoid v(uint8_t);', d)
        self.assertNotIn('weak', d)
        self.assertNotIn('nullptr', c.split('HapCode W_m_q', 1)[1].split('}', 1)[0])

    def test_a_truth_is_dropped_and_the_wrapper_answers_hap_ok(self):
        _, d, c, _ = generate('W_t | t(IST_qxibAddress) -> bool; answers hap_OK | FCOD_t\n')
        self.assertIn('bool t(int32_t);', d)
        body = c.split('HapCode W_t', 1)[1].split('\n}', 1)[0]
        self.assertIn('  t(s0);\n  return hap_OK;', body)

    def test_step_operation_reads_through_the_request(self):
        h, d, c, lst = generate('W_stepA | step operation: stepA(request, is, '
                                'IST_sense_traceYScaleDiv[sfx]) | FCOD_a\n'
                                'W_stepB | step operation: stepB(request, is, '
                                'IST_CCDFtraceCtrl_scalediv) | FCOD_b\n')
        self.assertIn('HapCode W_stepA(Se_SetPdb* request);', h)
        self.assertIn('HapCode stepA(Se_SetPdb*, Is_Handle*, double);', d)
        a = self.body_of(c, 'W_stepA')
        self.assertIn('rs->indexFromSuffixes(rs, IST_sense_traceYScaleDiv, '
                      'wrap_stepSuffixes(request));', a)
        self.assertLess(a.index('return hap_subopOutOfRange;'), a.index('rs->lockedGet('))
        self.assertIn('rs->lockedGet(rs, IST_sense_traceYScaleDiv, &s0, e0, 10);', a)
        self.assertIn('return stepA(request, wrap_contextState(request), s0);', a)
        b = self.body_of(c, 'W_stepB')
        self.assertNotIn('indexFromSuffixes', b)
        self.assertIn('rs->lockedGet(rs, IST_CCDFtraceCtrl_scalediv, &s0, 0, 10);', b)
        self.assertEqual(lst, 'W_stepA FCOD_a\nW_stepB FCOD_b\n')

    def body_of(self, c, wrapper):
        start = c.index(f'HapCode {wrapper}(')
        return c[start:c.index('\n}\n', start)]

    def test_pattern_rows_cover_every_combination(self):
        rows, _ = parse_text('W_g_<n>_<c> | g_<n>_<c>(p1:u8) | FCOD_g<n><c> | n = one, two; '
                             'c = A, B\n')
        self.assertEqual(sorted(r['wrapper'] for r in rows),
                         ['W_g_one_A', 'W_g_one_B', 'W_g_two_A', 'W_g_two_B'])
        self.assertEqual(sorted(r['records'][0] for r in rows),
                         ['FCOD_goneA', 'FCOD_goneB', 'FCOD_gtwoA', 'FCOD_gtwoB'])

    def test_instrument_table_generates(self):
        rows, instances = gen_wrappers.parse(os.path.join(HERE, '..', 'wrappers.tbl'), params)
        h, _, c, _ = gen_wrappers.generate(rows, instances, 'wrappers', 'generated/wrappers')
        self.assertIn('W_EomFunction', h)
        self.assertIn('int inst_scpi_version(const void*) { return 311; }', c)
        self.assertNotIn('inst_ieee_common_version', c)  # shares the inst_scpi pair


if __name__ == '__main__':
    unittest.main()
