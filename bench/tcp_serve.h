/* The accept loop of the bench's C reference servers. */
#ifndef BENCH_TCP_SERVE_H
#define BENCH_TCP_SERVE_H

/* Listens on a free port of 127.0.0.1, prints "port N" and runs SERVE on a thread of its own for
 * each accepted connection, with the descriptor (TCP_NODELAY set, as the meter's sockets) as its
 * argument; SERVE closes it. Returns 1 (after perror(NAME)) only when the socket cannot be made. */
int tcp_serve(const char *name, int backlog, void (*serve)(int fd));

#endif
