/* A loopback TCP server answering every request line with one fixed reply: the reference the
 * raw-socket benchmarks compare the meter with.
 *
 *   bench_line_server BYTES          each line gets BYTES - 1 bytes of text and a newline
 *   bench_line_server --block BYTES  each line gets a definite-length block "#<d><BYTES>",
 *                                    BYTES data bytes and a newline
 *
 * Listens on a free port of 127.0.0.1, prints "port N" and serves each connection on a thread of
 * its own (TCP_NODELAY, as the meter's sockets) until the client closes it. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tcp_serve.h"

static char *reply;
static size_t reply_len;

static void serve(int fd) {
  char buf[65536];
  ssize_t n;
  while ((n = recv(fd, buf, sizeof buf, 0)) > 0) {
    for (ssize_t i = 0; i < n; i++)
      if (buf[i] == '\n' && send_all(fd, reply, reply_len) < 0) goto done;
  }
done:
  close(fd);
}

int main(int argc, char **argv) {
  int block = argc == 3 && strcmp(argv[1], "--block") == 0;
  long bytes = argc == 2 || block ? atol(argv[argc - 1]) : 0;
  if (bytes < 1 || bytes > 100000000) {
    fprintf(stderr, "usage: %s BYTES | --block BYTES\n", argv[0]);
    return 2;
  }
  if (block) {
    char head[32];
    int h = snprintf(head, sizeof head, "#%d%ld", snprintf(NULL, 0, "%ld", bytes), bytes);
    reply_len = (size_t)h + (size_t)bytes + 1;
    reply = calloc(reply_len, 1);
    if (!reply) return 1;
    memcpy(reply, head, (size_t)h);
  } else {
    reply_len = (size_t)bytes;
    reply = malloc(reply_len);
    if (!reply) return 1;
    memset(reply, 'x', reply_len);
  }
  reply[reply_len - 1] = '\n';

  return tcp_serve("bench_line_server", 16, serve);
}
