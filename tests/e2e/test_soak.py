#!/usr/bin/python3
"""Every remote face of the running meter at once, for a bounded time: a raw-socket client
(pyvisa-py SOCKET), a telnet peer, two VXI-11 links at once (pyvisa-py INSTR on "inst0" and on
"qxib7,13"), the bench's USB host and GPIB controller, a web client (the LCD picture, the data
page and its readings) and front-panel key presses through the bench control.

usage: test_soak.py PATH_TO_TESSALINE

TESS_SOAK_SECONDS sets the soak's length (default 60; e.g. 600 for a long run, best on a release
build); TESS_SOAK_REPORT=1 prints the rounds, the replies checked per client and the samples.
Each SCPI client owns one enable register of the status system and writes a new value into it
every round, asking for it back in the same message: an answer that belongs to another client, to
an earlier round or to none shows as a wrong value, a lost one as a timeout. Between rounds the
clients read the channels: raw, telnet, USB and GPIB fetch channel A (a CW signal of known power)
in the same message as their register, the "inst0" link reads channel B's trace block and the
"qxib7,13" link sets channel B's offset gain and frequency and reads them back. Those reads
start once a VXI-11 link of its own has seen channel A read and captured channel B's trace, while
the rounds already run, so the preparation costs the soak no time of its own.

After a warm-up (a quarter of the length, at least 10 s, and at least 5 s after the channel
reads started) the meter's resident memory, threads and descriptors are sampled, and again at the
end with the same clients connected: memory may grow by less than 16 MB (the sanitizers'
allocator keeps a small quarantine and its pools grow in steps; a leak of a kilobyte a
round exceeds it within the minute), descriptors and threads may not end above the warm-up's
(a connection being let go is waited for up to 20 s). VXI-11 registers with the port mapper
(tools/rpcbind.sh starts one when none answers); a long run on the release tree:
TESS_SOAK_SECONDS=600 TESS_SOAK_REPORT=1 tools/own_portmapper.sh /usr/bin/python3
tests/e2e/test_soak.py build/release/src/main/tessaline
"""
import http.client
import math
import os
import re
import struct
import sys
import threading
import time
import unittest

import meter
from meter import IDN, TelnetPeer, bench, errors_of, main, until
from test_lan_longrun import rss_kb
from test_vxi11 import GPIB13, INST0, port_mapper

SECONDS = float(os.environ.get('TESS_SOAK_SECONDS', '60'))
# Keys that move through the menus without changing a setting; `local` gives the panel back its
# keys, which every SCPI command locks again.
KEYS = ('local', 'system', 'down', 'up', 'next', 'channel', 'right', 'left', 'trigger', 'local',
        'system')
# Channel A's CW input on the default bench, in dBm, and how far a reading may stray from it (its
# noise and the sensor's calibration keep it within a few hundredths).
POWER_A = -10.0
POWER_SLACK = 0.5
READING = re.compile(r'^[-+][0-9]\.[0-9]{8}E[-+][0-9]{3}$')
# The VXI-11 links share the instrument's one message exchange: a link's message waits while
# another link's query runs. The longest of the soak's are the channels' set-up queries (a mode
# change's *OPC? waits for the sensor's set-up), which a loaded two-core machine under the
# sanitizers stretches well past the other clients' 20 s; a lost answer still shows as a timeout.
EXCHANGE_MS = 90000
# How long the preparation waits for a trace block that may not come (a trigger whose
# measurement was aborted leaves no trace of its own, and the query answers nothing). A VXI-11
# link waits the larger of its I/O and lock time-outs, and pyvisa-py sends a lock time-out of
# 10 s but gives its call up 1 s after the I/O time-out: with a shorter wait the meter's late
# answer is taken by the link's next call ("wrong xid").
TRACE_WAIT_MS = 10000


class Meter(meter.Meter):
    """The meter with a bench control and a small allocator quarantine in sanitizer builds, so
    that freed memory is reused as in a plain build and growth shows only what is really kept."""

    def __init__(self):
        asan = os.environ.get('ASAN_OPTIONS', '')
        super().__init__(bench=True,
                         env={'ASAN_OPTIONS': (asan + ':' if asan else '') + 'quarantine_size_mb=4'})


def pyvisa_open(resource, timeout_ms):
    """A pyvisa-py resource. pyvisa keeps one resource manager per library, shared by every
    thread, so it is closed by the test only: a client closes its own resource."""
    import pyvisa
    return pyvisa.ResourceManager('@py').open_resource(
        resource, read_termination='\n', write_termination='\n', timeout=timeout_ms)


