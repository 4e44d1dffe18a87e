#!/usr/bin/env bash
# own_portmapper.sh COMMAND [ARG...]
#   Runs COMMAND in a network and mount namespace of its own: its own loopback, a private /run
#   and its own rpcbind, so meters of tests run side by side never meet in one port mapper (its
#   TCP/UDP port 111 and its local socket /run/rpcbind.sock). Exits with COMMAND's status; a port
#   mapper that does not start fails the run, never skips it.
# own_portmapper.sh --probe
#   Exits 0 when such a namespace with a port mapper answering in it can be made here. CMake asks
#   at configure time: without it (an unprivileged user without user namespaces, no unshare) the
#   tests take turns on the host's port mapper instead.
# As root the namespaces are plain ones; otherwise a user namespace maps the user to root in it.
set -uo pipefail

self=$(readlink -f "$0")

if [ "${1:-}" != "--inside" ]; then
  if [ $# -eq 0 ]; then
    echo "usage: own_portmapper.sh COMMAND [ARG...] | --probe" >&2
    exit 2
  fi
  userns=()
  [ "$(id -u)" -eq 0 ] || userns=(--map-root-user)
  if [ "$1" = "--probe" ]; then
    exec unshare "${userns[@]}" --net --mount -- "$self" --inside rpcinfo -p 127.0.0.1 \
      >/dev/null 2>&1
  fi
  exec unshare "${userns[@]}" --net --mount -- "$self" --inside "$@"
fi
shift

# unshare made every mount private, so the tmpfs stays in this namespace (and in the namespaces
# its children make, e.g. with `ip netns exec`, which then reach this port mapper's socket).
mount -t tmpfs -o mode=755 tmpfs /run || exit 1
mkdir -p /run/rpcbind && mkdir -m 1777 /run/lock && ln -s /dev/shm /run/shm || exit 1
ip link set lo up || exit 1

rpcbind_bin=$(command -v rpcbind || echo /usr/sbin/rpcbind)
if [ ! -x "$rpcbind_bin" ]; then
  echo "own_portmapper.sh: rpcbind is not installed (tools/deps.sh installs it)" >&2
  exit 1
fi
"$rpcbind_bin" -f -w &
rpcbind_pid=$!
trap 'kill "$rpcbind_pid" 2>/dev/null; wait "$rpcbind_pid" 2>/dev/null' EXIT
trap 'exit 143' TERM INT HUP

answers=0
for _ in $(seq 100); do
  if rpcinfo -p 127.0.0.1 >/dev/null 2>&1; then
    answers=1
    break
  fi
  kill -0 "$rpcbind_pid" 2>/dev/null || break
  sleep 0.05
done
if [ "$answers" -ne 1 ]; then
  echo "own_portmapper.sh: the port mapper does not answer on 127.0.0.1:111 in the test's namespace" >&2
  exit 1
fi

# The command runs as a child (not exec'd) so that the port mapper goes with this shell.
"$@" &
child=$!
trap 'kill -TERM "$child" 2>/dev/null; wait "$child"; exit 143' TERM INT HUP
wait "$child"
