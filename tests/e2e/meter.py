"""What every end-to-end script needs of the running meter: the executable on free loopback ports
with a fresh data directory, its log read on in the background, the services of its ready line,
SCPI over the raw socket with pyvisa-py, bounded waits, and a stop that leaves no process behind,
whichever way the script ends.

A script ends with `meter.main()`, which takes the executable from its first argument.
"""
import atexit
import ctypes
import os
import random
import re
import resource
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

EXE = None
IDN = re.compile(r'^Quantrel Technologies,Q7732A,[^,]+,A2\.06\.01$')
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOOLS = os.path.join(ROOT, 'tools')
sys.path.insert(0, TOOLS)
import bench  # noqa: E402  (the bench control's client, tools/bench.py)
import lcd_text  # noqa: E402  (texts off an LCD picture)


def executable():
    """The executable under test: set by main(), or by a script that still sets it on the module
    it takes its meter from."""
    if EXE:
        return EXE
    for name in ('test_scpi_lan', 'test_startup', 'test_http'):
        exe = getattr(sys.modules.get(name), 'EXE', None)
        if exe:
            return exe
    raise RuntimeError('no executable: run the script with the path of tessaline')


def main(*extra, verbosity=1):
    """Runs the script's tests on the executable named by its first argument; `extra` names
    further module globals taken, in order, from the arguments after it."""
    global EXE
    EXE = sys.argv.pop(1)
    module = sys.modules['__main__']
    for name in extra:
        setattr(module, name, sys.argv.pop(1))
    unittest.main(module=module, verbosity=verbosity)


def _ephemeral_low():
    try:
        with open('/proc/sys/net/ipv4/ip_local_port_range') as f:
            return int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        return 32768


_given = set()


def free_port():
    """A loopback port that is free now and not given before by this script, taken below the
    kernel's ephemeral range so that no connection or port-0 listener (the meter's own VXI-11
    listeners among them) can take it between this call and the meter's bind."""
    top = max(_ephemeral_low() - 1, 2048)
    for _ in range(200):
        port = random.randint(1024, top)
        if port in _given:
            continue
        with socket.socket() as s:
            try:
                s.bind(('127.0.0.1', port))
            except OSError:
                continue
        _given.add(port)
        return port
    raise RuntimeError('no free port below the ephemeral range')


def until(attempt, timeout, what, interval=0.1, ignore=()):
    """attempt() until it gives a result other than None or False, for up to `timeout` seconds;
    the exceptions in `ignore` count as no result (the last one is raised at the end)."""
    deadline = time.time() + timeout
    while True:
        try:
            got = attempt()
            if got is not None and got is not False:
                return got
        except ignore:
            if time.time() > deadline:
                raise
        if time.time() > deadline:
            raise AssertionError('%s (after %g s)' % (what, timeout))
        time.sleep(interval)


def port_mapper():
    """Starts the host's port mapper where none answers (the VXI-11 server registers with it)."""
    r = subprocess.run([os.path.join(TOOLS, 'rpcbind.sh')], capture_output=True, text=True)
    if r.returncode != 0:
        raise RuntimeError('no port mapper: ' + r.stderr)


def errors_of(query, limit=100):
    """Empties the error queue through query(text) and returns what it held (fails on a queue
    that never empties)."""
    out = []
    for _ in range(limit):
        e = query('SYST:ERR?')
        if e.startswith('+0,'):
            return out
        out.append(e)
    raise AssertionError('the error queue does not empty: %r' % out[-5:])


def codes_of(query):
    """The codes of the errors the queue held, emptied through query(text)."""
    return [e.split(',', 1)[0].lstrip('+') for e in errors_of(query)]


def console_line(port, line, timeout=10):
    """Types one line on the debug console at `port`; what came back until the next prompt."""
    with socket.create_connection(('127.0.0.1', port), timeout=timeout) as s:
        got = b''
        while not got.endswith(b'-> '):
            chunk = s.recv(4096)
            if not chunk:
                raise EOFError(got)
            got += chunk
        s.sendall(line.encode() + b'\n')
        got = b''
        while not got.endswith(b'-> '):
            chunk = s.recv(4096)
            if not chunk:
                break
            got += chunk
        return got.decode(errors='replace')


