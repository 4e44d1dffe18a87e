#!/usr/bin/python3
"""Every setting of the command tree written back as its query answers it, through the raw socket.

usage: test_setting_round_trip.py PATH_TO_TESSALINE

One meter on the default bench (channel A a W-series sensor on CW, channel B a Pellin sensor on a
pulsed signal), one connection. After *RST each row of generated/commands/commands.tbl with a
command and a query form is read, for every header suffix it lists, then written back with the
answer: the write must queue no error and the query must answer the same. A setting the meter
refuses in this set-up is listed below with the error it gives; a refusal that changes, or a new
refusal, fails.
"""
import os
import re
import unittest

from meter import ROOT, Meter, Raw, errors_of, main, until

EXE = None
TABLE = os.path.join(ROOT, 'generated', 'commands', 'commands.tbl')

# Rows not written back (by path, as the table writes it), and why.
SKIPPED = {
    # The query takes parameters (a selector or an address): the answer is not the command's.
    'DIAGnostic{any}:CORRection:TABLe:V2P:POWer': 'query takes a table selector',
    'DIAGnostic{any}:DBUG:MSGQ:LOGLevel': 'query takes a queue selector',
    'DIAGnostic{any}:DETector:EEPRom': 'query takes an address and a length',
    'DIAGnostic{any}:DETector:IMAGe:V2P:ENTRy': 'query takes an entry',
    'DIAGnostic{any}:DSP:PEAK:BW:FILTer:COEFficients': 'query takes a filter selector',
    'DIAGnostic{any}:FPANel:DISPlay:LUT': 'query takes an entry',
    'DIAGnostic{any}:HW:HOSTproc:BOOT:VECTor': 'query takes a vector number',
    'DIAGnostic{any}:HW:INFOrmation': 'query takes a selector',
    'DIAGnostic{any}:SETVar': 'query takes a variable number',
    'DIAGnostic{any}:XADC:REGister': 'query takes a register',
    'DIAGnostic{any}:ZERO:AVER': 'query takes a selector',
    'DIAGnostic{any}:METer:BOARd:EEPRom': 'query takes an address and a length',
    'MEMory:STATe:DEFine': 'query takes a register name',
    # The command's parameters are not what the query answers.
    'MEMory:TABLe:FREQuency': 'answers the selected table\'s list, takes a new one',
    'MEMory:TABLe:GAIN:[MAGNitude]': 'answers the selected table\'s list, takes a new one',
    'MEMory:TABLe:LOSS:[MAGNitude]': 'answers the selected table\'s list, takes a new one',
    'DIAGnostic{any}:DETector:EEPRom:LINearity:CORR:FACTor': 'answers a sensor\'s factors, takes a new set',
    'CALibration{1,2}:RCFactor': 'a calibration: the value goes with the reference calibration',
    # Numeric answers of settings that take only OFF, ON or ONCE.
    'CALCulate{1,2,3,4}:LIMit:CLEar:AUTO': 'answers 0 or 1, takes OFF, ON or ONCE',
    '[SENSe{1,2}]:LIMit:CLEar:AUTO': 'answers 0 or 1, takes OFF, ON or ONCE',
    'CALCulate{1,2,3,4}:RELative:[MAGNitude]:AUTO': 'answers 0 or 1, takes OFF or ONCE',
    '[SENSe{1,2}]:SWEep{1,2,3,4}:AUTO': 'answers 0 or 1, takes OFF, ON or ONCE',
    'TRIGger:[SEQuence{1,2}]:LEVel:AUTO': 'answers 0 or 1, takes OFF, ON or ONCE',
    # Writes that act on the meter's surroundings, not on a setting.
    'SYSTem:KEY': 'a key press',
    '[SENSe{1,2}]:BUFFer:MTYPe': 'taken only in buffered mode: test_peak_analysis',
    'DIAGnostic{any}:SYSTem:COMM:TELNet:PORT': 'restarts the telnet server',
    'common DDT': 'answers the definition as text, takes it as a block or a string',
    'DIAGnostic{any}:HW:LATCh:VALue': 'a latch write; its query reads the hardware',
    'DIAGnostic{any}:HW:LATCh:SELect': 'selects the latch the value goes to',
}

