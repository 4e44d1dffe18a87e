#!/usr/bin/python3
"""The built-in-test, measurement-board, detector, display and miscellaneous diagnostics of the
running meter, with pyvisa over the raw socket and the bench control: the trigger output and its
loop-back, the recorder outputs, the memory dump over the bus map, the screen dump, the build
stamp, the channel suffix, the sensor families and the telnet-port change. DiagBist shares one
meter; SensorFamilyTable starts one per family; name classes or cases to run only those.

usage: test_diag_bist.py PATH_TO_TESSALINE [DiagBist | SensorFamilyTable[.test_FAMILY] ...]
"""
import time

from meter import Meter, MeterSession, Session, TelnetPeer, codes_of, free_port, main

BMP_BYTES = 77878
MISSING = '-241'            # HAP_HARDWARE_MISSING
SUFFIX = '-114'             # HAP_HEADER_SUFFIX_OUT_OF_RANGE
CONFLICT = '-221'           # HAP_SETTINGS_CONFLICT
ILLEGAL = '-224'            # hap_illegalParmValue
OUT_OF_RANGE = '-222'       # hap_argOutOfRange


class Diag(MeterSession):
    """The cases' helpers on the class's meter and session."""

    @classmethod
    def wait_for_sensor(cls, channel, family, seconds=90):
        """Until the channel's sensor of `family` is detected and gives a reading."""
        query = f'FETC{1 if channel == "A" else 2}?'
        cls.inst.query('*CLS;*ESR?')
        if family != 'none':
            cls.session.reading(query, seconds)
            return
        try:
            cls.inst.query(query)
        except Exception:   # an error mark, or no reading
            pass

    def errors(self):
        """The error queue's codes, emptied."""
        return codes_of(self.session.q)

    def cmd(self, command):
        """Sends a command and waits until the meter has run it."""
        self.inst.write(command)
        self.assertEqual('1', self.inst.query('*OPC?').strip().lstrip('+'))

    def refused(self, command, code):
        self.inst.write(command)
        self.assertEqual([code], self.errors(), command)


