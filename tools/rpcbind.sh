#!/usr/bin/env bash
# Starts the port mapper on this host when none answers on 127.0.0.1:111 (the VXI-11 server
# registers there). Needs root to start one; says so and fails otherwise.
set -euo pipefail
answers() { rpcinfo -p 127.0.0.1 >/dev/null 2>&1; }
answers && exit 0
rpcbind_bin=$(command -v rpcbind || echo /usr/sbin/rpcbind)
if [ ! -x "$rpcbind_bin" ]; then
  echo "rpcbind.sh: rpcbind is not installed (tools/deps.sh installs it)" >&2
  exit 1
fi
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo mkdir -p /run/rpcbind
$sudo "$rpcbind_bin" -w || $sudo "$rpcbind_bin"
for _ in $(seq 50); do
  answers && exit 0
  sleep 0.1
done
echo "rpcbind.sh: the port mapper does not answer on 127.0.0.1:111" >&2
exit 1
