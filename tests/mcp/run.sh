#!/usr/bin/env bash
# Runs an MCP client script (client.mjs unless a third argument names
# another) against a server. The client package is installed into the build
# folder from the committed lock file when it is not there yet.
set -euo pipefail
dir="$1"
server="$(realpath "$2")"
script="${3:-client.mjs}"
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "tests/mcp: node and npm are needed (scripts/install-deps.sh installs them)" >&2
  exit 1
fi
cd "$dir"
if [ ! -d node_modules/@modelcontextprotocol/sdk ]; then
  if ! npm ci --no-audit --no-fund >npm-ci.log 2>&1; then
    cat npm-ci.log >&2
    echo "tests/mcp: npm ci could not install the MCP client package; the npm registry must be reachable once (offline?)" >&2
    exit 1
  fi
fi
exec node "$script" "$server"
