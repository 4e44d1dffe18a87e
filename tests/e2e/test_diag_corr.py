#!/usr/bin/python3
"""The correction-table, sensor-data and DSP diagnostics of the running meter, with pyvisa over
the raw socket and the bench control: each correction-table query by sensor family on channel A,
a V2P power segment loaded and read back, refused loads that change nothing, DSP memory reached
within the DSP's own, and the refusals of a running acquisition and of a channel that does not
exist.

usage: test_diag_corr.py PATH_TO_TESSALINE
"""
import struct
import time

from meter import MeterSession, errors_of, main

HARDWARE_MISSING = '-241,'
SETTINGS_CONFLICT = '-221,'
SUFFIX_OUT_OF_RANGE = '-114,'
ILLEGAL_VALUE = '-224,'

# Stage queries of range 1 and their element size.
STAGES = [('DIAG1:CORR:TABL:V2P:VOLT:INIT? 1', 4), ('DIAG1:CORR:TABL:V2P:VOLT:AFTERCAL? 1', 4),
          ('DIAG1:CORR:TABL:V2P:VOLT:AFTERFDLC? 1', 4), ('DIAG1:CORR:TABL:V2P:VOLT:AFTERCF? 1', 4),
          ('DIAG1:CORR:TABL:V2P:VOLT:AFTERTC? 1', 4), ('DIAG1:CORR:TABL:V2P:VOLT:AFTERZERO? 1', 4),
          ('DIAG1:CORR:TABL:V2P:POW:INIT? 1', 4), ('DIAG1:CORR:TABL:V2P:POW:AFTERTC? 1', 4),
          ('DIAG1:CORR:TABL:V2P:POW:AFTEROFF? 1', 4), ('DIAG1:CORR:TABL:FDLC? 1', 2),
          ('DIAG1:CORR:TABL:TC? 1', 4)]


