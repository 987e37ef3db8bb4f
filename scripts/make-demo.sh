#!/usr/bin/env bash
# make-demo.sh BUILD_DIR DEMO_DIR: a demo installation in DEMO_DIR. The program folder holds the
# program, "VELDORIN.INI", a Firebird root of its own (firebird/) and the three databases at the
# Windows paths the program uses (drives/c/veldorin/...). Only missing databases are made and
# existing ones are kept, so work done in the demo survives a new build; delete DEMO_DIR to
# start again.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$1; demo=$2
mkdir -p "$demo"
demo=$(cd "$demo" && pwd)
install -m 755 "$build/app/veldorin" "$demo/veldorin"
# The settings, like the databases, are made once: changes made to them in the demo stay.
[ -e "$demo/VELDORIN.INI" ] || "$top/scripts/write-settings.py" "$top/scripts/demo-settings.txt" "$demo/VELDORIN.INI"
"$top/scripts/firebird-root.sh" "$demo/firebird"
# The stations' work-area folders in the program folder ("Saida.txt", "Peditens.txt"...), and
# the same on the central server's share (a network mount in production).
for area in Interfac Interfac01 Interfac02 Interfac03 Interfac04; do
  mkdir -p "$demo/$area" "$demo/unc/127.0.0.1/veldorin/$area"
done
data=$demo/drives/c/veldorin
# Each database is made only when its file is missing; an existing one (with the work done in
# it, an open requisition of the work area) is never replaced.
missing=()
for pair in dados:dados.fdb interfac:interfac.fdb BKPPED:bkpped.fdb; do
  [ -e "$data/${pair%%:*}/veldorin.bd" ] || missing+=("$pair")
done
if [ ${#missing[@]} -gt 0 ]; then
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  only=()
  for pair in "${missing[@]}"; do only+=(--only "${pair##*:}"); done
  FIREBIRD=$demo/firebird FIREBIRD_LOCK=$demo/firebird/lock \
    "$top/scripts/make-databases.sh" "$tmp" --seed demo "${only[@]}"
  for pair in "${missing[@]}"; do
    mkdir -p "$data/${pair%%:*}"
    mv -n "$tmp/${pair##*:}" "$data/${pair%%:*}/veldorin.bd"
  done
fi
# The document types that the SNGPC tool of the pharmacy system keeps beside it.
tipodoc=$demo/drives/c/QorSNGPC2/TipoDoc.Xml
if [ ! -f "$tipodoc" ]; then
  mkdir -p "$(dirname "$tipodoc")"
  printf '%s\r\n%s' '<?xml version="1.0" standalone="yes"?>' \
    '<DATAPACKET Version="2.0"><METADATA><FIELDS><FIELD attrname="Codigo" fieldtype="i4"/><FIELD attrname="Descricao" fieldtype="string" WIDTH="50"/></FIELDS><PARAMS/></METADATA><ROWDATA><ROW Codigo="1" Descricao="CARTEIRA DE REGISTRO PROFISSIONAL"/><ROW Codigo="2" Descricao="CARTEIRA DE IDENTIDADE"/><ROW Codigo="3" Descricao="PASSAPORTE"/></ROWDATA></DATAPACKET>' \
    > "$tipodoc"
fi
