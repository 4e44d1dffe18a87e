/* The accept loop of the bench's C reference servers. */
#ifndef BENCH_TCP_SERVE_H
#define BENCH_TCP_SERVE_H

#include <stddef.h>

/* Listens on a free port of 127.0.0.1, prints "port N" and runs SERVE on a thread of its own for
 * each accepted connection, with the descriptor (TCP_NODELAY set, as the meter's sockets) as its
 * argument; SERVE closes it. Returns 1 (after perror(NAME)) only when the socket cannot be made. */
int tcp_serve(const char *name, int backlog, void (*serve)(int fd));

/* Sends all N bytes at P (no SIGPIPE); 0, or -1 once the peer is gone. */
int send_all(int fd, const char *p, size_t n);

#endif
