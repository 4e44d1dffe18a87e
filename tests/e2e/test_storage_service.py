#!/usr/bin/python3
"""Storage and service over SCPI on the running meter: the MEMory tables and registers and the
SERVice data, with pyvisa over the raw socket. Channel A has a Quiggle sensor, channel B an
analog D sensor; the cal-factor blocks and the raw ADC reading take a Pellin sensor.

usage: test_storage_service.py PATH_TO_TESSALINE
"""
import os
import socket
import sys
import time
import unittest

from meter import Meter, MeterSession, Session, errors_of, main

# B's input stays inside the analog D sensor's range: the default pulses overload it, and the
# overload reports would reach the error queue these tests read.
SENSORS = ('--bench-set', 'sensor.a=quiggle', '--bench-set', 'sensor.b=analog-d',
           '--bench-set', 'input.b=cw', '--bench-set', 'input.b.power=-30')


class Checks(MeterSession):
    """A meter with the sensors above for the class; the cases of OwnMeters start their own."""

    meter_options = dict(args=SENSORS)
    timeout = 20000


class OwnMeters(Checks):
    """Cases that start and stop meters of their own: open() reaches one."""

    @classmethod
    def setUpClass(cls):
        pass

    @classmethod
    def tearDownClass(cls):
        pass

    def open(self, meter):
        self.session = Session(meter.raw, timeout=20000)
        self.inst = self.session.inst

    def close_session(self):
        if getattr(self, 'session', None) is not None:
            self.session.close()
        self.session = self.inst = None


def entries(catalogue):
    """The quoted "name,KIND,size" entries after the two figures."""
    fields = catalogue.split(',')
    return [','.join(fields[i:i + 3]) for i in range(2, len(fields), 3)]


class Storage(Checks):
    """MEMory on a fresh meter."""

    def setUp(self):
        self.inst.write('*CLS')

    def test_1_fresh_catalogue(self):
        self.assertEqual('""', self.q('MEM:TABL:SEL?'))   # nothing selected yet
        cat = self.q('MEM:CAT?')
        used, capacity = (int(v) for v in cat.split(',')[:2])
        listed = entries(cat)
        self.assertEqual(40, len(listed), cat)
        self.assertEqual(20, sum(1 for e in listed[:20] if ',TABL,' in e))
        self.assertEqual(10, sum(1 for e in listed[20:30] if ',TABL,' in e))
        self.assertEqual(['"State%d,STAT,0"' % r for r in range(1, 11)], listed[30:])
        free_capacity, free_used = (int(v) for v in self.q('MEM:FREE?').split(','))
        self.assertEqual((capacity, used), (free_capacity, free_used))
        self.assertGreater(capacity, 13440 + 6680)
        self.assertEqual(10, int(self.q('MEM:NST?')))
        self.assertEqual([], self.errors())

    def test_2_frequency_list_and_losses(self):
        name = entries(self.q('MEM:CAT:TABL?'))[3].strip('"').split(',')[0]
        self.inst.write(f'MEM:TABL:SEL "{name}"')
        self.assertEqual(f'"{name}"', self.q('MEM:TABL:SEL?'))
        before = self.q('MEM:TABL:FREQ?')
        self.refused('MEM:TABL:FREQ 1e9,1e9', '-220', 'Frequency list must be in ascending order')
        self.assertEqual(before, self.q('MEM:TABL:FREQ?'))
        self.inst.write('MEM:TABL:FREQ 1e9,2e9')
        self.assertEqual([], self.errors())
        self.assertEqual([1e9, 2e9], [float(v) for v in self.q('MEM:TABL:FREQ?').split(',')])
        self.inst.write('MEM:TABL:LOSS 0.05')
        self.assertEqual([], self.errors())
        self.assertAlmostEqual(5.0, float(self.q('MEM:TABL:LOSS?').split(',')[0]), places=3)
        self.assertAlmostEqual(95.0, float(self.q('MEM:TABL:GAIN?').split(',')[0]), places=3)

    def test_4_clearing_a_shared_name_clears_the_table(self):
        offset_table = entries(self.q('MEM:CAT:TABL?'))[24].strip('"').split(',')[0]
        self.inst.write(f'MEM:TABL:SEL "{offset_table}"')
        self.inst.write('MEM:TABL:FREQ 1e9,2e9')
        self.assertEqual(2, int(float(self.q('MEM:TABL:FREQ:POIN?'))))
        self.inst.write(f'MEM:STAT:DEF "{offset_table}",3;*SAV 3')
        self.assertEqual([], self.errors())
        self.assertIn(f'"{offset_table},STAT,', self.q('MEM:CAT:STAT?'))
        self.assertNotIn(f'"{offset_table},STAT,0"', self.q('MEM:CAT:STAT?'), 'register 3 holds a state')
        self.inst.write(f'MEM:CLE "{offset_table}"')
        self.assertEqual([], self.errors())
        self.inst.write(f'MEM:TABL:SEL "{offset_table}"')
        self.assertEqual(0, int(float(self.q('MEM:TABL:FREQ:POIN?'))), 'the table is cleared')
        self.assertNotIn(f'"{offset_table},STAT,0"', self.q('MEM:CAT:STAT?'), 'the register keeps its state')
        self.inst.write('*RCL 3')
        self.assertEqual([], self.errors())

    def test_3_register_names(self):
        self.refused('MEM:STAT:DEF "bad-name",1', '-224')
        table = entries(self.q('MEM:CAT:TABL?'))[0].strip('"').split(',')[0]
        self.refused(f'MEM:STAT:DEF "{table}",1', '-257')
        self.inst.write('MEM:STAT:DEF "MINE",2')
        self.assertEqual([], self.errors())
        self.assertEqual(2, int(self.q('MEM:STAT:DEF? "MINE"')))
        self.assertIn('"MINE,STAT,0"', self.q('MEM:CAT:STAT?'))


