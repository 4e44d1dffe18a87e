"""Shared by the bench/ scripts: finding a benchmark program in a build directory, the C reference
servers, alternated rounds with their medians, and the machine-readable ratio line each script
prints for bench/run_all.py."""
import os
import socket
import statistics
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ROUNDS = 3


def free_port():
    """A loopback TCP port nothing listens on now."""
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def ask(port, text, timeout=20):
    """TEXT and a newline on a new loopback connection; the answer up to its newline, which it
    keeps. Raises ConnectionError when the meter closes first, OSError on a time-out."""
    with socket.create_connection(('127.0.0.1', port), timeout=timeout) as s:
        s.sendall(text.encode() + b'\n')
        answer = b''
        while not answer.endswith(b'\n'):
            chunk = s.recv(4096)
            if not chunk:
                raise ConnectionError('the meter closed the connection')
            answer += chunk
        return answer


def http_get(port, path, timeout=20):
    """One HTTP/1.0 GET of PATH on a new loopback connection; the bytes received, headers included."""
    with socket.create_connection(('127.0.0.1', port), timeout=timeout) as s:
        s.sendall(b'GET %s HTTP/1.0\r\n\r\n' % path.encode())
        n = 0
        while True:
            chunk = s.recv(262144)
            if not chunk:
                return n
            n += len(chunk)


def find(name, build=None):
    """The path of bench/NAME in BUILD, else in build/release or build/test; exits when none has it."""
    candidates = [build] if build else [os.path.join(ROOT, 'build/release'), os.path.join(ROOT, 'build/test')]
    for b in candidates:
        exe = os.path.abspath(os.path.join(b, 'bench', name))
        if os.path.exists(exe):
            return exe
    sys.exit('%s not built (cmake --build <dir> --target %s)' % (name, name))


def build_of(exe):
    """The build directory of a tessaline executable (BUILD/src/main/tessaline)."""
    return os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(exe))))


def server(exe, name, *args):
    """Starts the reference server bench/NAME of EXE's build with ARGS; (process, port) once it
    has printed its port ("port N", "registered port N")."""
    proc = subprocess.Popen([find(name, build_of(exe)), *map(str, args)], stdout=subprocess.PIPE,
                            text=True)
    line = proc.stdout.readline().split()
    if len(line) < 2 or line[-2] != 'port':
        proc.kill()
        proc.wait()
        raise RuntimeError('%s printed no port: %r' % (name, line))
    return proc, int(line[-1])


def meter_on_peak_path(exe, data, raw, *args):
    """Starts the tessaline EXE with data directory DATA and its raw socket on port RAW (telnet on a
    free port, no log port, further ARGS) and returns the process once channel B has reached its
    peak path, the start-up's last step; its output is read on a thread of its own."""
    proc = subprocess.Popen([exe, '--data-dir', data, '--socket-port', str(raw), '--telnet-port',
                             str(free_port()), '--log-port', '0', *map(str, args)],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    log = []
    threading.Thread(target=lambda: [log.append(line) for line in proc.stdout], daemon=True).start()
    deadline = time.time() + 180
    while not any(b'Channel B: sensor mode 1 requested' in line for line in log):
        if time.time() > deadline or proc.poll() is not None:
            stop(proc)
            raise RuntimeError('channel B never reached its peak path')
        time.sleep(0.2)
    return proc


def stop(proc):
    proc.terminate()
    try:
        proc.wait(timeout=15)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def alternate(*measures, rounds=ROUNDS):
    """Runs the MEASURES (callables giving a figure) in turn, A B A B ..., ROUNDS times, so that
    load from elsewhere on the machine weighs on each alike; the list of figures of each."""
    figures = [[] for _ in measures]
    for _ in range(rounds):
        for out, measure in zip(figures, measures):
            out.append(measure())
    return figures


def median(figures):
    return statistics.median(figures)


def ratio(name, value, op, target, compared):
    """Prints the line bench/run_all.py collects into its table, after the script's own output:
    `RATIO NAME VALUE OP TARGET COMPARED...`. OP is '>=' or '<=' with TARGET the bound the ratio
    should meet, or both are '-' where no target was set; COMPARED says what was measured against
    what ("MEASURED vs REFERENCE")."""
    bound = '- -' if op is None else '%s %g' % (op, target)
    print('RATIO %s %.6g %s %s' % (name, value, bound, compared), flush=True)