# Meters not stopped yet: whatever ends the script (a failed set-up, an error, the end of
# unittest.main) stops them at exit, and each dies with the script's process should that be killed.
_running = set()
_libc = ctypes.CDLL(None, use_errno=True)
PR_SET_PDEATHSIG = 1


def _die_with_parent():
    _libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


@atexit.register
def _stop_all():
    for m in list(_running):
        try:
            m.stop(timeout=5)
        except Exception:   # noqa: BLE001  (at exit: stop the others whatever this one did)
            pass
    # What the script's meters and clients cost, for the test log.
    used = resource.getrusage(resource.RUSAGE_CHILDREN)
    sys.stderr.write('meter.py: processes of the script used %.1f s of CPU\n' % (used.ru_utime + used.ru_stime))


def _on_sigterm(signum, frame):
    raise SystemExit(128 + signum)   # the at-exit stop runs


if threading.current_thread() is threading.main_thread() and \
        signal.getsignal(signal.SIGTERM) is signal.SIG_DFL:
    signal.signal(signal.SIGTERM, _on_sigterm)


class Meter:
    """The executable on its own ports and data directory, its output collected in `log` (bytes,
    under `lock`) as it runs so that the pipe never fills.

    args: further command-line options; prepare(data_dir): fills the data directory before the
    start; env: variables added to the environment; console / bench: a debug console / bench
    control on a free port (`console`, `bench_port`); boot_flags: a bench file with these host boot
    flags; http_port: the web server's port (0: any, read from the ready line); user: run as this
    user; prefix: the command that runs the executable (a network namespace's, say); ready: wait
    for the ready line (up to ready_timeout seconds); physical: the bench's physical world (each
    sensor family's noise, drift and video bandwidth) instead of the ideal one that keeps readings
    exact."""

    def __init__(self, args=(), prepare=None, env=None, console=False, bench=False,
                 boot_flags=None, http_port=0, user=None, prefix=(), ready=True, ready_timeout=60,
                 physical=False):
        self.dir = tempfile.mkdtemp(prefix='tess-e2e-')
        if not physical:
            args = ('--bench-set', 'world=ideal') + tuple(args)
        try:
            self._start(args, prepare, env, console, bench, boot_flags, http_port, user, prefix)
        except BaseException:
            shutil.rmtree(self.dir, ignore_errors=True)   # nothing runs yet: the directory goes
            raise
        self.reader = threading.Thread(target=self._drain, daemon=True)
        self.reader.start()
        if ready:
            try:
                self.wait_for('ready:', timeout=ready_timeout)
            except AssertionError:
                self.stop(timeout=5)
                raise RuntimeError('no ready line: ' + self.output()) from None
            self.services = self.ready_services()
            if not self.http:
                self.http = self.services.get('web server', 0)

    def _start(self, args, prepare, env, console, bench, boot_flags, http_port, user, prefix):
        self.data = os.path.join(self.dir, 'data')
        if prepare is not None or boot_flags is not None:
            os.makedirs(self.data)
        if prepare is not None:
            prepare(self.data)
        self.raw = free_port()
        self.telnet = free_port()
        self.console = free_port() if console else None
        self.bench_port = free_port() if bench else None
        self.http = http_port
        self.services = {}
        cmd = [executable(), '--data-dir', self.data, '--socket-port', str(self.raw),
               '--telnet-port', str(self.telnet), '--log-port', '0', '--http-port', str(http_port)]
        if boot_flags is not None:
            bench_file = os.path.join(self.dir, 'bench.txt')
            with open(bench_file, 'w') as f:
                f.write('# chosen by the test\nhost.bootflags = 0x%x\n' % boot_flags)
            cmd += ['--bench', bench_file]
        if console:
            cmd += ['--console-port', str(self.console)]
        if bench:
            cmd += ['--bench-port', str(self.bench_port)]
        cmd += [str(a) for a in args]
        if user:
            import pwd
            os.chmod(self.dir, 0o777)
            entry = pwd.getpwnam(user)
            cmd = ['/usr/bin/setpriv', '--reuid=%d' % entry.pw_uid, '--regid=%d' % entry.pw_gid,
                   '--clear-groups'] + cmd
        cmd = [str(a) for a in prefix] + cmd
        self.log = b''
        self.lock = threading.Lock()
        self.code = None
        self.proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     env=dict(os.environ, **env) if env else None,
                                     preexec_fn=_die_with_parent)
        _running.add(self)

    @property
    def log(self):
        return bytes(self._log)

    @log.setter
    def log(self, value):   # a restarted process's output starts a new log
        self._log = bytearray(value)

    def _drain(self):
        for line in self.proc.stdout:
            with self.lock:
                self._log += line   # in place: a long log is not copied at each line

    def output(self):
        with self.lock:
            return self._log.decode(errors='replace')

    def ready_services(self, which=-1):
        """{service: port} of a ready line (the last one by default): 'SCPI raw socket',
        'telnet', 'web server', 'FTP', 'log sink', 'bench control', ..."""
        lines = [l for l in self.output().splitlines() if 'ready: ' in l]
        if not lines:
            return {}
        services = {}
        for part in lines[which].split('ready: ', 1)[1].split(', '):
            m = re.match(r'^(.*?) on [0-9.]+:(\d+)$', part.strip())
            if m:
                services[m.group(1)] = int(m.group(2))
        return services

    def seen(self, text, count=1, timeout=10, after=0):
        """Whether the output (from offset `after`) holds `text` `count` times within `timeout`
        seconds."""
        deadline = time.time() + timeout
        while True:
            if self.output()[after:].count(text) >= count:
                return True
            if time.time() > deadline:
                return False
            time.sleep(0.05)

    def wait_for(self, text, timeout=30, count=1, after=0):
        """The output once it holds `text` `count` times (from offset `after`); fails after
        `timeout` seconds or when the meter ends first."""
        deadline = time.time() + timeout
        while self.output()[after:].count(text) < count:
            if time.time() > deadline or self.proc.poll() is not None:
                out = self.output()
                raise AssertionError('no %r (x%d) in:\n%s' % (text, count, out[-8000:]))
            time.sleep(0.05)
        return self.output()

    def find(self, text, after=0, timeout=60):
        """The position of `text` in the output at or after `after`, waiting up to `timeout`
        seconds for it."""
        deadline = time.time() + timeout
        while True:
            at = self.output().find(text, after)
            if at >= 0:
                return at
            if time.time() > deadline:
                raise AssertionError('no "%s" in the log:\n%s' % (text, self.output()[after:][-3000:]))
            time.sleep(0.1)

    def shell(self, line):
        """Types one line on the debug console and returns what came back until the prompt."""
        return console_line(self.console, line)

    def counts(self):
        """(descriptors, threads) of the meter process."""
        pid = self.proc.pid
        return (len(os.listdir(f'/proc/{pid}/fd')), len(os.listdir(f'/proc/{pid}/task')))

    def stop(self, timeout=15):
        """SIGTERM, SIGKILL after `timeout` seconds; the exit code (a second call gives it again).
        The data directory goes with it."""
        if self.code is not None and self.proc.poll() is not None:
            return self.code
        _running.discard(self)
        try:
            if self.proc.poll() is None:
                self.proc.send_signal(signal.SIGTERM)
            try:
                self.code = self.proc.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
                raise AssertionError('the meter did not stop within %g s on SIGTERM' % timeout)
        finally:
            if self.proc.poll() is None:
                self.proc.kill()
                self.proc.wait()
            self.reader.join(5)
            self.proc.stdout.close()
            shutil.rmtree(self.dir, ignore_errors=True)
        return self.code