# Refusals of this set-up: (header pattern, 'q' for the query or 'c' for the write) -> code.
REFUSED = [
    # The trigger settings are the master's, reached through sequence 1 (or TRIGger1|2) only.
    (r'^TRIG:SEQ2:(DEL|HOLD|HYST|LEV|SLOP)$', 'q', '-114'),
    # No channel triggers from a real source after *RST: no master to take the setting.
    (r'^TRIG:SEQ1:(DEL|HOLD|HYST|LEV|SLOP)$', 'c', '-221'),
    (r'^OUTP:TRIG:STAT$', 'c', '-221'),
    # Channel A's W-series sensor measures average power only: no trace, gate, video or CCDF.
    (r'^(SENS1:TRAC:.*|TRAC1:(DEC|STAT|UNIT)|DISP:WIND1:TRAC:FEED|SENS1:AVER2:.*|SENS1:BAND:VID)$', 'c', '-241'),
    (r'^SENS1:SWE\d:AUTO(:REF\d)?$', 'q', '-241'),
    (r'^SENS1:SWE\d:(OFFS:TIME|TIME)$', 'c', '-221'),
    (r'^SENS1:V2P$', 'c', '-241'),
    (r'^SENS2:V2P$', 'c', '-241'),   # A-type detector choice: neither sensor is one
    (r'^PST\d:CCDF:(CONT|COUN)$', 'q', '-241'),
    (r'^PST\d:CCDF:TRAC:STAT$', 'c', '-221'),
    (r'^PST1:CCDF:(GAUS|REF):STAT$', 'c', '-221'),   # needs the CCDF window expanded
    (r'^CAL\d:ZERO:NORM:AUTO$', 'c', '-241'),   # neither is a normal-zero sensor
    # Both sensors hold their own cal factors: no cal-factor table.
    (r'^SENS\d:CORR:(CFAC:INP:MAGN|LOSS:INP:MAGN)$', 'q', '-241'),
    (r'^SENS\d:CORR:CSET1:(SEL|STAT)$', 'c', '-241'),
    (r'^SENS\d:CORR:CSET2:SEL$', 'c', '-256'),   # no table selected: "" names none
    (r'^MEM:TABL:SEL$', 'c', '-224'),
    # Duty cycle on a W-series sensor: taken, with the accuracy warning.
    (r'^SENS1:CORR:DCYC:(INP:MAGN|STAT)$', 'c', '-310'),
    (r'^SENS2:CORR:DCYC:INP:MAGN$', 'c', '-221'),   # a peak channel has no duty cycle
    (r'^SENS\d:(BUFF:COUN|FREQ:CW:STEP|FREQ:STEP)$', 'c', '-221'),   # buffered mode only
    (r'^SENS2:SWE\d:AUTO:REF\d$', 'q', '-221'),   # automatic gating is off
    (r'^SENS2:AVER2:COUN$', 'c', '-221'),   # video averaging is off
    # Sensor service data a W-series or Pellin sensor does not hold.
    (r'^SERV:SENS\d:(CALF|PCAL)$', 'q', '(-221|-241)'),
    (r'^SERV:SENS1:CORR:STAT$', 'q', '-241'),
    (r'^SERV:SENS2:CORR:STAT$', 'c', '-221'),
    (r'^SERV:SENS1:CABL:OPT$', 'c', '-310'),   # the sensor event repeats channel A's warning
    (r'^PST1:CCDF:MARK\d:[XY]$', 'q', '-221'),   # needs a CCDF window
    (r'^DIAG:BIST:PRINT:PORT$', 'q', '-400'),
    (r'^SYST:PERS:(MAN|MOD)$', 'c', '-158'),
]

ERROR = re.compile(r'^([+-]\d+),"')


def sensors_known(raw):
    """Waits until both channels have found their sensors (a sensor's type query is refused
    until then)."""
    until(lambda: all(raw.query('SERV:SENS%d:TYPE?;:SYST:ERR?' % n).endswith(';+0,"No error"')
                      for n in (1, 2)), 30, 'both sensors found')


