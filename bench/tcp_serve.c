/*
 * Each accepted connection passes to a detached thread in a heap record that the thread frees;
 * once listening, the loop never returns.
 */
#include "tcp_serve.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

struct connection {
  void (*serve)(int fd);
  int fd;
};

static void *run(void *arg) {
  struct connection c = *(struct connection *)arg;
  free(arg);
  c.serve(c.fd);
  return NULL;
}

int send_all(int fd, const char *p, size_t n) {
  while (n > 0) {
    /* send may take only part: if 4 of 10 bytes go, the next pass sends 6 from p + 4. */
    ssize_t k = send(fd, p, n, MSG_NOSIGNAL);
    if (k <= 0) return -1;
    p += k;
    n -= (size_t)k;
  }
  return 0;
}

int tcp_serve(const char *name, int backlog, void (*serve)(int fd)) {
  int ls = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  struct sockaddr_in a = {.sin_family = AF_INET, .sin_addr.s_addr = htonl(INADDR_LOOPBACK)};
  socklen_t len = sizeof a;
  /* sin_port is left zero, so bind picks a free port and getsockname reads it back into a. */
  if (ls < 0 || setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) < 0 ||
      bind(ls, (struct sockaddr *)&a, sizeof a) < 0 || listen(ls, backlog) < 0 ||
      getsockname(ls, (struct sockaddr *)&a, &len) < 0) {
    perror(name);
    return 1;
  }
  printf("port %d\n", ntohs(a.sin_port));
  /* A piped stdout is fully buffered, so without the flush a waiting parent would not see the
     port. */
  fflush(stdout);
  for (;;) {
    int fd = accept(ls, NULL, NULL);
    if (fd < 0) continue;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    struct connection *c = malloc(sizeof *c);
    pthread_t t;
    if (!c) {
      close(fd);
      continue;
    }
    c->serve = serve;
    c->fd = fd;
    /* Without a thread, the record and descriptor still belong to this loop. */
    if (pthread_create(&t, NULL, run, c) != 0) {
      free(c);
      close(fd);
      continue;
    }
    pthread_detach(t);
  }
}