class Panel:
    """The front panel driven key by key through a bench control: each key waits for the LCD to
    show that it acted before the next one goes. The panel reads one key at a time, and a key
    that comes while the one before is still unread replaces it; menu keys and arrows are held
    back while a notice is up, and after Local the keys typed before the panel shows LCL are
    dropped. So blind presses at a fixed pace lose keys on a loaded machine, and the soft keys
    after a lost one act on another menu. Texts are read with the menus' font (fonts_data: the
    generated font records) off the bench's `lcd` picture."""

    TITLE = (240, 0, 320, 30)      # the soft-key column's title
    STATUS = (0, 0, 60, 24)        # the LCL / RMT indicator
    PAGE = (0, 25, 240, 240)       # left of the soft keys: measurement windows, tables, pop-ups
    MENU_KEYS = ('system', 'channel', 'trigger', 'meas-setup', 'meas-display')

    def __init__(self, meter, control, fonts_data, timeout=30):
        self.meter = meter
        self.control = control
        self.font = lcd_text.load_font(fonts_data, 'Brenlow8Bold')
        self.timeout = timeout
        self.shots = 0
        self.done = []   # the keys that acted, for a failure's message
        self.read = {}   # (box, its pixels): the text read there

    def picture(self):
        self.shots += 1
        name = 'panel%d.bmp' % (self.shots % 2)
        self.control.command('lcd ' + name)
        with open(os.path.join(self.meter.data, name), 'rb') as f:
            return f.read()

    @staticmethod
    def area(bmp, box):
        """The box's pixels as the picture stores them, to compare two looks."""
        offset = struct.unpack_from('<I', bmp, 10)[0]
        width, height = struct.unpack_from('<ii', bmp, 18)
        size = struct.unpack_from('<H', bmp, 28)[0] // 8
        stride = (width * size + 3) & ~3
        x0, y0, x1, y1 = box
        rows = [height - 1 - y for y in range(y0, y1)] if height > 0 else range(y0, y1)
        return [bmp[offset + r * stride + x0 * size:offset + r * stride + x1 * size] for r in rows]

    def text(self, bmp, box):
        """The texts inside the box, top to bottom and left to right, joined by spaces (read once
        for the same pixels: reading the glyphs is slow)."""
        seen = (box, b''.join(self.area(bmp, box)))
        if seen not in self.read:
            found = lcd_text.texts(bmp, self.font, box)
            self.read[seen] = ' '.join(t for _, _, t in sorted(found, key=lambda f: (f[1], f[0])))
        return self.read[seen]

    def fail(self, what, bmp):
        raise AssertionError('%s; keys that acted: %s; title %r, status %r; meter log:\n%s' % (
            what, ' '.join(self.done) or 'none', self.text(bmp, self.TITLE),
            self.text(bmp, self.STATUS), self.meter.output()[-4000:]))

    def wait(self, shows, box=TITLE, absent=False):
        """The picture once the box's text holds `shows` (with `absent`: no longer holds it)."""
        deadline = time.time() + self.timeout
        while True:
            bmp = self.picture()
            if (shows in self.text(bmp, box)) != absent:
                return bmp
            if time.time() > deadline:
                self.fail('%r %s on the panel' % (shows, 'still' if absent else 'not'), bmp)
            time.sleep(0.2)

    def settled(self, box):
        """The box's pixels once two looks a quarter of a second apart agree."""
        deadline = time.time() + self.timeout
        last = self.area(self.picture(), box)
        while True:
            time.sleep(0.25)
            bmp = self.picture()
            now = self.area(bmp, box)
            if now == last:
                return now
            if time.time() > deadline:
                self.fail('the panel keeps drawing', bmp)
            last = now

    def press(self, key, shows=None, box=TITLE, again=False):
        """Presses the key once the box is drawn, then waits until the box changes and, given
        `shows`, holds that text. With `again` the key is pressed once more after a third of the
        time-out without a change (a menu key held back while a notice was up)."""
        before = self.settled(box)
        deadline = time.time() + self.timeout
        self.control.key(key)
        retry = time.time() + self.timeout / 3
        while True:
            bmp = self.picture()
            if self.area(bmp, box) != before and (shows is None or shows in self.text(bmp, box)):
                self.done.append(key)
                return bmp
            if time.time() > deadline:
                self.fail('the panel shows nothing of %r%s' % (key, ' (%r)' % shows if shows else ''), bmp)
            if again and time.time() > retry:
                self.control.key(key)
                retry = time.time() + self.timeout / 3
            time.sleep(0.1)

    def menu(self, key, shows):
        """The menu of a menu key (System, say): pressed unless its title is shown already (a
        second press would show nothing new), again when held back behind a notice."""
        if shows not in self.text(self.picture(), self.TITLE):
            self.press(key, shows, again=True)

    def keys(self, sequence):
        """Each (key, shows) in turn: shows is the title the key brings ('' any new title), or None
        for a key that changes the page left of the soft keys (an arrow, a digit)."""
        for key, shows in sequence:
            if key in self.MENU_KEYS:
                self.menu(key, shows)
            else:
                self.press(key, shows, self.PAGE if shows is None else self.TITLE)

    def sensors_set_up(self, channels='AB', timeout=120):
        """Until the log shows the channels' sensors set up: their connection locks the keys and
        its notice holds menu keys and arrows back."""
        for c in channels:
            self.meter.wait_for('Channel %s: sensor mode' % c, timeout=timeout)

    def local(self):
        """Local once the panel shows remote (a SCPI command made the meter remote, which locks
        the keys); back once it shows LCL, the keys unlocked."""
        self.wait('LCL', self.STATUS, absent=True)
        self.press('local', 'LCL', self.STATUS)


