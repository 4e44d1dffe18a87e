/* A minimal static HTTP/1.0 server: the reference of the web benchmarks.
 *
 *   bench_http_server DIR
 *
 * Listens on a free port of 127.0.0.1, prints "port N", and on a thread per connection reads one
 * GET request, answers with the named file of DIR (sendfile) or 404, and closes the connection. */
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tcp_serve.h"

static const char *root;

static void answer(int fd) {
  char req[4096];
  size_t got = 0;
  while (got < sizeof req - 1) {   /* up to the end of the header */
    ssize_t n = recv(fd, req + got, sizeof req - 1 - got, 0);
    if (n <= 0) return;
    got += (size_t)n;
    req[got] = 0;
    if (strstr(req, "\r\n\r\n")) break;
  }
  char path[1024], file[2048];
  const char *missing = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n";
  if (sscanf(req, "GET %1023s", path) != 1 || path[0] != '/' || strstr(path, "..")) {
    send_all(fd, missing, strlen(missing));
    return;
  }
  snprintf(file, sizeof file, "%s%s", root, path);
  int f = open(file, O_RDONLY);
  struct stat st;
  if (f < 0 || fstat(f, &st) < 0 || !S_ISREG(st.st_mode)) {
    if (f >= 0) close(f);
    send_all(fd, missing, strlen(missing));
    return;
  }
  char head[256];
  int h = snprintf(head, sizeof head,
                   "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n"
                   "Content-Length: %lld\r\n\r\n", (long long)st.st_size);
  if (send_all(fd, head, (size_t)h) == 0) {
    off_t off = 0;
    while (off < st.st_size && sendfile(fd, f, &off, (size_t)(st.st_size - off)) > 0) {
    }
  }
  close(f);
}

static void serve(int fd) {
  answer(fd);
  close(fd);
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  root = argv[1];
  return tcp_serve("bench_http_server", 64, serve);
}
