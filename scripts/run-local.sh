#!/usr/bin/env bash
# Runs the assigner in bus mode on a local bus of its own: a nats-server with
# JetStream on a free loopback port (its store and configuration under the
# build folder), every bucket and stream the assigner reads and writes, and an
# account file for it. The assigner runs in the foreground and logs to
# standard error; Ctrl-C stops it, and then the server.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD:-build}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
jobs="${JOBS:-$(nproc)}"

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j "$jobs" --target vorl-delivery-assigner vorl-assigner-bus-setup

here="$build/run-local"
mkdir -p "$here/store"
# The configuration and the account hold the password: readable by us alone.
umask 077
user="n0.vorl-delivery-assigner.local"
password="$(head -c 16 /dev/urandom | od -An -tx1 | tr -d ' \n')"
cat >"$here/server.conf" <<CONF
listen: "127.0.0.1:-1"
jetstream { store_dir: "$here/store" }
authorization { users = [ { user: "$user", password: "$password" } ] }
CONF
log="$here/nats-server.log"
: >"$log"

# In a session of its own, the server does not hear the terminal's Ctrl-C:
# the assigner stops first, on a bus still there, and the server is stopped
# on the way out, whatever way that is.
setsid nats-server -c "$here/server.conf" -l "$log" &
server=$!
stop_server() {
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
}
trap stop_server EXIT
trap 'exit 143' TERM
trap 'exit 129' HUP

port=""
for _ in $(seq 150); do
  if ! kill -0 "$server" 2>/dev/null; then
    echo "nats-server ended at start; its log:" >&2
    cat "$log" >&2
    exit 1
  fi
  if grep -q "Server is ready" "$log"; then
    port="$(grep -o 'Listening for client connections on 127.0.0.1:[0-9]*' "$log" | head -n 1 | sed 's/.*://')"
    break
  fi
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "nats-server was not ready within 15s; its log is $log" >&2
  exit 1
fi

account="$here/account.json"
cat >"$account" <<JSON
{"url":"nats://127.0.0.1:$port","node":"n0","module":"vorl-delivery-assigner","user":"$user","password":"$password"}
JSON
"$build/tests/bus/vorl-assigner-bus-setup" "$account"
echo "bus on nats://127.0.0.1:$port (log $log), account $account; Ctrl-C stops" >&2

# Not exec'd: the server is stopped once the assigner has ended.
status=0
VORL_BROKER_FILE="$account" "$build/cmd/vorl-delivery-assigner/vorl-delivery-assigner" || status=$?
exit "$status"