class CorrectionDiagnostics(MeterSession):
    """One meter: a Pellin sensor on channel A, none on B."""

    meter_options = dict(bench=True, args=('--bench-set', 'sensor.a=pellin', '--bench-set', 'sensor.b=none'))
    timeout = 30000

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.plug('pellin', 'PEL0001')

    @classmethod
    def plug(cls, family, serial):
        """Plugs the family into channel A and waits (bounded) until the meter has read it."""
        if family is None:
            cls.bench.unplug('A')
        else:
            cls.bench.plug('A', family, serial)
        deadline = time.time() + 90
        cls.inst.timeout = 3000
        try:
            while time.time() < deadline:
                cls.inst.write('DIAG1:DET:IMAG:HEADER?')
                try:
                    header = cls.inst.read()
                except Exception:   # no answer: no EEPROM sensor (yet)
                    header = None
                errors = cls.drain()
                if family is None and header is None and any(e.startswith(HARDWARE_MISSING) for e in errors):
                    return
                if family is not None and header is not None and f"serial number : '{serial}'" in header:
                    return
                time.sleep(0.3)
        finally:
            cls.inst.timeout = 30000
        raise RuntimeError(f'channel A does not show the {family} sensor')

    @classmethod
    def drain(cls):
        return errors_of(cls.inst.query)

    def block(self, query):
        """The definite-length block a query answers, or None with the errors it raised."""
        self.inst.write(query)
        self.inst.timeout = 3000
        try:
            head = self.inst.read_bytes(2)
        except Exception:   # no answer
            head = b''
        finally:
            self.inst.timeout = 30000
        if not head.startswith(b'#'):
            return None, self.drain()
        length = int(self.inst.read_bytes(int(head[1:2])))
        data = self.inst.read_bytes(length + 1)   # with the terminator
        self.assertEqual(b'\n', data[-1:], query)
        return data[:-1], self.drain()

    def refused(self, command, error):
        self.inst.write(command)
        errors = self.drain()
        self.assertEqual(1, len(errors), (command, errors))
        self.assertTrue(errors[0].startswith(error), (command, errors))

    def test_1_stage_blocks_by_family(self):
        for family, serial in (('pellin', 'PEL0002'), ('quiggle', 'QUI0001'), ('w-series', 'WSE0001'),
                               (None, None)):
            with self.subTest(family=family):
                self.plug(family, serial)
                counts = set()
                for query, size in STAGES:
                    data, errors = self.block(query)
                    if family == 'pellin':
                        self.assertEqual([], errors, query)
                        self.assertIsNotNone(data, query)
                        self.assertEqual(0, len(data) % size, query)
                        self.assertLessEqual(len(data) // size, 72, query)
                        if 'AFTERTC' not in query and 'AFTERZERO' not in query and 'AFTEROFF' not in query:
                            counts.add(len(data) // size)
                    else:
                        self.assertIsNone(data, query)
                        self.assertTrue(errors and errors[0].startswith(HARDWARE_MISSING), (query, errors))
                if family == 'pellin':
                    self.assertEqual(1, len(counts), 'the input stages share the point count')
                    self.assertGreater(counts.pop(), 1)
                data, errors = self.block('DIAG1:CORR:TABL:V2P:POW? 1,0')
                if family in ('pellin', 'quiggle'):
                    self.assertEqual(260, len(data), errors)
                else:
                    self.assertTrue(errors and errors[0].startswith(HARDWARE_MISSING), errors)
        self.plug('pellin', 'PEL0003')

    def test_2_segment_loaded_is_read_back(self):
        values = [1e-9 * (k + 1) for k in range(65)]
        self.inst.write('DIAG1:CORR:TABL:V2P:POW 2,3,' + ','.join(f'{v:.6e}' for v in values))
        self.assertEqual([], self.drain())
        data, errors = self.block('DIAG1:CORR:TABL:V2P:POW? 2,3')
        self.assertEqual([], errors)
        got = struct.unpack('>65f', data)
        for k in range(65):
            self.assertAlmostEqual(values[k], got[k], delta=values[k] * 1e-6)

    def test_3_refused_loads_change_nothing(self):
        before, _ = self.block('DIAG1:CORR:TABL:V2P:POW? 1,4')
        for count in (64, 66):
            self.inst.write(f'DIAG1:CORR:TABL:V2P:POW 1,4,' + ','.join(['5e-3'] * count))
            errors = self.drain()
            self.assertEqual(1, len(errors), errors)
            self.assertTrue(errors[0].startswith(SETTINGS_CONFLICT), errors)
            self.assertIn('New data block is too large for space allocated', errors[0])
        self.refused('DIAG1:CORR:TABL:V2P:POW 1,5,' + ','.join(['5e-3'] * 65), ILLEGAL_VALUE)
        self.refused('DIAG1:CORR:TABL:V2P:POW 3,4,' + ','.join(['5e-3'] * 65), ILLEGAL_VALUE)
        self.assertEqual(before, self.block('DIAG1:CORR:TABL:V2P:POW? 1,4')[0])

        self.inst.write('DIAG1:DET:EEPR:LIN:CORR:FACT ' + ','.join(['0.5'] * 25))
        self.assertEqual([], self.drain())
        factors = self.inst.query('DIAG1:DET:EEPR:LIN:CORR:FACT?')
        self.assertEqual(','.join(['0.5000000'] * 25), factors)
        self.inst.write('DIAG1:DET:EEPR:LIN:CORR:FACT ' + ','.join(['0.25'] * 26))
        self.assertEqual(1, len(self.drain()))
        self.assertEqual(factors, self.inst.query('DIAG1:DET:EEPR:LIN:CORR:FACT?'))

    def test_4_dsp_memory_is_the_dsp_models_only(self):
        self.inst.write('DIAG1:DSP:POKE:WORD 4096,305419896')
        self.assertEqual([], self.drain())
        self.assertEqual('305419896', self.inst.query('DIAG2:DSP:PEEK:WORD? 4096,1').strip().lstrip('+'))
        self.assertEqual([], self.drain())
        for command in ('DIAG1:DSP:PEEK:WORD? 4294967295,1', 'DIAG1:DSP:PEEK:WORD? 0,4294967295',
                        'DIAG1:DSP:POKE:WORD 2147483648,1'):
            with self.subTest(command=command):
                self.inst.write(command)
                self.assertEqual(1, len(self.drain()), command)

    def test_5_refusals_of_channel_and_running_acquisition(self):
        self.refused('DIAG3:CORR:TABL:V2P:POW? 1,0', SUFFIX_OUT_OF_RANGE)
        self.refused('DIAG3:DSP:PEAK:VAV 4', SUFFIX_OUT_OF_RANGE)
        self.refused('DIAG2:CORR:TABL:V2P:VOLT:INIT? 1', HARDWARE_MISSING)
        self.inst.write('INIT1:CONT ON')
        self.assertEqual([], self.drain())
        for command in ('DIAG1:DSP:PEAK:VAV 4', 'DIAG1:DSP:PEAK:WIND 1,2,3,4', 'DIAG1:DSP:PEAK:CONT 1',
                        'DIAG1:DSP:PEAK:TRIG 1,2,3,4,5,6,7,8', 'DIAG1:DSP:V2P:CORR:STAT 0'):
            with self.subTest(command=command):
                self.refused(command, SETTINGS_CONFLICT)

    def test_6_plain_settings_are_stored(self):
        # The V2P entry index of each channel, set and read back as it is.
        for command, query, value in (('DIAG1:DET:IMAG:V2P:POIN 7', 'DIAG1:DET:IMAG:V2P:POIN?', 7),
                                      ('DIAG2:DET:IMAG:V2P:POIN 12', 'DIAG2:DET:IMAG:V2P:POIN?', 12),
                                      (None, 'DIAG1:DET:IMAG:V2P:POIN?', 7)):
            with self.subTest(command=command, query=query):
                if command:
                    self.inst.write(command)
                self.assertEqual(value, int(self.inst.query(query)))
                self.assertEqual([], self.drain())
        # The zero's DAC-update flag: the board's DAC-update query reads what DIAG:ZERO:DTD set.
        for flag in (1, 0):
            with self.subTest(flag=flag):
                self.inst.write(f'DIAG:ZERO:DTD {flag}')
                self.assertEqual(flag, int(self.inst.query('DIAG:MET:BOAR:DAC:UPD?')))
                self.assertEqual([], self.drain())


if __name__ == '__main__':
    main()
