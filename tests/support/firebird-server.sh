#!/usr/bin/env bash
# Starts a Firebird server for a test on 127.0.0.1:PORT with a root folder of its own.
#   firebird-server.sh ROOT PORT [ALIAS=FILE ...]
# Each ALIAS=FILE maps a database name the program uses (a Windows path) to a file here, as a
# server on Linux does in databases.conf. SYSDBA's password is quillwort (the program's default)
# unless VELDORIN_DB_PASSWORD says otherwise. Prints the server's process id once it listens.
set -euo pipefail
root=$1; port=$2; shift 2
here=$(cd "$(dirname "$0")/../.." && pwd)
"$here/scripts/firebird-root.sh" "$root" "$port"
{
  echo "security.db = $root/security3.fdb"
  for alias in "$@"; do echo "${alias%%=*} = ${alias#*=}"; done
} > "$root/databases.conf"
export FIREBIRD=$root FIREBIRD_LOCK=$root/lock
if [ ! -f "$root/security3.fdb" ]; then
  password=${VELDORIN_DB_PASSWORD:-quillwort}
  isql-fb -q -bail > "$root/security.log" 2>&1 <<SQL
CREATE DATABASE '$root/security3.fdb' USER 'SYSDBA';
CREATE USER SYSDBA PASSWORD '$password' USING PLUGIN Srp;
COMMIT;
SQL
fi
/usr/sbin/firebird > "$root/server.log" 2>&1 &
pid=$!
for _ in $(seq 1 100); do
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    echo "$pid"
    exit 0
  fi
  kill -0 "$pid" 2>/dev/null || { cat "$root/server.log" >&2; exit 1; }
  sleep 0.1
done
kill "$pid"
echo "firebird server did not listen on port $port" >&2
exit 1