class Wrong(Exception):
    """A reply that is not the one its client asked for."""


def reading_near(text, what):
    """Channel A's reading in `text`, which must be a number of the meter's form near its input."""
    if not READING.match(text) or abs(float(text) - POWER_A) > POWER_SLACK:
        raise Wrong(f'{what} answered {text!r}, not a reading near {POWER_A} dBm')


class ScpiClient:
    """A client of one SCPI face. A round writes a new value into the client's own register and
    asks for it back; every `fetch_every` rounds the same message fetches channel A too, and every
    `extra_every` rounds `extra` checks what else the client reads. Each returns the number of
    replies it checked. A fetch waits for the channel's next reading (some 50 ms) and a change of
    channel B's gain restarts its measurement (its *OPC? about a second), so both come seldom
    enough that the register rounds keep most of the time."""
    fetch_every = 0
    extra_every = 0
    pause = 0.0
    channels = None   # set once channel A reads and channel B holds its trace

    def round(self, k):
        if self.pause:
            time.sleep(self.pause)
        value = (k * 37) % self.modulus
        text = f'{self.register} {value};{self.register}?'
        ready = self.channels is not None and self.channels.is_set()
        fetch = ready and self.fetch_every and k % self.fetch_every == 0
        if fetch:
            text += ';:FETC1?'
        got = self.ask(text)
        parts = got.split(';')
        if parts[0] != f'+{value}' or len(parts) != (2 if fetch else 1):
            raise Wrong(f'{text!r} answered {got!r}')
        if fetch:
            reading_near(parts[1], repr(text))
        checked = 1
        if k % 16 == 0:
            got = self.ask('*IDN?')
            if not IDN.match(got):
                raise Wrong(f'*IDN? answered {got!r}')
            checked += 1
        if ready and self.extra_every and k % self.extra_every == 0:
            checked += self.extra(k)
        return checked

    def extra(self, k):
        return 0


class RawClient(ScpiClient):
    """pyvisa-py over the raw socket; the service takes one client at a time, so a new
    connection is asked again while the meter still sees the previous one leave."""
    name = 'raw'
    register = '*ESE'
    modulus = 256
    reopen_every = 400
    fetch_every = 32

    def __init__(self, meter):
        self.resource = f'TCPIP::127.0.0.1::{meter.raw}::SOCKET'
        self.inst = None
        self.open()

    def open(self):
        import pyvisa
        deadline = time.time() + 10
        while True:
            self.inst = pyvisa_open(self.resource, 2000)
            try:
                if IDN.match(self.inst.query('*IDN?')):
                    self.inst.timeout = 20000
                    return
                raise AssertionError('raw: no identity on a new connection')
            except (pyvisa.errors.VisaIOError, ConnectionError, OSError):
                self.close()
                if time.time() > deadline:
                    raise

    def ask(self, text):
        return self.inst.query(text)

    def close(self):
        try:
            if self.inst is not None:
                self.inst.close()
        except Exception:  # noqa: BLE001  (a connection the meter had already dropped)
            pass
        self.inst = None


class TelnetClient(ScpiClient):
    name = 'telnet'
    register = ':STAT:OPER:ENAB'
    modulus = 32768
    reopen_every = 400
    fetch_every = 32

    def __init__(self, meter):
        self.port = meter.telnet
        self.peer = None
        self.open()

    def open(self):
        deadline = time.time() + 10
        while True:
            self.peer = TelnetPeer(self.port)
            try:
                self.peer.read_until(b'SCPI> ', timeout=20)
                return
            except (EOFError, ConnectionError):
                self.close()
                if time.time() > deadline:
                    raise

    def ask(self, text):
        self.peer.send(text + '\r\n')
        lines = self.peer.read_until(b'SCPI> ', timeout=20).decode(errors='replace').split('\r\n')
        # The echo, the answer, the prompt.
        if len(lines) != 3 or lines[0] != text or lines[2] != 'SCPI> ':
            return repr(lines)
        return lines[1]

    def close(self):
        if self.peer is not None:
            self.peer.close()
        self.peer = None


