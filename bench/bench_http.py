#!/usr/bin/python3
"""HTTP requests per second: the meter's web server against a minimal C HTTP server.

usage: bench/bench_http.py [PATH_TO_TESSALINE] [COUNT]

Starts the meter on free loopback ports with a fresh data directory, and bench_http_server of the
same build (C, a thread per connection, sendfile) on a directory holding the same bytes as the
meter's embedded files, in the same run. Each measurement fetches one file COUNT times, one
request per connection (HTTP/1.0), from four client processes; meter and C server take turns,
three rounds each, and the median of each is kept. Prints both rates and their ratio for the
7 KB page (the remote front panel's, which passes the SSI scanner), a 2 KB image (sent raw with its
length) and the LCD picture "/display.bmp" (77,878 bytes, taken from the display memory at each
request; the C server sends a file of that size; target at least 0.3). A benchmark, not a test: it
passes or fails nothing.
"""
import multiprocessing
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

import benchexe

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
EXE = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, 'build/release/src/main/tessaline')
COUNT = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
FILES = os.path.join(ROOT, 'web', 'files')
TARGETS = [('7 KB page', '/main.html', 'page'), ('2 KB image', '/image/lxi.jpg', 'binary'),
           ('LCD picture', '/display.bmp', 'display')]
PICTURE_BYTES = 77878  # a 320 x 240 picture of 8 bits a pixel with its palette
CLIENTS = 4


def wait_port(port, timeout=30):
    deadline = time.time() + timeout
    while time.time() < deadline:
        try:
            socket.create_connection(('127.0.0.1', port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.1)
    raise RuntimeError(f'nothing listens on {port}')


def fetch_many(port, path, count):
    return [benchexe.http_get(port, path) for _ in range(count)]


def rate(pool, port, path, expected):
    """Requests per second of one round of COUNT fetches by the client processes."""
    start = time.perf_counter()
    sizes = sum(pool.starmap(fetch_many, [(port, path, COUNT // CLIENTS)] * CLIENTS), [])
    elapsed = time.perf_counter() - start
    short = [n for n in sizes if n < expected]
    if short:
        raise RuntimeError(f'{len(short)} short answers for {path}')
    return len(sizes) / elapsed


def main():
    work = tempfile.mkdtemp(prefix='tess-bench-http-')
    procs = []
    pool = multiprocessing.get_context('fork').Pool(CLIENTS)
    try:
        meter_port = benchexe.free_port()
        meter = subprocess.Popen(
            [EXE, '--data-dir', os.path.join(work, 'data'), '--socket-port', str(benchexe.free_port()),
             '--telnet-port', str(benchexe.free_port()), '--http-port', str(meter_port)],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        procs.append(meter)
        docs = os.path.join(work, 'docs')
        shutil.copytree(FILES, docs)
        with open(os.path.join(docs, 'display.bmp'), 'wb') as f:
            f.write(bytes(PICTURE_BYTES))
        ref, ref_port = benchexe.server(EXE, 'bench_http_server', docs)
        procs.append(ref)
        wait_port(meter_port)
        print(f'{COUNT} requests per round, {CLIENTS} client processes, one request per connection')
        for label, path, key in TARGETS:
            size = os.path.getsize(os.path.join(docs, path.lstrip('/')))
            ours, theirs = benchexe.alternate(lambda: rate(pool, meter_port, path, size),
                                              lambda: rate(pool, ref_port, path, size))
            ours, theirs = benchexe.median(ours), benchexe.median(theirs)
            print(f'{label:13s} meter {ours:8.0f}/s   C server {theirs:8.0f}/s   '
                  f'ratio {ours / theirs:5.2f}')
            target = 0.3 if key == 'display' else None
            benchexe.ratio(f'http.{key}', ours / theirs, '>=' if target else None, target,
                           f'web requests/s of the {label} ({path}) vs C HTTP server '
                           '(bench_http_server)')
    finally:
        pool.terminate()
        for p in procs:
            benchexe.stop(p)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