def timed_out(error):
    """Whether `error` is pyvisa's client time-out (the meter may still answer, late)."""
    import pyvisa
    return isinstance(error, pyvisa.errors.VisaIOError) and \
        error.error_code == pyvisa.constants.StatusCode.error_timeout


# How long the meter may take to answer at most: a fetch waits up to 90 s for its reading, which
# two starved cores stretch.
RESYNC_S = 150


class Session:
    """SCPI with pyvisa-py over a raw socket (the meter's by default) or another resource."""

    def __init__(self, port=None, timeout=10000, resource=None):
        import pyvisa
        self.rm = pyvisa.ResourceManager('@py')
        self.inst = self.rm.open_resource(resource or f'TCPIP::127.0.0.1::{port}::SOCKET',
                                          read_termination='\n', write_termination='\n',
                                          timeout=timeout)

    def q(self, text):
        return self.inst.query(text)

    def w(self, text):
        self.inst.write(text)

    def synced(self, text):
        """The answer to `text`; after a client time-out the session is resynchronised (resync)
        before the time-out is raised, so that no later query reads this one's late answer."""
        try:
            return self.inst.query(text)
        except Exception as e:
            if timed_out(e):
                self.resync()
            raise

    def resync(self, timeout=RESYNC_S):
        """Drops every answer still to come for queries that timed out at this client (a query
        the meter refuses answers nothing, a slow one answers late): the meter answers in order,
        so all before the answer to a fresh *IDN? go. Returns them; fails when that answer does
        not come within `timeout` seconds."""
        saved = self.inst.timeout
        self.inst.timeout = timeout * 1000
        dropped = []
        try:
            self.inst.write('*IDN?')
            while True:
                try:
                    line = self.inst.read()
                except Exception as e:
                    if timed_out(e):
                        raise AssertionError('the meter does not answer within %g s (dropped %r)' %
                                             (timeout, dropped)) from None
                    raise
                if IDN.match(line):
                    return dropped
                dropped.append(line)
        finally:
            self.inst.timeout = saved

    def errors(self):
        """Empties the error queue and returns what it held."""
        return errors_of(self.q)

    def reading(self, query='FETC?', timeout=60):
        """The first valid reading `query` answers within `timeout` seconds (a sensor connection
        takes a while); the error queue and event register are cleared between tries, and a
        query that timed out leaves no late answer behind."""
        def attempt():
            try:
                value = float(self.synced(query))
                if abs(value) < 1e30:
                    return value
            except Exception:   # noqa: BLE001  (pyvisa's time-out, or an error mark)
                pass
            self.synced('*CLS;*ESR?')
            return None
        return until(attempt, timeout, f'{query} gives no valid reading', interval=0.5)

    def block(self, query):
        """The data of the definite-length block (#<digits><length><data>) `query` answers, its
        line end read and checked."""
        self.w(query)
        if self.inst.read_bytes(1) != b'#':
            raise AssertionError('no block for %s' % query)
        digits = int(self.inst.read_bytes(1))
        length = int(self.inst.read_bytes(digits)) if digits else 0
        data = self.inst.read_bytes(length) if length else b''
        if self.inst.read_bytes(1) != b'\n':
            raise AssertionError('no line end after the block of %s' % query)
        return data

    def close(self):
        """Closes this resource (the resource manager is pyvisa's one per library, shared)."""
        if self.inst is not None:
            self.inst.close()
            self.inst = None


