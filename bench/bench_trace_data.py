#!/usr/bin/python3
"""TRACe:DATA? HRES bytes per second against a minimal C server sending blocks of the same size,
in the same run.

usage: bench/bench_trace_data.py [PATH_TO_TESSALINE] [SECONDS]

The meter (free loopback ports, a fresh data directory, the default bench: channel B a Pellin
sensor on the pulsed signal) gets *RST, then channel B triggered by INT2 with trace capture on and one
single-trigger capture. One client then asks for `TRAC2:DATA? HRES` over the raw socket for
SECONDS (default 10) and reads each definite-length block; the same client code then asks
bench_line_server of the same build (C, answering each request line with a definite-length block
of the same size) for as long. Three alternated rounds; prints both rates in bytes per second,
their medians and the ratio of the medians (target at least 0.3). A benchmark, not a test: it
passes or fails nothing.

Every block repeats the reads of one capture. The meter fetches it from the acquisition board in
256-point chunks, each one request and answer over the host-to-DSP link with the answer's 256
words read as one block from the dual-port RAM, so the link's round trip (the hand-offs between
its tasks) bounds the meter's rate, not the socket.
"""
import os
import shutil
import socket
import sys
import tempfile
import time

import benchexe

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
EXE = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, 'build/release/src/main/tessaline')
SECONDS = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0


class Client:
    """Line requests and definite-length block answers over one TCP connection."""

    def __init__(self, port):
        self.s = socket.create_connection(('127.0.0.1', port), timeout=20)
        self.buffer = b''

    def close(self):
        self.s.close()

    def _take(self, n):
        while len(self.buffer) < n:
            chunk = self.s.recv(1 << 16)
            if not chunk:
                raise ConnectionError('connection closed')
            self.buffer += chunk
        out, self.buffer = self.buffer[:n], self.buffer[n:]
        return out

    def line(self, text):
        self.s.sendall(text.encode() + b'\n')
        while b'\n' not in self.buffer:
            chunk = self.s.recv(1 << 16)
            if not chunk:
                raise ConnectionError('connection closed')
            self.buffer += chunk
        out, _, self.buffer = self.buffer.partition(b'\n')
        return out.decode()

    def write(self, text):
        self.s.sendall(text.encode() + b'\n')

    def block(self, text):
        """Sends a query; the size of its block's data."""
        self.s.sendall(text.encode() + b'\n')
        head = self._take(2)
        if head[:1] != b'#':
            raise RuntimeError('not a block: %r' % (head + self.buffer[:40]))
        count = int(self._take(int(head[1:2])))
        self._take(count + 1)   # the data and the response's newline
        return count


def rate(client, query):
    """Block bytes per second over SECONDS."""
    total, start = 0, time.time()
    while time.time() - start < SECONDS:
        total += client.block(query)
    return total / (time.time() - start)


def main():
    tmp = tempfile.mkdtemp(prefix='tess-bench-trace-')
    raw = benchexe.free_port()
    proc = None
    try:
        proc = benchexe.meter_on_peak_path(EXE, os.path.join(tmp, 'data'), raw, '--http-port', 0,
                                           '--bench-port', benchexe.free_port())
        meter = Client(raw)
        meter.write('*RST')
        meter.line('*OPC?')
        for c in ('SENS2:DET:FUNC NORM', 'INIT2:CONT OFF', 'TRIG2:SOUR INT2', 'TRAC2:STAT ON'):
            meter.write(c)
            meter.line('*OPC?')
        meter.write('INIT2')
        time.sleep(2)
        errors = meter.line('SYST:ERR?')
        size = meter.block('TRAC2:DATA? HRES')
        print('TRAC2:DATA? HRES: %d bytes a block (%s)' % (size, errors))
        reference, port = benchexe.server(EXE, 'bench_line_server', '--block', size)
        try:
            ref = Client(port)
            meter_rates, ref_rates = benchexe.alternate(lambda: rate(meter, 'TRAC2:DATA? HRES'),
                                                        lambda: rate(ref, 'DATA?'))
            ref.close()
        finally:
            benchexe.stop(reference)
        meter.close()
        meter_rate, ref_rate = benchexe.median(meter_rates), benchexe.median(ref_rates)
        rounds = lambda xs: ' '.join('%.0f' % x for x in xs)
        print('meter:    %.0f bytes/s  (%s)' % (meter_rate, rounds(meter_rates)))
        print('C server: %.0f bytes/s  (%s)' % (ref_rate, rounds(ref_rates)))
        print('ratio: %.3f (target at least 0.3)' % (meter_rate / ref_rate))
        benchexe.ratio('trace.data', meter_rate / ref_rate, '>=', 0.3,
                       'TRAC2:DATA? HRES bytes/s vs C block server (bench_line_server --block)')
    finally:
        if proc is not None:
            benchexe.stop(proc)
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == '__main__':
    main()