def short(keyword):
    """The short form of one keyword of the table (digits of the keyword kept)."""
    keyword = keyword.split(' or ')[0]
    keyword = re.sub(r'\[1\]$', '', keyword)
    keyword = re.sub(r'^(\w+)\((\d)\)$', r'\1\2', keyword)
    keyword = re.sub(r'<\d>$', '', keyword)
    return ''.join(c for c in keyword if not c.islower())


def headers(path):
    """The short headers of a path, one for each header suffix it lists ({any}: left out)."""
    if path.startswith('common '):
        return ['*' + path.split()[1]]
    out = ['']
    for element in path.split(':'):
        if element.startswith('[') and element.endswith(']'):
            element = element[1:-1]
        m = re.match(r'^(.*?)(?:\{([^}]*)\}!?)?$', element)
        keyword, suffixes = short(m.group(1)), m.group(2)
        forms = [keyword + n for n in suffixes.split(',')] if suffixes and suffixes != 'any' \
            else [keyword]
        out = [o + ':' + f for o in out for f in forms]
    return [o[1:] for o in out]


def settings():
    """(path, command positions) of the rows with a command and a query form."""
    with open(TABLE) as f:
        for line in f:
            if not line.strip() or line.startswith('#'):
                continue
            path, forms = [c.strip() for c in line.split('|')[:2]]
            cmd = re.search(r'cmd (\d+)', forms)
            if cmd and 'qry' in forms:
                yield path, int(cmd.group(1))