def trace_words(block):
    """The words of channel B's trace block at medium resolution (1000 points, in watts), checked:
    finite powers of the pulsed envelope, the pulse tops above the gaps."""
    if block[:6] != b'#44000' or len(block) != 6 + 4000 + 1 or block[-1:] != b'\n':
        raise Wrong(f'TRAC2:DATA? MRES answered {len(block)} bytes: {block[:16]!r}...{block[-4:]!r}')
    words = struct.unpack('>1000f', block[6:-1])
    if not all(math.isfinite(w) and -1.0 < w < 1.0 for w in words) or max(words) <= 1e-4:
        raise Wrong(f'TRAC2:DATA? MRES: words out of range, {min(words)} to {max(words)}')
    return words


class Vxi11Client(ScpiClient):
    """A VXI-11 link to "inst0" that reads channel B's trace between its rounds."""
    name = 'vxi-11'
    register = ':STAT:QUES:ENAB'
    modulus = 32768
    reopen_every = 300
    extra_every = 16
    resource = INST0

    def __init__(self, meter):
        self.inst = None
        self.open()

    def open(self):
        self.inst = pyvisa_open(self.resource, EXCHANGE_MS)

    def ask(self, text):
        return self.inst.query(text)

    def extra(self, k):
        self.inst.write('TRAC2:DATA? MRES')
        try:
            trace_words(self.inst.read_raw())
        except Wrong as e:
            state = [self.ask(q) for q in ('TRAC2:STAT?', 'INIT2:CONT?', 'TRIG2:SOUR?', 'SENS2:DET:FUNC?')]
            raise Wrong(f'{e}; {state}, errors {errors_of(self.ask)}') from None
        return 1

    close = RawClient.close


class Vxi11GpibClient(Vxi11Client):
    """A second VXI-11 link at once, to the emulated GPIB device "qxib7,13": between its rounds
    it sets channel B's offset gain and frequency and reads both back, and polls the status
    byte."""
    name = 'vxi-11 qxib'
    register = ':STAT:OPER:CAL:ENAB'
    reopen_every = 250
    extra_every = 64
    resource = GPIB13

    def extra(self, k):
        gain = 0.5 + (k * 7 % 150) / 100.0
        frequency = 1e6 * (1 + k * 13 % 2000)
        got = self.ask(f'SENS2:CORR:GAIN2 {gain:.2f};*OPC?')
        if got != '+1':
            raise Wrong(f'SENS2:CORR:GAIN2 {gain:.2f};*OPC? answered {got!r}')
        self.inst.write(f'SENS2:FREQ {frequency:.0f}')
        text = 'SENS2:FREQ?;CORR:GAIN2?'
        got = self.ask(text).split(';')
        if len(got) != 2 or not all(READING.match(g) for g in got) or \
                float(got[0]) != frequency or abs(float(got[1]) - gain) > 1e-9:
            raise Wrong(f'{text!r} answered {got!r}, not {frequency:.0f} and {gain:.2f}')
        stb = self.inst.read_stb()
        if not 0 <= stb < 256:
            raise Wrong(f'the serial poll answered {stb}')
        return 3


class BenchClient(ScpiClient):
    """A simulated host of the bench (USB or GPIB) on a bench-control connection of its own."""
    reopen_every = 0
    fetch_every = 32

    def __init__(self, meter):
        self.bench = bench.Bench(meter.bench_port, timeout=20)

    def ask(self, text):
        self.bench.command(f'{self.face} write {text}')
        return self.bench.command(f'{self.face} read')

    def close(self):
        self.bench.close()


class UsbClient(BenchClient):
    """The bench's simulated USBTMC host."""
    name = 'usb'
    face = 'usb'
    register = ':STAT:DEV:ENAB'
    modulus = 32768


class GpibClient(BenchClient):
    """The bench's GPIB controller; addressing the meter puts it in remote, so it goes to local
    again when it leaves."""
    name = 'gpib'
    face = 'gpib'
    register = ':STAT:QUES:POW:ENAB'
    modulus = 32768
    pause = 0.02   # beside USB's rounds, enough to keep the bus busy at a small cost

    def close(self):
        try:
            self.bench.command('gpib local')
        finally:
            super().close()