class DiagBist(Diag):
    """One meter; channel A's sensor is changed by the bench as the cases need."""

    meter_options = dict(bench=True, args=('--bench-set', 'sensor.a=w-series', '--bench-set', 'sensor.b=none'))
    timeout = 60000

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.wait_for_sensor('A', 'w-series')

    def setUp(self):
        self.inst.query('*CLS;*ESR?')

    def query_refused(self, query, code):
        self.inst.write(query)
        self.assertEqual('1', self.inst.query('*OPC?').strip().lstrip('+'))
        self.assertEqual([code], self.errors(), query)

    def block(self, query):
        data = self.session.block(query)
        return len(data), data

    def test_time_base_on_the_trigger_output(self):
        self.cmd('SERV:BIST:TBAS:STAT ON')
        self.assertEqual('ok 0', self.bench.answer('trigout'))
        self.assertEqual('1', self.inst.query('SERV:BIST:TBAS:STAT?').lstrip('+'))
        self.assertEqual('0', self.inst.query('OUTP:TRIG?').lstrip('+'))
        self.cmd('SERV:BIST:TBAS:STAT OFF')
        self.assertEqual('ok 1', self.bench.answer('trigout'))
        self.assertEqual([], self.errors())

    def test_a_trigger_loop_back(self):
        for wired, answer in (('on', '0'), ('off', '1'), ('on', '0')):
            self.assertEqual('ok', self.bench.answer(f'trigloop {wired}'))
            self.assertEqual(answer, self.inst.query('DIAG1:BIST:MEAS? 4,0').lstrip('+'), wired)
        self.bench.answer('trigloop off')
        for test in ('5,0', '0,0', '2,512'):
            self.query_refused(f'DIAG1:BIST:MEAS? {test}', ILLEGAL)
        self.assertEqual('0', self.inst.query('DIAG1:BIST:MEAS? 2').lstrip('+'))
        self.assertEqual([], self.errors())

    def test_recorder_values(self):
        for recorder, value, code in ((1, 4095, 4095), (1, 4096, 0), (2, 1000, 1000)):
            self.cmd(f'DIAG:REC{recorder}:VAL {value}')
            self.assertEqual(f'ok {code}', self.bench.answer(f'recorder {recorder}'))
            self.assertEqual(str(code), self.inst.query(f'DIAG:REC{recorder}:VAL?').lstrip('+'))
        self.assertEqual([], self.errors())

    def test_memory_dump_and_multiplexer_reach_only_the_bus_map(self):
        self.refused('DIAG1:BIST:PEEK 1,4', ILLEGAL)
        self.refused('DIAG1:BIST:PEEK 2,2049', OUT_OF_RANGE)
        self.refused('DIAG1:BIST:PEEK 2,1048577', OUT_OF_RANGE)
        self.refused('DIAG1:BIST:PEEK 0,4', OUT_OF_RANGE)
        self.refused('DIAG1:BIST:PEEK 2,4', ILLEGAL)            # nothing mapped at the bottom
        self.refused('DIAG1:BIST:PEEK #H7FFFFFF0,4', ILLEGAL)
        self.refused('DIAG:BIST:MUX 8', ILLEGAL)
        # The motherboard FPGA's registers are mapped: one word, then sixteen.
        self.inst.write('DIAG1:BIST:PEEK #H40000000')
        self.inst.write('DIAG1:BIST:PEEK #H40000000,16')
        self.assertEqual([], self.errors())

    def test_screen_dump_version_and_fixed_answers(self):
        self.assertEqual((0, b''), self.block('DIAG:DISP:BMP?'))
        count, data = self.block('SYST:DISP:BMP?')   # the screen image is this one's
        self.assertEqual(BMP_BYTES, count)
        self.assertEqual(b'BM', data[:2])
        stamp = self.inst.query('DIAG:VERS:FW?').strip('"')
        self.assertRegex(stamp, r'^[A-Z][a-z]{2} [ 0-9]\d \d{4} \d\d:\d\d:\d\d$')
        self.inst.write('DIAG:RMTIO:TEST?')
        self.assertEqual('IO 1 & 2 : passed', self.inst.read())
        self.assertEqual('IO 3 & 4 : passed', self.inst.read())
        self.assertEqual('', self.inst.read())
        dump = self.inst.query('DIAG:DISP:DUMP?')
        self.assertEqual(','.join(['0x00'] * 40), dump)
        self.inst.write('DIAG:DISP:DBUFF 1')
        self.assertEqual('1', self.inst.query('DIAG:DISP:DBUFF?').lstrip('+'))
        self.inst.write('DIAG:DISP:DBUFF 2')
        self.assertEqual('0', self.inst.query('DIAG:DISP:DBUFF?').lstrip('+'))
        self.refused('DIAG:DISP:BUFF 3', ILLEGAL)
        self.inst.write('DIAG:CPF')
        self.assertEqual([], self.errors())

    def test_power_up_marker_cleared_on_the_console(self):
        self.inst.write('DIAG:CPF')
        self.assertEqual('1', self.inst.query('*OPC?').strip().lstrip('+'))
        self.assertEqual([], self.errors())

    def test_channel_suffix_and_missing_sensor(self):
        for command in ('DIAG3:DET:THIR', 'DIAG3:DET:PEAK:ZERO:STAR', 'DIAG0:MET:MODE 0', 'DIAG3:DET:MODE 0'):
            self.refused(command, SUFFIX)
        self.query_refused('DIAG3:DET:RANG:OVER?', SUFFIX)
        self.query_refused('DIAG3:BIST:MEAS? 1,0', SUFFIX)
        # Channel B has no sensor.
        for command in ('DIAG2:DET:MODE 0', 'DIAG2:DET:THIR', 'DIAG2:DET:PEAK:ZERO:STAR', 'DIAG2:DET:PEAK:ZERO:STOP'):
            self.refused(command, MISSING)

    def test_running_acquisition_refuses_the_board_eeprom(self):
        self.inst.write('INIT1:CONT ON')
        self.refused('DIAG1:MET:BOAR:EEPR 200,1,2', CONFLICT)
        self.query_refused('DIAG1:MET:BOAR:EEPR? 0,4', CONFLICT)

    def test_settings_of_the_temperature_update_and_the_calibrator_test(self):
        """DIAG:TC:UPDate and SERV:BIST:CALibrator set and answer their values; with the
        temperature update off and the channel not continuous the board EEPROM is read."""
        for header, first in (('DIAG:TC:UPD', '1'), ('SERV:BIST:CAL', '1')):
            self.assertEqual(first, self.inst.query(header + '?').lstrip('+'), header)
            self.cmd(header + ' OFF')
            self.assertEqual('0', self.inst.query(header + '?').lstrip('+'), header)
        self.cmd('INIT1:CONT OFF')
        self.inst.query('DIAG1:MET:BOAR:EEPR? 0,4')
        self.assertEqual([], self.errors(), 'the board EEPROM is read')
        self.cmd('DIAG:TC:UPD ON')
        self.query_refused('DIAG1:MET:BOAR:EEPR? 0,4', CONFLICT)
        self.cmd('SERV:BIST:CAL ON')
        self.assertEqual('1', self.inst.query('SERV:BIST:CAL?').lstrip('+'))
        self.assertEqual([], self.errors())

    def test_x_key_queries_answer_the_last_key(self):
        """SYST:KEY? and DIAG:BIST:KEYB:KEY? answer the last key the panel gave, whatever the lock;
        keys pressed in turn, so that each press changes the answer."""
        codes = {}
        previous = self.inst.query('SYST:KEY?').lstrip('+')
        for lock in ('DIAG:BIST:KEYB:DIS', 'DIAG:BIST:KEYB:ENAB'):
            self.cmd(lock)
            for key in ('system', 'channel'):
                self.assertEqual('ok', self.bench.answer(f'key {key}'))
                deadline = time.time() + 30
                while (code := self.inst.query('SYST:KEY?').lstrip('+')) == previous:
                    if time.time() > deadline:
                        self.fail(f'{key}: the key query stays at {code}')
                    time.sleep(0.2)
                previous = code
                self.assertEqual(codes.setdefault(key, code), code, key)
                self.assertEqual(code, self.inst.query('DIAG:BIST:KEYB:KEY?').lstrip('+'))
        self.assertEqual([], self.errors())

    def test_z_telnet_port_change_restarts_the_network(self):
        port = free_port()
        self.inst.write(f'DIAG:SYST:COMM:TELN:PORT {port}')
        self.assertEqual(str(port), self.inst.query('DIAG:SYST:COMM:TELN:PORT?').lstrip('+'))
        deadline = time.time() + 60
        while True:
            try:
                t = TelnetPeer(port)
                break
            except OSError:
                if time.time() > deadline:
                    raise
                time.sleep(0.5)
        try:
            t.read_until(b'SCPI> ', timeout=20)
            t.send('*IDN?\r\n')
            self.assertIn(b',', t.read_until(b'SCPI> ', timeout=20))
            t.send('SYST:ERR?\r\n')
            self.assertIn(b'+0,"No error"', t.read_until(b'SCPI> ', timeout=20))
        finally:
            t.close()
        # The restart closed the connections of the old network: a new one is served.
        type(self).session.close()
        type(self).session = Session(self.meter.raw, timeout=60000)
        type(self).inst = self.session.inst
        self.assertEqual(str(port), self.inst.query('DIAG:SYST:COMM:TELN:PORT?').lstrip('+'))