class SettingRoundTrip(unittest.TestCase):
    maxDiff = None
    def test_headers_of_the_table(self):
        self.assertEqual(['SENS1:FREQ:CW', 'SENS2:FREQ:CW'], headers('[SENSe{1,2}]:FREQuency:[CW or FIXed]'))
        self.assertEqual(['SERV:MET:BOAR2:SNUM'], headers('SERVice:METer:BOARd(2):SNUMber'))
        self.assertEqual(['SENS1:CORR:LOSS:INP:MAGN'], headers('[SENSe{1,2}]:CORRection:LOSS[1]:[INPut]:[MAGNitude]')[:1])
        self.assertEqual(['DIAG:BIST:ZDEF'], headers('DIAGnostic{any}:BIST:ZDEFault'))
        self.assertEqual(['*ESE'], headers('common ESE'))

    def test_every_setting_takes_its_own_answer(self):
        # Channel B's pulses below the Pellin sensor's overload, which would queue its error.
        meter = Meter(args=('--bench-set', 'input.b.power=-20'))
        try:
            raw = Raw(meter.raw, timeout=30)
            self.assertEqual('+1', raw.query('*RST;*OPC?'))
            sensors_known(raw)   # again after *RST, before the settings that need them are read
            failures, refused_seen, current = [], set(), [None]

            def expected(header, form):
                for i, (pattern, f, code) in enumerate(REFUSED):
                    if f == form and re.match(pattern, header):
                        return i, code
                return None, None

            def error():
                e = raw.query('SYST:ERR?')
                rest = errors_of(raw.query) if not e.startswith('+0,') else []
                return e, rest

            try:
                for path, positions in settings():
                    if positions == 0 or path in SKIPPED:
                        continue
                    for header in headers(path):
                        current[0] = header
                        raw.send(header + '?\nSYST:ERR?\n')
                        answer = raw.line()
                        if ERROR.match(answer) and not ERROR.match(answer).group(1) == '+0':
                            e = answer   # the query answered nothing
                        else:
                            e = raw.line()
                        self.assertTrue(all(0x20 <= ord(c) < 0x7F for c in answer), (header, answer))
                        i, code = expected(header, 'q')
                        if not e.startswith('+0,'):
                            errors_of(raw.query)
                            if code is None or not re.match(code + ',', e):
                                failures.append('%s? -> %s' % (header, e))
                            refused_seen.add(i)
                            continue
                        raw.send('%s %s\n' % (header, answer))
                        e, rest = error()
                        i, code = expected(header, 'c')
                        if code is not None and re.match(code + ',', e):
                            refused_seen.add(i)
                            continue
                        back = raw.query(header + '?')
                        if not e.startswith('+0,') or rest or back != answer:
                            failures.append('%s %s -> %s %s, reads back %r' % (header, answer, e, rest, back))
            except (EOFError, OSError) as e:   # the meter closed the connection or stopped
                self.fail('%r at %s; failures before it: %s' % (e, current[0], failures))
            self.assertEqual([], failures)
            # A refusal listed here that no longer happens is taken off the list.
            self.assertEqual([], [REFUSED[i] for i in range(len(REFUSED)) if i not in refused_seen])
            raw.close()
        finally:
            self.assertEqual(0, meter.stop())

    # A limit set before the sensors are found answers in the window's unit (dBm after *RST),
    # so the answer written back sets the same limit.
    def test_power_limits_take_their_answer(self):
        meter = Meter()
        try:
            raw = Raw(meter.raw, timeout=30)
            self.assertEqual('DBM', raw.query('UNIT1:POW?'))
            raw.send('CALC1:LIM:LOW -50\n')
            answer = raw.query('CALC1:LIM:LOW?')
            raw.send('CALC1:LIM:LOW %s\n' % answer)
            self.assertEqual('+0,"No error"', raw.query('SYST:ERR?'))
            self.assertEqual(-50.0, float(raw.query('CALC1:LIM:LOW?')))
            raw.close()
        finally:
            self.assertEqual(0, meter.stop())

    def test_refused_gate_times_keep_their_setting(self):
        # Channel A's W-series sensor has no peak path: a gate time is refused and stays as it was.
        meter = Meter()
        try:
            raw = Raw(meter.raw, timeout=30)
            sensors_known(raw)
            for header, value in (('SENS1:SWE1:TIME', None), ('SENS1:SWE1:TIME', '2E-4'),
                                  ('SENS1:SWE3:OFFS:TIME', None), ('SENS1:SWE3:OFFS:TIME', '1E-5')):
                before = raw.query(header + '?')
                raw.send('%s %s\n' % (header, value or before))
                self.assertRegex(raw.query('SYST:ERR?'), r'^-221,', header)
                self.assertEqual(before, raw.query(header + '?'), (header, value))
            self.assertEqual('+0,"No error"', raw.query('SYST:ERR?'))
            raw.close()
        finally:
            self.assertEqual(0, meter.stop())

    def test_frequency_sets_both_channels_without_error(self):
        meter = Meter()
        try:
            raw = Raw(meter.raw, timeout=30)
            sensors_known(raw)   # each sensor's own corrections follow the frequency
            for command, query, value in (('SENS1:FREQ 1GHZ', 'SENS1:FREQ?', 1e9),
                                          ('SENS2:FREQ 2GHZ', 'SENS2:FREQ?', 2e9),
                                          ('FREQ 3GHZ', 'SENS1:FREQ?', 3e9),
                                          ('SENS1:FREQ 1E9', 'SENS1:FREQ?', 1e9)):
                raw.send(command + '\n')
                self.assertEqual('+0,"No error"', raw.query('SYST:ERR?'), command)
                self.assertEqual(value, float(raw.query(query)), command)
            self.assertEqual(2e9, float(raw.query('SENS2:FREQ?')))
            raw.close()
        finally:
            self.assertEqual(0, meter.stop())

    def test_erased_option_memory_answers_no_options(self):
        meter = Meter()   # a fresh data directory: the option field is erased
        try:
            raw = Raw(meter.raw, timeout=30)
            for query, answer in ((b'*OPT?', b''), (b'SERV:OPT?', b'""'), (b'SERV:SNUM?', None)):
                raw.send(query + b'\n')
                while b'\n' not in raw.buf:   # the bytes as sent: an erased byte is no text
                    raw.buf += raw.s.recv(4096)
                got, raw.buf = raw.buf.split(b'\n', 1)
                self.assertTrue(all(0x20 <= c < 0x7F for c in got), (query, got))
                if answer is not None:
                    self.assertEqual(answer, got, query)
            self.assertEqual('+0,"No error"', raw.query('SYST:ERR?'))
            raw.close()
        finally:
            self.assertEqual(0, meter.stop())


if __name__ == '__main__':
    main()
