#!/usr/bin/python3
"""Reading power over SCPI from the running meter: FETCh? and READ? in the window's unit and
format, CALCulate, UNIT and FORMat, against the simulated bench (pyvisa over the raw socket, the
bench control through tools/bench.py).

usage: test_read_power.py PATH_TO_TESSALINE
"""
import struct
import threading
import time

from meter import MeterSession, TelnetPeer, main, until


class ReadPower(MeterSession):
    """One meter with a sensor on channel A at -10 dBm and none on B."""

    meter_options = dict(bench=True, args=('--bench-set', 'sensor.a=w-series', '--bench-set', 'input.a=cw',
                                           '--bench-set', 'input.a.power=-10', '--bench-set', 'sensor.b=none'))
    timeout = 20000

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.session.reading('FETC?', 60)   # its sensor connection takes a while

    def setUp(self):
        self.inst.write('*CLS')
        self.inst.write('UNIT1:POW DBM;:FORM ASC;:FORM:BORD NORM;:CALC1:REL:STAT OFF;'
                        ':CALC1:GAIN:STAT OFF;:CALC1:LIM:STAT OFF;:CALC1:MATH "(SENS1)"')
        self.assertEqual([], self.errors())

    def raw_answer(self, query, size):
        """The answer's bytes (a binary answer may hold a newline)."""
        self.inst.write(query)
        self.inst.read_termination = None
        try:
            data = self.inst.read_bytes(size + 1)
        finally:
            self.inst.read_termination = '\n'
        self.assertEqual(b'\n', data[-1:])
        return data[:-1]

    def test_1_power_up_answers_are_the_preset_values(self):
        cases = [('UNIT1:POW?', 'DBM'), ('UNIT2:POW?', 'DBM'), ('UNIT1:POW:RAT?', 'DB'),
                 ('FORM?', 'ASC'), ('FORM:BORD?', 'NORM'), ('CALC1:MATH?', '"(SENS1)"'),
                 ('CALC2:MATH?', '"(SENS2)"'), ('CALC1:REL:STAT?', '0'), ('CALC1:GAIN:STAT?', '0'),
                 ('CALC1:LIM:STAT?', '0'), ('CALC1:REL:AUTO?', '0'), ('CALC1:FEED?', '"POW:AVER"')]
        for query, answer in cases:
            with self.subTest(query=query):
                self.assertEqual(answer, self.q(query))
        self.assertEqual([], self.errors())

    def test_2_fetch_in_the_window_unit_and_format(self):
        self.assertAlmostEqual(-10.0, float(self.q('FETC?')), delta=0.05)
        self.inst.write('UNIT:POW W')
        self.assertAlmostEqual(1e-4, float(self.q('FETC?')), delta=1.2e-6)
        self.inst.write('UNIT:POW DBUW')
        self.assertAlmostEqual(20.0, float(self.q('FETC?')), delta=0.05)
        self.inst.write('UNIT:POW W;:FORM REAL')
        (normal,) = struct.unpack('>d', self.raw_answer('FETC?', 8))
        self.assertAlmostEqual(1e-4, normal, delta=1.2e-6)
        self.inst.write('FORM:BORD SWAP')
        (swapped,) = struct.unpack('<d', self.raw_answer('FETC?', 8))
        self.assertAlmostEqual(1e-4, swapped, delta=1.2e-6)
        self.assertEqual([], self.errors())

    def test_3_refusals(self):
        self.refused('FETC2?', '-230')                    # no sensor on B
        self.refused('READ?', '-213')                     # continuously initiated at power-up
        self.refused('FETC? DEF,1', '-221')               # another resolution
        self.refused('FETC? DEF,DEF,(@3)', '-224')
        self.refused('FETC:DIFF? DEF,DEF,(@1)', '-109')

    def test_4_relative_fetch_turns_relative_on(self):
        self.inst.write('CALC1:REL:AUTO ONCE')
        self.inst.write('CALC1:REL:STAT OFF')
        self.assertEqual('0', self.q('CALC1:REL:STAT?'))
        self.assertAlmostEqual(0.0, float(self.q('FETC:REL?')), delta=0.05)
        self.assertEqual('1', self.q('CALC1:REL:STAT?'))
        self.bench.power('A', -7)

        def followed():
            v = float(self.q('FETC:REL?'))
            return v if abs(v - 3.0) < 0.05 else None
        self.assertAlmostEqual(3.0, until(followed, 30, 'the relative reading follows the power'), delta=0.05)
        self.bench.power('A', -10)
        time.sleep(1)
        self.assertEqual([], self.errors())

    def test_5_calculate(self):
        self.inst.write('CALC2:MATH "(SENS2 / SENS1)"')
        self.assertEqual('"(SENS2/SENS1)"', self.q('CALC2:MATH?'))
        for text in ('"DUMMY"', '"(SENS2 /SENS1 )x"'):
            with self.subTest(expression=text):
                self.refused('CALC2:MATH ' + text, '-224')
                self.assertEqual('"(SENS2/SENS1)"', self.q('CALC2:MATH?'))
        self.inst.write('CALC2:MATH "(SENS2)"')
        self.inst.write('CALC:LIM:UPP 7;LOW 10')
        self.assertAlmostEqual(10.01, float(self.q('CALC:LIM:UPP?')), delta=1e-4)
        # The line's sensor is checked before its gate: line 2 of "(SENS1)" reads channel B,
        # which has none; on "(SENS1/SENS1)" it reads A, whose trigger source is IMMediate.
        self.refused('CALC:FEED2 "POW:PTAV ON SWEEP3"', '-241')
        self.inst.write('CALC1:MATH "(SENS1/SENS1)"')
        self.refused('CALC:FEED2 "POW:PTAV ON SWEEP3"', '-221')
        self.assertEqual('"POW:AVER"', self.q('CALC1:FEED2?'))
        self.inst.write('CALC1:MATH "(SENS1)"')
        self.inst.write('CALC:FEED ""')
        self.assertEqual([], self.errors())

    def test_6_gain_and_a_failing_limit(self):
        self.inst.write('CALC1:GAIN 10')
        time.sleep(0.5)
        self.assertAlmostEqual(0.0, float(self.q('FETC?')), delta=0.05)
        self.inst.write('CALC1:GAIN:STAT OFF')
        self.inst.write('CALC1:LIM:UPP -20;LOW -40;STAT ON')
        time.sleep(0.5)
        self.q('FETC?')
        self.assertEqual('1', self.q('CALC1:LIM:FAIL?'))
        self.assertNotEqual(0, int(self.q('STAT:OPER:ULF:COND?')))
        self.inst.write('CALC1:LIM:STAT OFF')
        self.assertEqual([], self.errors())

    def test_7_difference_and_ratio_of_a_and_b(self):
        self.bench.plug('B', 'w-series')
        self.bench.cw('B')
        self.bench.power('B', -13)
        # Until B answers a reading: a refused FETC2? answers nothing, so the FORM? after it
        # keeps the replies in step either way.
        deadline = time.time() + 180
        while time.time() < deadline:
            answer = self.q('FETC2?;:FORM?').split(';')
            if len(answer) == 2 and abs(float(answer[0])) < 1e30:
                break
            self.errors()
            time.sleep(0.5)
        self.assertAlmostEqual(-13.0, float(self.q('FETC2?')), delta=0.05)
        self.assertAlmostEqual(3.0, float(self.q('FETC:RAT?')), delta=0.05)   # A / B in dB
        self.inst.write('UNIT:POW W')
        b_watts = 10 ** (-13 / 10) * 1e-3
        self.assertAlmostEqual(1e-4 - b_watts, float(self.q('FETC:DIFF?')), delta=2e-6)
        self.inst.write('UNIT:POW DBM')
        self.bench.unplug('B')
        self.assertEqual([], self.errors())
        # Without its sensor the channel measures nothing: the fetch is refused at once.
        start = time.monotonic()
        self.refused('FETC2?', '-230')
        self.assertLess(time.monotonic() - start, 5)

    def test_8_sensor_settings_through_the_parser(self):
        # The speed, detector function and auto-range take their keywords and answer them.
        self.inst.write('MRAT DOUB')
        self.assertEqual('DOUB', self.q('MRAT?'))
        self.inst.write('MRAT NORM')
        self.assertEqual('NORM', self.q('MRAT?'))
        self.assertEqual('AVER', self.q('DET:FUNC?'))
        self.inst.write('DET:FUNC AVER')
        self.inst.write('POW:AC:RANG:AUTO OFF')
        self.assertEqual('+0', self.q('POW:AC:RANG:AUTO?'))
        self.inst.write('POW:AC:RANG:AUTO 1')
        self.assertEqual('+1', self.q('POW:AC:RANG:AUTO?'))
        self.assertEqual([], self.errors())
        self.refused('MRAT BAD', '-224')
        self.refused('DET:FUNC NORM', '-221')   # a W-series sensor has no peak detector
        self.assertEqual('AVER', self.q('DET:FUNC?'))
        self.assertLess(abs(float(self.q('FETC?')) + 10.0), 0.05)

    def test_9_raw_and_telnet_fetching_one_channel_both_get_readings(self):
        other = TelnetPeer(self.meter.telnet)
        self.addCleanup(other.close)
        other.read_until(b'SCPI> ')
        telnet_answers = []
        failures = []
        end = time.monotonic() + 5

        def telnet_side():
            try:
                while time.monotonic() < end:
                    other.send('FETC1?\r\n')
                    telnet_answers.append(other.read_until(b'SCPI> ', timeout=15).decode())
            except Exception as e:   # reported below
                failures.append(repr(e))

        t = threading.Thread(target=telnet_side)
        t.start()
        raw_answers = []
        while time.monotonic() < end:
            raw_answers.append(self.q('FETC1?'))
        t.join(30)
        self.assertEqual([], failures)
        # Some 20 readings a second: both connections take several of them.
        self.assertGreater(len(raw_answers), 5)
        self.assertGreater(len(telnet_answers), 5)
        for text in raw_answers:
            self.assertAlmostEqual(-10.0, float(text), delta=0.05)
        for text in telnet_answers:
            self.assertAlmostEqual(-10.0, float(text.split()[-2]), delta=0.05, msg=text)   # echo, answer, prompt
        self.assertEqual([], self.errors())


if __name__ == '__main__':
    main()