class WebClient:
    """HTTP/1.0, a request per connection, in turn: the LCD picture, the data page and channel
    A's readings as text (window 0), a pause between them."""
    name = 'web'
    reopen_every = 0
    pause = 0.2
    channels = None

    def __init__(self, meter):
        self.port = meter.http

    def get(self, path):
        c = http.client.HTTPConnection('127.0.0.1', self.port, timeout=20)
        try:
            c.request('GET', path)
            r = c.getresponse()
            return r.status, r.getheader('Content-type'), r.read()
        finally:
            c.close()

    def round(self, k):
        time.sleep(self.pause)
        which = k % 3
        if which == 2 and not (self.channels is not None and self.channels.is_set()):
            which = 0   # no readings yet
        if which == 0:
            status, kind, data = self.get('/display.bmp')
            if (status, kind, len(data), data[:2]) != (200, 'image/bmp', 77878, b'BM') or \
                    struct.unpack_from('<iiHH', data, 18) != (320, 240, 1, 8):
                raise Wrong(f'/display.bmp answered {status} {kind} {len(data)} bytes {data[:30]!r}')
        elif which == 1:
            status, kind, data = self.get('/get_data.html')
            if status != 200 or kind != 'text/html' or b'<title>Get Data</title>' not in data:
                raise Wrong(f'/get_data.html answered {status} {kind} {data[:200]!r}')
        else:
            status, kind, data = self.get('/get_data?textOnly=1&window=0&count=2')
            lines = data.decode(errors='replace').split('\n')
            if status != 200 or kind != 'text/plain' or len(lines) != 3 or lines[2] or not all(
                    re.match(r'^ *-?[0-9]+\.[0-9]{2}dBm$', l) and
                    abs(float(l.strip()[:-3]) - POWER_A) <= POWER_SLACK for l in lines[:2]):
                raise Wrong(f'/get_data answered {status} {kind} {data[:200]!r}')
        return 1

    def close(self):
        pass


CLIENTS = (RawClient, TelnetClient, Vxi11Client, Vxi11GpibClient, UsbClient, GpibClient,
           WebClient)


