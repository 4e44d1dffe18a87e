/* A minimal VXI-11 core channel on Sun RPC (libtirpc): the reference of the VXI-11 benchmark.
 *
 *   bench_vxi11_server BYTES
 *
 * Registers the core program (0x0607AF version 1, TCP) with the port mapper as the meter does
 * (pmap_set), prints "registered port N" and serves create_link, device_write (takes the
 * message), device_read (answers BYTES - 1 bytes of text and a newline, with END) and
 * destroy_link; any other call gets PROC_UNAVAIL. One link at a time is all it keeps. SIGTERM
 * or SIGINT takes the registration back and ends it. */
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <rpc/pmap_clnt.h>
#include <rpc/rpc.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { DEVICE_CORE = 0x0607AF, CORE_VERSION = 1 };
enum { CREATE_LINK = 10, DEVICE_WRITE = 11, DEVICE_READ = 12, DESTROY_LINK = 23 };
enum { REASON_END = 4 };

static char *reply;
static u_int reply_len;

struct create_parms { long client; bool_t lock; u_long lock_timeout; char *device; };
struct create_resp { long error; long lid; u_short abort_port; u_long max_recv; };
struct write_parms { long lid; u_long io_timeout, lock_timeout; long flags; u_int len; char *data; };
struct write_resp { long error; u_long size; };
struct read_parms { long lid; u_long request_size, io_timeout, lock_timeout; long flags; int term; };
struct read_resp { long error; long reason; u_int len; char *data; };

static bool_t xdr_create_parms(XDR *x, struct create_parms *p) {
  return xdr_long(x, &p->client) && xdr_bool(x, &p->lock) && xdr_u_long(x, &p->lock_timeout) &&
         xdr_string(x, &p->device, ~0u);
}
static bool_t xdr_create_resp(XDR *x, struct create_resp *p) {
  return xdr_long(x, &p->error) && xdr_long(x, &p->lid) && xdr_u_short(x, &p->abort_port) &&
         xdr_u_long(x, &p->max_recv);
}
static bool_t xdr_write_parms(XDR *x, struct write_parms *p) {
  return xdr_long(x, &p->lid) && xdr_u_long(x, &p->io_timeout) &&
         xdr_u_long(x, &p->lock_timeout) && xdr_long(x, &p->flags) &&
         xdr_bytes(x, &p->data, &p->len, ~0u);
}
static bool_t xdr_write_resp(XDR *x, struct write_resp *p) {
  return xdr_long(x, &p->error) && xdr_u_long(x, &p->size);
}
static bool_t xdr_read_parms(XDR *x, struct read_parms *p) {
  return xdr_long(x, &p->lid) && xdr_u_long(x, &p->request_size) &&
         xdr_u_long(x, &p->io_timeout) && xdr_u_long(x, &p->lock_timeout) &&
         xdr_long(x, &p->flags) && xdr_int(x, &p->term);
}
static bool_t xdr_read_resp(XDR *x, struct read_resp *p) {
  return xdr_long(x, &p->error) && xdr_long(x, &p->reason) &&
         xdr_bytes(x, &p->data, &p->len, ~0u);
}
static bool_t xdr_error(XDR *x, long *p) { return xdr_long(x, p); }
static bool_t xdr_nothing(XDR *x, void *p) {
  (void)x;
  (void)p;
  return TRUE;
}

static void dispatch(struct svc_req *rq, SVCXPRT *t) {
  switch (rq->rq_proc) {
  case NULLPROC:
    svc_sendreply(t, (xdrproc_t)xdr_nothing, NULL);
    return;
  case CREATE_LINK: {
    struct create_parms p;
    memset(&p, 0, sizeof p);
    if (!svc_getargs(t, (xdrproc_t)xdr_create_parms, (char *)&p)) break;
    int one = 1;   /* the first call of a connection */
    setsockopt(t->xp_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    struct create_resp r = {0, 1, 0, 1024 * 1024};
    svc_sendreply(t, (xdrproc_t)xdr_create_resp, (char *)&r);
    svc_freeargs(t, (xdrproc_t)xdr_create_parms, (char *)&p);
    return;
  }
  case DEVICE_WRITE: {
    struct write_parms p;
    memset(&p, 0, sizeof p);
    if (!svc_getargs(t, (xdrproc_t)xdr_write_parms, (char *)&p)) break;
    struct write_resp r = {0, p.len};
    svc_sendreply(t, (xdrproc_t)xdr_write_resp, (char *)&r);
    svc_freeargs(t, (xdrproc_t)xdr_write_parms, (char *)&p);
    return;
  }
  case DEVICE_READ: {
    struct read_parms p;
    if (!svc_getargs(t, (xdrproc_t)xdr_read_parms, (char *)&p)) break;
    struct read_resp r = {0, REASON_END, reply_len, reply};
    svc_sendreply(t, (xdrproc_t)xdr_read_resp, (char *)&r);
    return;
  }
  case DESTROY_LINK: {
    long lid, ok = 0;
    if (!svc_getargs(t, (xdrproc_t)xdr_long, (char *)&lid)) break;
    svc_sendreply(t, (xdrproc_t)xdr_error, (char *)&ok);
    return;
  }
  default:
    svcerr_noproc(t);
    return;
  }
  svcerr_decode(t);
}

/* The RPC run time keeps the address records of its port-mapper calls for the life of the
 * process: not a leak of this program (read only by a leak-checking build). */
const char *__lsan_default_suppressions(void);
const char *__lsan_default_suppressions(void) { return "leak:libtirpc.so\n"; }

static volatile sig_atomic_t stopping;

static void stop(int sig) {
  (void)sig;
  stopping = 1;
}

int main(int argc, char **argv) {
  long bytes = argc == 2 ? atol(argv[1]) : 0;
  if (bytes < 1 || bytes > 1000000) {
    fprintf(stderr, "usage: %s BYTES\n", argv[0]);
    return 2;
  }
  reply_len = (u_int)bytes;
  reply = malloc(reply_len);
  if (!reply) return 1;
  memset(reply, 'x', reply_len);
  reply[reply_len - 1] = '\n';
  struct sigaction sa;   /* no SA_RESTART: the signal ends the poll below */
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = stop;
  sigaction(SIGTERM, &sa, NULL);
  sigaction(SIGINT, &sa, NULL);

  SVCXPRT *t = svctcp_create(RPC_ANYSOCK, 0, 0);
  if (!t) {
    fprintf(stderr, "bench_vxi11_server: no TCP transport\n");
    return 1;
  }
  pmap_unset(DEVICE_CORE, CORE_VERSION);
  if (!svc_register(t, DEVICE_CORE, CORE_VERSION, dispatch, IPPROTO_TCP)) {
    fprintf(stderr, "bench_vxi11_server: the port mapper refused the registration\n");
    return 1;
  }
  printf("registered port %d\n", t->xp_port);
  fflush(stdout);
  while (!stopping) {   /* svc_run, ending on SIGTERM or SIGINT */
    int n = poll(svc_pollfd, (nfds_t)svc_max_pollfd, -1);
    if (n > 0) svc_getreq_poll(svc_pollfd, n);
  }
  pmap_unset(DEVICE_CORE, CORE_VERSION);
  return 0;
}