class SensorFamilyTable(Diag):
    """Commands x sensor family on channel A, one meter per family: the errors each leaves (peak
    zeroing needs the sensor in peak mode, which DIAG:DET:MODE 1 sets)."""

    COMMANDS = ('DIAG1:DET:MODE 1', 'DIAG1:DET:THIR', 'DIAG1:DET:PEAK:ZERO:STAR', 'DIAG1:DET:PEAK:ZERO:STOP')

    @classmethod
    def setUpClass(cls):
        cls.meter = cls.session = cls.inst = None   # each case starts its own

    @classmethod
    def tearDownClass(cls):
        pass

    def family(self, family, expected):
        meter = Meter(args=('--bench-set', f'sensor.a={family}', '--bench-set', 'sensor.b=none'))
        try:
            type(self).session = Session(meter.raw, timeout=60000)
            type(self).inst = self.session.inst
            if family != 'none':
                self.wait_for_sensor('A', family)
            else:
                self.assertEqual('1', self.inst.query('*OPC?').strip().lstrip('+'))
            self.errors()
            for command, errors in zip(self.COMMANDS, expected):
                self.inst.write(command)
                self.assertEqual(errors, self.errors(), f'{family}: {command}')
            if family == 'pellin':
                self.cmd('DIAG1:DET:MODE 0')
                self.refused('DIAG1:DET:PEAK:ZERO:STAR', CONFLICT)
                self.refused('DIAG1:DET:PEAK:ZERO:STOP', CONFLICT)
        finally:
            if self.session is not None:
                self.session.close()
            type(self).session = type(self).inst = None
            self.assertEqual(0, meter.stop())

    def test_pellin(self):
        self.family('pellin', ([], [MISSING], [], []))

    def test_quiggle(self):
        self.family('quiggle', ([], [MISSING], [], [MISSING]))

    def test_w_series(self):
        self.family('w-series', ([], [MISSING], [MISSING], [MISSING]))

    def test_none(self):
        self.family('none', ([MISSING], [MISSING], [MISSING], [MISSING]))


if __name__ == '__main__':
    main()