class Service(Checks):
    """SERVice on one meter."""

    meter_options = dict(args=SENSORS, bench=True)

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        deadline = time.time() + 60   # until both sensors are connected
        cls.inst.timeout = 2000
        while time.time() < deadline:
            try:
                if cls.inst.query('SERV:SENS2:TYPE?') == '"D"' and cls.inst.query('SERV:SENS1:TYPE?') != '""':
                    break
            except Exception:   # no sensor yet: an error and no answer
                pass
            cls.inst.write('*CLS')
            time.sleep(0.5)
        cls.inst.timeout = 20000

    def setUp(self):
        self.inst.write('*CLS')

    def test_1_sensor_identity(self):
        self.assertEqual('"D"', self.q('SERV:SENS2:TYPE?'))
        self.refused('SERV:SENS2:SNUM?', '-241')
        self.refused('SERV:SENS2:FREQ:MAX?', '-241', 'Sensor connected is not W-series')

    def test_2_versions_and_calibrator(self):
        self.inst.write('SERV:VERS:SYST "3"')
        self.assertEqual('"1"', self.q('SERV:VERS:SYST?'))
        self.inst.write('SERV:VERS:SYST "21"')
        self.assertEqual('"21"', self.q('SERV:VERS:SYST?'))
        fine = int(self.q('SERV:CAL:ADJ:FINE?'))
        self.inst.write('SERV:CAL:ADJ:FINE 1024')
        self.assertEqual([], self.errors())
        self.assertEqual(fine, int(self.q('SERV:CAL:ADJ:FINE?')))

    def test_3_cable_option_and_boards(self):
        self.refused('SERV:SENS:CABL:OPT 2', '-222')
        self.assertEqual(0, int(self.q('SERV:SENS:CABL:OPT?')))
        self.assertEqual('"MB-SIM-0002"', self.q('SERV:MET:BOAR2:SNUM?'))
        self.assertEqual('"MB-SIM-0001"', self.q('SERV:MET:BOAR:SNUM?'))

    def test_4_serial_number_and_options(self):
        self.inst.write('SERV:OPT "abc"')
        self.assertEqual([], self.errors())
        self.assertEqual('"abc"', self.q('SERV:OPT?'))
        self.assertEqual('abc', self.q('*OPT?'))
        self.inst.write('SERV:SNUM "X"')
        self.assertEqual([], self.errors())
        self.assertEqual('"X"', self.q('SERV:SNUM?'))
        self.assertEqual('X', self.q('*IDN?').split(',')[2])

    def test_5_power_switch_over(self):
        self.refused('SERV:SENS:POW:SWIT?', '-241', ' Sensor connected has only one range')
        self.refused('SERV:SENS2:POW:SWIT?', '-241', ' Sensor connected is not W-series')
        self.refused('SERV:SENS2:CORR:STAT OFF', '-241', ' Sensor connected is not S6020 series or K-Line')

    def test_6_default_host_name(self):
        self.inst.write('SERV:SNUM "SIM0012345"')
        self.inst.write('SERV:LAN:PHOS')
        self.assertEqual([], self.errors())
        self.assertEqual('"Q-Q7732A-12345"', self.q('SYST:COMM:LAN:HNAM?'))

    def test_7_calibration_dates(self):
        """Each family's EEPROM date is answered as the day it names."""
        self.assertEqual('"2025,02,20"', self.q('SERV:SENS1:CDAT?'))   # Quiggle on A
        self.addCleanup(self.replug_analog_d)
        self.bench.plug('B', 'w-series')
        # The model shows once the EEPROM is read ("---" while a sensor goes).
        self.assertTrue(self.wait_for_type(2, 'V8480A-SIM'), 'no W-series sensor on B')
        self.assertEqual('"2025,11,14"', self.q('SERV:SENS2:CDAT?'))
        self.assertEqual([], self.errors())

    def test_8_analog_sensors_answer_their_letter(self):
        """An analogue sensor of type X answers its letter as A, B, D and H do."""
        self.addCleanup(self.replug_analog_d)
        self.bench.plug('B', 'analog-x')
        self.assertTrue(self.wait_for_type(2, 'X'), 'no X-type answer on B')
        self.assertEqual([], self.errors())

    def wait_for_type(self, channel, kind, seconds=60):
        """Until SERV:SENS<n>:TYPE? answers `kind`."""
        deadline = time.time() + seconds
        self.inst.timeout = 2000
        try:
            while time.time() < deadline:
                try:
                    if self.inst.query('SERV:SENS%d:TYPE?' % channel) == '"%s"' % kind:
                        return True
                except Exception:   # no sensor: an error and no answer
                    pass
                self.inst.write('*CLS')
                time.sleep(0.25)
            return False
        finally:
            self.inst.timeout = self.timeout

    def replug_analog_d(self):
        self.bench.plug('B', 'analog-d')
        self.wait_for_type(2, 'D')
        self.inst.write('*CLS')


