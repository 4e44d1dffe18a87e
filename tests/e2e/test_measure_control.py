#!/usr/bin/python3
"""Measurement control over SCPI on the running meter: CONFigure and MEASure?, the trigger
settings, TRIGger, INITiate and ABORt, the recorder outputs and the power reference, against the
simulated bench (pyvisa over the raw socket and VXI-11, the bench control through tools/bench.py).

usage: test_measure_control.py PATH_TO_TESSALINE
"""
import time

from meter import IDN, MeterSession, main
from test_vxi11 import INST0, port_mapper
from test_bench_control import zero_sensor


class MeasureControl(MeterSession):
    """One meter with a W-series sensor on channel A at -10 dBm and none on B."""

    meter_options = dict(bench=True, args=('--bench-set', 'sensor.a=w-series',
                                           '--bench-set', 'input.a=cw', '--bench-set', 'input.a.power=-10',
                                           '--bench-set', 'sensor.b=none'))
    timeout = 20000

    @classmethod
    def setUpClass(cls):
        port_mapper()   # the VXI-11 case reaches the meter through it
        super().setUpClass()
        cls.session.reading('FETC?', 60)

    def setUp(self):
        self.inst.write('*CLS')
        self.inst.write('UNIT1:POW DBM;:FORM ASC;:CALC1:REL:STAT OFF;:CALC1:MATH "(SENS1)";'
                        ':TRIG:SOUR IMM;:INIT:CONT ON')
        self.assertEqual([], self.errors())

    def test_1_power_up_answers_are_the_preset_values(self):
        cases = [('TRIG:SOUR?', 'IMM'), ('TRIG2:SOUR?', 'IMM'), ('TRIG:SLOP?', 'POS'),
                 ('TRIG:COUN?', '+1'), ('INIT:CONT?', '1'), ('OUTP:ROSC?', '0'),
                 ('OUTP:REC1:FEED?', '"CALC1"'), ('OUTP:REC2:FEED?', '"CALC2"'),
                 ('OUTP:REC1:STAT?', '0'), ('OUTP:TRIG?', '0'), ('CALC1:REL:AUTO?', '0'),
                 ('CALC1:LIM:CLE:AUTO?', '1')]
        for query, answer in cases:
            with self.subTest(query=query):
                self.assertEqual(answer, self.q(query))
        self.assertEqual([], self.errors())

    def test_1b_automatic_limit_clear_answers_a_number(self):
        # Ends on ON, the preset value.
        for command, query, answer in (('CALC2:LIM:CLE:AUTO OFF', 'SENS2:LIM:CLE:AUTO?', '0'),
                                       ('CALC1:LIM:CLE:AUTO OFF', 'CALC1:LIM:CLE:AUTO?', '0'),
                                       ('CALC2:LIM:CLE:AUTO ON', 'CALC2:LIM:CLE:AUTO?', '1'),
                                       ('SENS1:LIM:CLE:AUTO ON', 'CALC1:LIM:CLE:AUTO?', '1')):
            with self.subTest(command=command):
                self.inst.write(command)
                self.assertEqual(answer, self.q(query))
        self.assertEqual([], self.errors())

    def test_2_measure_configure_and_their_refusals(self):
        # MEASure? reads the bench's -10 dBm and leaves initiation off; again and again, since a
        # shot's completion once got lost now and then.
        for _ in range(10):
            self.assertAlmostEqual(-10.0, float(self.q('MEAS?')), delta=0.1)
        self.assertEqual('0', self.q('INIT:CONT?'))
        for _ in range(10):
            self.assertAlmostEqual(-10.0, float(self.q('READ?')), delta=0.1)
        self.assertEqual([], self.errors())
        self.inst.write('CONF:RAT DEF,DEF,(@2),(@1)')
        self.assertEqual([], self.errors())
        answer = self.q('CONF?')
        self.assertTrue(answer.startswith('"POW:AC:RAT '), answer)
        self.assertTrue(answer.endswith(',(@2),(@1)"'), answer)
        self.inst.write('CONF')
        before = self.q('CALC1:MATH?')
        self.refused('MEAS? DEF,DEF,(@3)', '-224')
        self.assertEqual(before, self.q('CALC1:MATH?'))
        self.refused('MEAS2?', '-241')                     # no sensor on B

    def test_3_bus_trigger_and_trigger_refusals(self):
        self.inst.write('INIT:CONT OFF;:TRIG:SOUR BUS')
        self.assertEqual([], self.errors())
        self.assertEqual('BUS', self.q('TRIG:SOUR?'))
        # Each bus trigger gives a fresh reading of the bench's power.
        for dbm in (-10.0, -14.0, -10.0):
            self.bench.power('A', dbm)
            self.inst.write('INIT;:TRIG')
            self.assertAlmostEqual(dbm, float(self.q('FETC?')), delta=0.1)
        self.assertEqual([], self.errors())
        self.inst.write('TRIG:SOUR IMM')
        self.refused('TRIG', '-211')
        self.inst.write('INIT:CONT ON')
        self.refused('INIT', '-213')
        errors = self.refused('INIT:IMM:ALL', '-213')
        self.assertEqual(2, len(errors), errors)
        self.assertIn('channel A', errors[0])
        self.assertIn('channel B', errors[1])
        self.refused('TRIG:SOUR INT1', '-221')            # AVERage sensor mode
        self.refused('TRIG:COUN 10', '-221')              # at NORMal speed
        self.refused('TRIG:SEQ2:LEV -20', '-114')
        level = self.q('TRIG:LEV?')
        self.refused('TRIG:LEV -25', '-221')              # both sources IMMediate
        self.assertEqual(level, self.q('TRIG:LEV?'))

    def fetch_after_edge(self, timeout=15):
        """FETC? until it answers (a run's list comes only once it is complete)."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            answer = self.q('FETC?;*ESR?').split(';')
            if len(answer) == 2:
                self.errors()
                return [float(v) for v in answer[0].split(',')]
            time.sleep(0.2)
        self.fail('no reading after the edge')

    def test_4_external_edges_give_the_averaging_readings(self):
        # On EXTernal an averaging channel takes one reading an edge of the rear trigger input,
        # in a run that continuous initiation arms and that ends with its last reading (one, the
        # preset buffer count); until then FETCh? refuses at once.
        self.inst.write('INIT:CONT OFF;:TRIG:SOUR EXT;:INIT:CONT ON')
        self.assertEqual([], self.errors())
        for dbm in (-10.0, -14.0):
            self.bench.power('A', dbm)
            time.sleep(1)
            self.refused('FETC?', '-230')
            self.bench.trigger()
            readings = self.fetch_after_edge()
            self.assertEqual(1, len(readings))
            self.assertAlmostEqual(dbm, readings[0], delta=0.1)
            self.assertEqual('0', self.q('INIT:CONT?'))
            # The run is over: a later edge measures nothing until the next run is armed.
            self.bench.power('A', dbm - 6)
            time.sleep(1)
            self.bench.trigger()
            time.sleep(2)
            self.assertAlmostEqual(dbm, self.fetch_after_edge()[0], delta=0.1)
            self.inst.write('INIT:CONT ON')
            self.assertEqual([], self.errors())
        self.bench.power('A', -10)

    def test_5_recorder_outputs_and_the_reference(self):
        self.inst.write('OUTP:REC2:FEED "calc3"')
        self.assertEqual([], self.errors())
        self.assertEqual('"CALC3"', self.q('OUTP:REC2:FEED?'))
        self.inst.write('OUTP:REC1:FEED "CALC1";:OUTP:REC1:LIM:LOW -20;:OUTP:REC1:LIM:UPP 0;'
                        ':OUTP:REC1:STAT ON')
        self.assertEqual([], self.errors())
        # -10 dBm half way up a 20 dB span: code 372, about 37 codes a dB; 4 codes is the
        # 0.1 dB the readings are held to.
        deadline = time.time() + 10
        while time.time() < deadline and abs(self.bench.recorder(1) - 372) > 4:
            time.sleep(0.2)
        self.assertLessEqual(abs(self.bench.recorder(1) - 372), 4)
        # An upper limit at or below the lower moves the lower 0.001 dB under it.
        self.inst.write('OUTP:REC1:LIM:UPP -30')
        self.assertAlmostEqual(-30.001, float(self.q('OUTP:REC1:LIM:LOW?')), delta=1e-4)
        self.inst.write('OUTP:REC1:STAT OFF')
        self.assertEqual([], self.errors())               # the write has been carried out
        self.assertEqual(0, self.bench.recorder(1))
        self.assertFalse(self.bench.calibrator())
        self.inst.write('OUTP:ROSC ON')
        self.assertEqual([], self.errors())
        self.assertTrue(self.bench.calibrator())
        self.inst.write('OUTP:ROSC OFF')
        self.assertEqual([], self.errors())
        self.assertFalse(self.bench.calibrator())

    def device_clear_ends_a_wait_for_the_external_trigger(self):
        # On EXTernal in NORMal mode a FETC? waits for the trigger for ever (a CW input gives no
        # edge of its own). The VXI-11 read gives up at its time-out with the meter still
        # waiting, so the next query waits behind it; a device clear ends the wait.
        import pyvisa
        self.inst.write('INIT:CONT OFF;:TRIG:SOUR EXT;:INIT')
        self.assertEqual([], self.errors())
        vxi = self.rm.open_resource(INST0, timeout=11000)   # above the link's 10 s lock time-out
        try:
            self.assertRegex(vxi.query('*IDN?').strip(), IDN)
            vxi.write('FETC?')
            for read in (vxi.read, lambda: vxi.query('*IDN?')):
                with self.assertRaises(pyvisa.errors.VisaIOError) as waited:
                    read()
                self.assertEqual(pyvisa.constants.StatusCode.error_timeout, waited.exception.error_code)
            vxi.clear()
            vxi.timeout = 5000
            self.assertRegex(vxi.query('*IDN?').strip(), IDN)
        finally:
            vxi.close()
        # The reads given up at their time-out leave their query errors (-420) behind.
        self.errors()

    def fetch_waits_for_the_edge(self, before_edge=None):
        # INIT then FETC? on EXTernal: no answer until the bench fires the rear-panel edge, then the
        # reading of that edge's acquisition (the input at -10 dBm CW by then).
        import pyvisa
        self.inst.write('INIT')
        self.inst.write('FETC?')
        self.inst.timeout = 2500
        try:
            with self.assertRaises(pyvisa.errors.VisaIOError, msg='FETC? answered without an edge'):
                self.inst.read()
            if before_edge:
                before_edge()
            self.bench.trigger()
            self.inst.timeout = 10000
            reading = float(self.inst.read())
        finally:
            self.inst.timeout = 20000
        self.assertAlmostEqual(-10.0, reading, delta=0.2)

    def hysteresis_answers_its_value_and_its_limits(self):
        # Channel A on its own internal trigger takes a hysteresis; MIN and MAX answer the limits.
        self.inst.write('TRIG:SOUR INT1;:TRIG:HYST 1.5')
        try:
            self.assertEqual([], self.errors())
            for query, value in (('TRIG:HYST?', 1.5), ('TRIG:HYST? MIN', 1.0), ('TRIG:HYST? MAX', 1.9952723)):
                with self.subTest(query=query):
                    self.assertAlmostEqual(value, float(self.q(query)), places=7)
        finally:
            self.inst.write('TRIG:HYST MIN;:TRIG:SOUR IMM')
            self.errors()

    def external_edges_trigger_the_peak_path(self):
        # The acquisition board triggers on the rear-panel input only, never on the signal: a
        # pulse, which rises every millisecond, gives no answer; nor does a CW input.
        self.inst.write('INIT:CONT OFF;:TRIG:SOUR EXT')
        self.assertEqual([], self.errors())
        try:
            self.bench.pulse('A', 1e-3, 1e-4)
            time.sleep(0.2)

            def back_to_cw():
                self.bench.cw('A')
                time.sleep(0.5)

            self.fetch_waits_for_the_edge(back_to_cw)
            for _ in range(2):
                self.fetch_waits_for_the_edge()
            self.assertEqual([], self.errors())
        finally:
            self.bench.cw('A')

    def zero_channel_a(self):
        # The newly plugged sensor is zeroed with its input off before its readings count.
        first = zero_sensor(self.inst, self.bench, 'A', -10)
        self.assertEqual([], ([] if first.startswith('+0,') else [first]) + self.errors())

    def test_6_normal_mode_sources(self):
        # A two-range sensor on A measures in NORMal mode, where internal sources are allowed.
        self.bench.plug('A', 'pellin')
        try:
            deadline = time.time() + 180
            while time.time() < deadline:
                self.inst.write('SENS:DET:FUNC NORM')
                if not self.errors() and self.q('SENS:DET:FUNC?') == 'NORM':
                    break
                time.sleep(0.5)
            self.assertEqual('NORM', self.q('SENS:DET:FUNC?'))
            self.zero_channel_a()
            self.refused('TRIG:SOUR INT2', '-241')        # no sensor on B
            self.assertEqual('IMM', self.q('TRIG:SOUR?'))
            self.device_clear_ends_a_wait_for_the_external_trigger()
            self.external_edges_trigger_the_peak_path()
            self.hysteresis_answers_its_value_and_its_limits()
        finally:
            self.inst.write('TRIG:SOUR IMM;:INIT:CONT ON;:SENS:DET:FUNC AVER')
            self.bench.plug('A', 'w-series')
            deadline = time.time() + 180
            while time.time() < deadline:
                try:
                    if abs(float(self.q('FETC?'))) < 1e30:
                        break
                except Exception:
                    pass
                self.q('*CLS;*ESR?')
                time.sleep(0.5)
            self.errors()

if __name__ == '__main__':
    main(verbosity=2)