class MeterSession(unittest.TestCase):
    """One meter for the whole class (of `meter_type`, with `meter_options`), reached with pyvisa over
    the raw socket (`session`, of `session_type`; its resource `inst`) and, with a bench control
    on `port`, through `bench`. The stop at the end must give `stop_code` (None: any)."""

    meter_type = None       # Meter
    meter_options = {}
    timeout = 10000
    bench_client = True     # with a bench control: `bench` connected to it for the class
    session_type = Session  # None: no session for the class
    stop_code = 0

    @classmethod
    def setUpClass(cls):
        cls.meter = (cls.meter_type or Meter)(**cls.meter_options)
        cls.addClassCleanup(cls.meter.stop)   # after a failed set-up too
        cls.port = cls.meter.bench_port
        cls.session = cls.inst = cls.rm = cls.bench = None
        if cls.session_type is not None:
            cls.session = cls.session_type(cls.meter.raw, timeout=cls.timeout)
            cls.addClassCleanup(cls.session.close)
            cls.inst, cls.rm = cls.session.inst, cls.session.rm
        if cls.meter.bench_port and cls.bench_client:
            cls.bench = bench.Bench(cls.meter.bench_port)
            cls.addClassCleanup(cls.bench.close)

    @classmethod
    def tearDownClass(cls):
        if cls.bench is not None:
            cls.bench.close()
        if cls.session is not None:
            cls.session.close()
        code = cls.meter.stop()
        assert cls.stop_code is None or code == cls.stop_code, 'the meter ended with %s' % code

    def q(self, text):
        return self.session.q(text)

    def w(self, text):
        self.session.w(text)

    def errors(self):
        """Empties the error queue and returns what it held."""
        return self.session.errors()

    def block(self, query):
        return self.session.block(query)

    def refused(self, command, number, text=None):
        """`command` leaves error `number` first in the queue (holding `text`, when given); the
        errors it left."""
        self.w(command)
        errors = self.errors()
        self.assertTrue(errors and errors[0].startswith(number + ','), (command, errors))
        if text is not None:
            self.assertIn(text, errors[0], command)
        return errors