class CalibratorAcrossRestart(OwnMeters):
    """The potentiometers' stored settings survive a restart of the meter."""

    def test_fine_and_coarse_kept(self):
        first = Meter()
        try:
            self.open(first)
            self.inst.write('SERV:CAL:ADJ:FINE 300;:SERV:CAL:ADJ:COUR 45')
            self.assertEqual(300, int(self.q('SERV:CAL:ADJ:FINE?')))
            self.assertEqual(45, int(self.q('SERV:CAL:ADJ:COUR?')))
            with open(os.path.join(first.data, 'calibrator-pots.bin'), 'rb') as f:
                stored = f.read()
        finally:
            self.close_session()
            self.assertEqual(0, first.stop())

        def prepare(data_dir):
            with open(os.path.join(data_dir, 'calibrator-pots.bin'), 'wb') as f:
                f.write(stored)
        second = Meter(prepare=prepare)
        try:
            self.open(second)
            self.assertEqual(300, int(self.q('SERV:CAL:ADJ:FINE?')))
            self.assertEqual(45, int(self.q('SERV:CAL:ADJ:COUR?')))
            self.assertEqual([], self.errors())
        finally:
            self.close_session()
            self.assertEqual(0, second.stop())


class SecureErase(OwnMeters):
    """A secure erase of the simulated flash brings back the registers and tables of a fresh
    meter."""

    def test_erase_restores_the_defaults(self):
        meter = Meter(args=('--bench-set', 'sensor.a=none', '--bench-set', 'sensor.b=none'))
        try:
            self.open(meter)
            fresh = self.q('MEM:CAT?')
            cf_table = entries(self.q('MEM:CAT:TABL?'))[2].strip('"').split(',')[0]
            self.inst.write(f'MEM:TABL:SEL "{cf_table}";:MEM:TABL:FREQ 1e9,2e9,3e9')
            self.inst.write(f'MEM:TABL:MOVE "{cf_table}","RENAMED"')
            self.inst.write('MEM:STAT:DEF "MINE",2;*SAV 2')
            self.assertEqual([], self.errors())
            self.assertNotEqual(fresh, self.q('MEM:CAT?'))
            self.inst.timeout = 300000
            started = time.time()
            self.inst.write('SERV:SEC:ERAS')
            self.assertEqual([], self.errors())
            print(f'secure erase: {time.time() - started:.1f} s', file=sys.stderr)
            self.inst.timeout = 20000
            self.assertEqual(fresh, self.q('MEM:CAT?'))
            self.inst.write(f'MEM:TABL:SEL "{cf_table}"')
            self.assertEqual([], self.errors())
            self.assertNotEqual(3, int(float(self.q('MEM:TABL:FREQ:POIN?'))))
        finally:
            self.close_session()
            self.assertEqual(0, meter.stop())


