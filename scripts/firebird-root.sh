#!/usr/bin/env bash
# Makes a Firebird root folder of the project's own (the FIREBIRD variable names it) for the
# embedded engine: SuperClassic so that two processes can open one file, intl files copied
# (a linked libfbintl.so does not find its character sets), plugins and lib linked.
#   firebird-root.sh DIR [PORT]   with PORT, also a server config on 127.0.0.1:PORT
set -euo pipefail
root=$1
port=${2:-}
fb=/usr/lib/x86_64-linux-gnu/firebird/3.0
mkdir -p "$root/intl"
cp -f "$fb/intl/libfbintl.so" "$root/intl/"
cp -f /etc/firebird/3.0/fbintl.conf "$root/intl/"
cp -f /etc/firebird/3.0/plugins.conf "$root/"
ln -sfn "$fb/plugins" "$root/plugins"
ln -sfn "$fb/lib" "$root/lib"
ln -sfn "$fb/UDF" "$root/UDF"
ln -sfn "$fb/firebird.msg" "$root/firebird.msg"
{
  echo "ServerMode = SuperClassic"
  echo "Providers = Remote, Engine12, Loopback"
  echo "SecurityDatabase = $root/security3.fdb"
  echo "AuthServer = Srp, Legacy_Auth"
  echo "AuthClient = Srp, Legacy_Auth"
  echo "UserManager = Srp"
  echo "WireCrypt = Enabled"
  if [ -n "$port" ]; then
    echo "RemoteServicePort = $port"
    echo "RemoteBindAddress = 127.0.0.1"
  fi
} > "$root/firebird.conf"
[ -f "$root/databases.conf" ] || echo "security.db = $root/security3.fdb" > "$root/databases.conf"
mkdir -p "$root/lock"