class BenchMeter(MeterSession):
    """One meter with a bench control on `port` for the whole class; the cases open their own
    clients."""

    meter_options = dict(bench=True)
    bench_client = False
    session_type = None
    stop_code = None


class Raw:
    """A plain socket client that reads LF-ended responses."""

    def __init__(self, port, timeout=10, host='127.0.0.1'):
        self.s = socket.create_connection((host, port), timeout=timeout)
        self.buf = b''

    def send(self, text):
        self.s.sendall(text.encode() if isinstance(text, str) else text)

    def line(self):
        while b'\n' not in self.buf:
            chunk = self.s.recv(65536)
            if not chunk:
                raise EOFError
            self.buf += chunk
        line, self.buf = self.buf.split(b'\n', 1)
        return line.decode()

    def query(self, text):
        self.send(text + '\n')
        return self.line()

    def close(self):
        self.s.close()


class TelnetPeer:
    """A scripted telnet client: agrees to the meter's options, refuses any other."""

    def __init__(self, port, timeout=10, host='127.0.0.1'):
        self.s = socket.create_connection((host, port), timeout=timeout)
        self.seen = b''
        self.pending = b''
        self.options = []

    def read_until(self, text, timeout=10):
        deadline = time.time() + timeout
        while text not in self.seen:
            if time.time() > deadline:
                raise TimeoutError(repr(self.seen))
            chunk = self.s.recv(65536)
            if not chunk:
                raise EOFError(repr(self.seen))
            self.take(chunk)
        at = self.seen.index(text) + len(text)
        out, self.seen = self.seen[:at], self.seen[at:]
        return out

    def take(self, chunk):
        """Answers the option requests in `chunk` and keeps the rest; a request cut by the end of
        a read is completed by the next one."""
        data = self.pending + chunk
        self.pending = b''
        i = 0
        while i < len(data):
            if data[i] == 255 and i + 1 < len(data) and data[i + 1] in (251, 252, 253, 254):
                if i + 2 >= len(data):
                    self.pending = data[i:]
                    return
                verb, opt = data[i + 1], data[i + 2]
                self.options.append((verb, opt))
                if verb == 251:  # WILL: agree to echo and suppress go-ahead
                    self.s.sendall(bytes([255, 253 if opt in (1, 3) else 254, opt]))
                elif verb == 253:  # DO: this client offers nothing
                    self.s.sendall(bytes([255, 252, opt]))
                i += 3
            elif data[i] == 255 and i + 1 == len(data):
                self.pending = data[i:]
                return
            else:
                self.seen += data[i:i + 1]
                i += 1

    def send(self, text):
        self.s.sendall(text.encode())

    def close(self):
        self.s.close()