class Soak(unittest.TestCase):
    def setUp(self):
        import pyvisa
        port_mapper()
        self.meter = Meter()
        self.addCleanup(lambda: self.assertEqual(0, self.meter.stop()))
        self.addCleanup(pyvisa.ResourceManager('@py').close)
        with bench.Bench(self.meter.bench_port) as b:
            until(lambda: self._usb_ready(b), 60, 'the USB host enumerates the meter')

    def prepare_channels(self):
        """Once the sensors are set up (while the soak runs), on a VXI-11 link of its own: until
        channel A reads its input, then channel B's trace captured on one trigger. The first
        reading is awaited on the web page, not by a fetch, which would hold the VXI-11 links'
        exchange for as long as the first measurement takes."""
        for line in ('Channel A: sensor mode', 'Channel B: sensor mode 1 requested'):
            self.meter.wait_for(line, timeout=180)
        web = WebClient(self.meter)

        def web_reading():
            status, _, data = web.get('/get_data?textOnly=1&window=0&count=1')
            text = data.decode(errors='replace').strip()
            return status == 200 and re.match(r'^-?[0-9]+\.[0-9]{2}dBm$', text) and \
                abs(float(text[:-3]) - POWER_A) <= POWER_SLACK
        until(web_reading, 180, 'channel A shows a reading of its input', interval=0.5, ignore=(OSError, ValueError))
        inst = pyvisa_open(INST0, EXCHANGE_MS)
        try:
            import pyvisa
            until(lambda: reading_near(inst.query('FETC1?'), 'FETC1?') or True, 60,
                  'channel A reads its input', ignore=(Wrong, pyvisa.errors.VisaIOError))
            inst.query('*CLS;*OPC?')   # what the tries before the first reading left
            for c in ('SENS2:DET:FUNC NORM', 'INIT2:CONT OFF', 'TRIG2:SOUR INT2', 'TRAC2:STAT ON', 'TRAC2:UNIT W'):
                self.assertEqual('+1', inst.query(c + ';*OPC?'), c)
                self.assertEqual([], errors_of(inst.query), c)
            inst.write('INIT2')   # one trigger on the pulses

            def measured():
                # Channel B's bit of the OPERation:TRIGger condition is set from its INIT2 until
                # the triggered measurement is over; a trace asked for before is refused.
                return int(inst.query('STAT:OPER:TRIG:COND?')) & 4 == 0

            def captured():
                try:
                    until(measured, 15, "channel B's triggered measurement ends", interval=0.2)
                except AssertionError as e:
                    # A triggered measurement that no trigger ends in time (the other clients move
                    # channel B's offset and frequency all the while) is taken back and armed again.
                    inst.write('ABOR2')
                    inst.query('*CLS;*OPC?')
                    inst.write('INIT2')
                    raise Wrong(str(e)) from None
                # A refused query (a measurement aborted leaves its trace stale, -230) answers
                # nothing: its read waits TRACE_WAIT_MS, not the exchange's 90 s, which every
                # other VXI-11 link would wait too; then one more trigger.
                inst.write('TRAC2:DATA? MRES')
                inst.timeout = TRACE_WAIT_MS
                try:
                    return trace_words(inst.read_raw())
                except pyvisa.errors.VisaIOError as e:
                    inst.timeout = EXCHANGE_MS
                    errors = errors_of(inst.query)
                    inst.write('INIT2')
                    raise Wrong(f'TRAC2:DATA? MRES: {e}, errors {errors}') from None
                except Wrong as e:
                    state = [inst.query(q) for q in ('TRAC2:STAT?', 'INIT2:CONT?', 'TRIG2:SOUR?',
                                                     'SENS2:DET:FUNC?')]
                    errors = errors_of(inst.query)
                    inst.write('INIT2')
                    raise Wrong(f'{e}; {state}, errors {errors}') from None
                finally:
                    inst.timeout = EXCHANGE_MS
            until(captured, 60, 'channel B captures its trace', interval=0.5, ignore=(Wrong,))
            inst.query('*CLS;*OPC?')   # an INIT2 again while one waits is refused
        finally:
            inst.close()

    @staticmethod
    def _usb_ready(b):
        try:
            return b.command('usb stb')
        except bench.BenchError as e:
            if 'not enumerated' not in str(e):
                raise
            return None

    def test_every_face_at_once_answers_each_its_own_and_nothing_grows(self):
        lock = threading.Lock()
        failures = []
        rounds = {c.name: 0 for c in CLIENTS}
        rounds['keys'] = 0
        checked = dict(rounds)   # the replies checked, per client
        started = time.time()
        stop_at = started + SECONDS
        # The warm-up ends a while after the channels are ready, so that it includes the clients'
        # reads of them.
        warm_at = [started + max(10.0, SECONDS / 4)]
        ready = threading.Event()
        # Every client is connected and idle while a sample is taken: at the warm-up and at the
        # end.
        warm = threading.Barrier(len(CLIENTS) + 2)
        resume = threading.Event()
        done = threading.Barrier(len(CLIENTS) + 2)
        release = threading.Event()

        def pause_once(state):
            if not state and ready.is_set() and time.time() >= warm_at[0]:
                try:
                    warm.wait(timeout=SECONDS + 120)
                    resume.wait(timeout=60)
                except threading.BrokenBarrierError:
                    pass
                return True
            return state

        def fail(text):
            with lock:
                failures.append(text)
            warm.abort()   # nobody waits for the warm-up of a failed client

        def client_loop(kind):
            client = None
            k = 0
            try:
                client = kind(self.meter)
                client.channels = ready
                paused = False
                while time.time() < stop_at and not failures:
                    paused = pause_once(paused)
                    k += 1
                    try:
                        n = client.round(k)
                    except Wrong as e:
                        fail(f'{kind.name} round {k}: {e}')
                        return
                    with lock:
                        rounds[kind.name] += 1
                        checked[kind.name] += n
                    if kind.reopen_every and k % kind.reopen_every == 0:
                        client.close()
                        client.open()
            except Exception as e:  # noqa: BLE001  (reported by the main thread)
                fail(f'{kind.name} round {k}: {e!r}')
            finally:
                try:
                    done.wait(timeout=SECONDS + 120)
                    release.wait(timeout=60)
                except threading.BrokenBarrierError:
                    pass
                if client is not None:
                    client.close()

        def keys_loop():
            b = None
            try:
                b = bench.Bench(self.meter.bench_port, timeout=20)
                i = 0
                paused = False
                while time.time() < stop_at and not failures:
                    paused = pause_once(paused)
                    name = KEYS[i % len(KEYS)]
                    got = b.answer('key ' + name)
                    if got != 'ok':
                        fail(f'keys: key {name} answered {got!r}')
                        return
                    i += 1
                    with lock:
                        rounds['keys'] += 1
                        checked['keys'] += 1
                    time.sleep(0.05)
            except Exception as e:  # noqa: BLE001
                fail(f'keys: {e!r}')
            finally:
                try:
                    done.wait(timeout=SECONDS + 120)
                    release.wait(timeout=60)
                except threading.BrokenBarrierError:
                    pass
                if b is not None:
                    b.close()

        workers = [threading.Thread(target=client_loop, args=(c,), daemon=True) for c in CLIENTS]
        workers.append(threading.Thread(target=keys_loop, daemon=True))

        def prepare():
            try:
                self.prepare_channels()
                warm_at[0] = max(warm_at[0], time.time() + 5)
                ready.set()
            except Exception as e:  # noqa: BLE001
                fail(f'channels: {e!r}')

        workers.append(threading.Thread(target=prepare, daemon=True))
        for w in workers:
            w.start()
        try:
            samples = []   # (seconds, kB) for the report
            while (not ready.is_set() or time.time() < warm_at[0]) and not failures and \
                    time.time() < stop_at:
                samples.append((round(time.time() - started), rss_kb(self.meter.proc.pid)))
                time.sleep(min(5.0, max(0.1, warm_at[0] - time.time())))
            try:
                warm.wait(timeout=120)
            except threading.BrokenBarrierError:
                self.fail(f'a client failed or hung before the warm-up: {failures[:5]}; meter log:\n'
                          f'{self.log_tail()}')
            warm_rounds = dict(rounds)
            warm_rss = rss_kb(self.meter.proc.pid)
            warm_fds, warm_tasks = self.meter.counts()
            resume.set()
            while time.time() < stop_at - 5 and not failures:
                time.sleep(5)
                samples.append((round(time.time() - started), rss_kb(self.meter.proc.pid)))
            try:
                done.wait(timeout=SECONDS + 120)
            except threading.BrokenBarrierError:
                self.fail(f'a client hung: {failures[:5]}; meter log:\n{self.log_tail()}')
            end_rss = rss_kb(self.meter.proc.pid)
            # A descriptor or task that lives for a moment (a connection being let go) shows in
            # one sample only; a leak stays for the whole wait.
            deadline = time.time() + 20
            while True:
                fds, tasks = self.meter.counts()
                if (fds <= warm_fds and tasks <= warm_tasks) or time.time() > deadline:
                    break
                time.sleep(0.2)
        finally:
            resume.set()
            release.set()
            done.abort()   # after a failure nobody waits for the end of the others
            for w in workers:
                w.join(timeout=60)
        report = (f'rounds {rounds} ({warm_rounds} at the warm-up); replies checked {checked}; RSS {warm_rss} kB after '
                  f'warm-up, {end_rss} kB at the end; descriptors {warm_fds} -> {fds}, threads '
                  f'{warm_tasks} -> {tasks}; RSS (s, kB) {samples}')
        if os.environ.get('TESS_SOAK_REPORT'):
            print('\nsoak: ' + report, file=sys.stderr)
        self.assertEqual([], failures[:5], report)
        for name, n in rounds.items():
            self.assertGreater(n - warm_rounds[name], 20, f'{name} hardly ran after the warm-up: {report}')
        self.assertLessEqual(fds, warm_fds, report)
        self.assertLessEqual(tasks, warm_tasks, report)
        self.assertLess(end_rss - warm_rss, 16 * 1024, report)
        self.assertNotIn('semTake timed out', self.meter.output())
        self.assertNotIn('Assertion failed', self.meter.output())
        self.front_panel_still_takes_keys()

    def log_tail(self, lines=80):
        """The meter log's last LINES lines but the keyboard's refusals of the keys the soak
        presses in remote."""
        kept = [line for line in self.meter.output().splitlines()
                if line.strip() and 'KEYBOARD DISABLED' not in line]
        return '\n'.join(kept[-lines:])

    def front_panel_still_takes_keys(self):
        """After the soak the panel's last key is the one pressed now, and the keys leave no
        error (what the soak's clients left is cleared first: an *OPC? of channel B's gain round
        that finds a measurement waiting for its INT2 trigger reports -214, as it should)."""
        client = RawClient(self.meter)
        try:
            client.ask('*CLS;*ESR?')
            with bench.Bench(self.meter.bench_port) as b:
                for name, code in (('next', 0x42), ('format', 0x43)):
                    b.key(name)
                    until(lambda: True if client.ask('DIAG:FPAN:KEYP?') == f'+{code}' else None,
                          30, f'the last key is {name}')
            self.assertEqual('+0,"No error"', client.ask('SYST:ERR?'))
        finally:
            client.close()


if __name__ == '__main__':
    main()