class CalFactorBlocks(unittest.TestCase):
    """Channel B's Pellin sensor: its cal-factor block rewritten and read back over the raw socket
    (the answers are binary)."""

    @classmethod
    def setUpClass(cls):
        cls.meter = Meter(args=('--bench-set', 'sensor.a=none', '--bench-set', 'sensor.b=pellin'))
        cls.sock = socket.create_connection(('127.0.0.1', cls.meter.raw))
        cls.sock.settimeout(20)
        deadline = time.time() + 60   # until the sensor's EEPROM has been read
        while time.time() < deadline:
            cls.send('SERV:SENS2:TYPE?')   # no sensor yet: an error and no answer
            cls.sock.settimeout(1)
            try:
                if cls.sock.recv(256).startswith(b'"S6'):
                    break
            except socket.timeout:
                pass
            finally:
                cls.sock.settimeout(20)
            cls.send('*CLS')
            time.sleep(0.5)
        cls.send('*CLS;:INIT1:CONT OFF;:INIT2:CONT OFF')   # the blocks are not read while measuring

    @classmethod
    def tearDownClass(cls):
        cls.sock.close()
        assert cls.meter.stop() == 0

    @classmethod
    def send(cls, data):
        cls.sock.sendall((data.encode() if isinstance(data, str) else data) + b'\n')

    @classmethod
    def ask(cls, query):
        """The whole answer without its end mark: a binary answer may hold a newline, so the
        answer ends at a newline after which the meter sends nothing more for half a second."""
        cls.send(query)
        data = b''
        while True:
            chunk = cls.sock.recv(65536)
            if not chunk:
                raise ConnectionError('the meter closed the connection')
            data += chunk
            if data.endswith(b'\n'):
                cls.sock.settimeout(0.5)
                try:
                    more = cls.sock.recv(65536)
                except socket.timeout:
                    return data[:-1]
                finally:
                    cls.sock.settimeout(20)
                if not more:
                    raise ConnectionError('the meter closed the connection')
                data += more

    def block(self):
        return self.ask('SERV:SENS2:CALF?')

    def errors(self):
        return errors_of(lambda query: self.ask(query).decode())

    def program(self, data):
        self.send(b'SERV:SENS2:CALF #3%03d' % len(data) + data)
        return self.errors()

    def test_1_rewrite_and_refusals(self):
        original = self.block()
        self.assertGreater(len(original), 8)
        self.assertEqual(original, self.block(), 'two reads give the same bytes')
        self.assertEqual([], self.program(original), 'a block exactly as long as the space')
        self.assertEqual(original, self.block())

        errors = self.program(original + b'\x00')
        self.assertEqual(1, len(errors), errors)
        self.assertIn('New data block is too large for EEPROM space allocated', errors[0])
        self.assertEqual(original, self.block())

        errors = self.program(b'\xff' * len(original))
        self.assertEqual(1, len(errors), errors)
        self.assertIn('New sensor block does not parse', errors[0])
        self.assertEqual(original, self.block())

    def test_3_raw_adc_reading(self):
        self.send('SENS2:DET:FUNC AVER')
        self.send('SERV:SENS2:CORR:STAT OFF')
        self.assertEqual([], self.errors())
        deadline = time.time() + 20   # until the CW engine publishes readings
        while True:
            value = int(self.ask('SERV:SENS2:RADC?'))
            if value != 0 or time.time() > deadline:
                break
            time.sleep(0.2)
        self.assertNotEqual(0, value, 'the last CW value of a sensor on its input')
        self.assertEqual([], self.errors())
        self.send('INIT2:CONT ON')
        self.send('SERV:SENS2:RADC?')
        errors = self.errors()
        self.assertTrue(errors and errors[0].startswith('-221,'), errors)
        self.send('INIT2:CONT OFF;:SERV:SENS2:CORR:STAT ON')
        self.send('SERV:SENS2:RADC?')
        errors = self.errors()
        self.assertTrue(errors and errors[0].startswith('-221,'), ('a corrected Pellin', errors))
        self.send('SENS2:DET:FUNC NORM')
        self.assertEqual([], self.errors())

    def test_2_shorter_block_is_zero_filled(self):
        original = self.block()
        trimmed = original.rstrip(b'\x00')[:-1]
        self.assertEqual([], self.program(trimmed))
        self.assertEqual(trimmed + b'\x00' * (len(original) - len(trimmed)), self.block(),
                         'filled with zeros, its checksum over them (read back good)')
        self.assertEqual([], self.program(original))
        self.assertEqual(original, self.block())


if __name__ == '__main__':
    main()
