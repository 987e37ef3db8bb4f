#!/usr/bin/env bash
# screenshots.sh [OUT_DIR]: runs the requisition desk on a fresh demo installation under Xvfb,
# logs in as MARIA through the keyboard and saves "login.png" (the login panel),
# "requisicao.png" (the requisition panel), "pesquisa.png" (the requisition search with the
# station's requisitions), "visualizacao.png" (the preview of the requisition text), "itens.png"
# and "opcoes.png" (the item search and its choice list), "estoque.png" (the stock panel) and
# "unidade.png" (the health-unit form) into
# OUT_DIR (default: screenshots/), then leaves with "Sair". Then the crash reporter's windows:
# "dialogo_sobre_a_mesa.png" (its classic dialog over the desk, after a requisition width that is
# not a number makes the preview raise), the detailed dialog on each tab ("dialogo_geral.png",
# "dialogo_pilha.png", "dialogo_modulos.png", "dialogo_processos.png", "dialogo_assembler.png",
# "dialogo_cpu.png") and compact ("dialogo_recolhido.png"), "dialogo_classico.png",
# "dialogo_pedido.png" (the request for the steps) and "janela_envio.png" (the send progress). Needs xvfb, xdotool and imagemagick (apt-get install -y xvfb xdotool imagemagick).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$top/screenshots}
mkdir -p "$out"
out=$(cd "$out" && pwd)
cd "$top"
scripts/build.sh build >/dev/null
work=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
scripts/make-demo.sh build "$work/demo" >/dev/null

# A free display number.
n=90
while [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=":$n"
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done

export FIREBIRD=$work/demo/firebird FIREBIRD_LOCK=$work/demo/firebird/lock VELDORIN_DB_EMBEDDED=1
# The desk at its login panel, its window at the top left.
start_desk() {
  "$work/demo/veldorin" &
  app_pid=$!
  win=$(xdotool search --sync --onlyvisible --name "VELDORIN" | head -n 1)
  xdotool windowmove "$win" 0 0 windowfocus --sync "$win"
  sleep 1
}
log_in() {
  xdotool type --delay 50 "maria"
  xdotool key Return
  xdotool type --delay 50 "1234"
  xdotool key Return
  sleep 2
}
# The search: Alt+Q opens it; the station "01" lists its requisitions; the "Esc" button leaves.
search_station() {
  xdotool key alt+q
  sleep 1
  xdotool key Up
  xdotool type --delay 50 "01"
  xdotool key Return
  sleep 1
}
leave_search() {
  xdotool mousemove 138 469 click 1
  sleep 1
}
# The preview ("Visualizar Impressão").
open_preview() {
  xdotool mousemove 692 499 click 1
  sleep 1
}

start_desk
import -window root -crop 808x608+0+0 "$out/login.png"
log_in
import -window root -crop 808x608+0+0 "$out/requisicao.png"
search_station
import -window root -crop 808x608+0+0 "$out/pesquisa.png"
leave_search
# The preview, then "Voltar".
open_preview
import -window root -crop 808x608+0+0 "$out/visualizacao.png"
xdotool mousemove 707 535 click 1
sleep 1

# The item search from the grid (Insert), the choice list of a description, then back.
xdotool mousemove 400 286 click 1
sleep 0.5
xdotool key Insert
sleep 1
import -window root -crop 808x608+0+0 "$out/itens.png"
xdotool type --delay 50 "luva"
xdotool key Return
sleep 1
import -window root -crop 808x608+0+0 "$out/opcoes.png"
xdotool key Escape
sleep 0.5
xdotool key Escape
sleep 1

# The stock panel of the current item ("Consultar Estoque").
xdotool mousemove 300 541 click 1
sleep 1
import -window root -crop 808x608+0+0 "$out/estoque.png"
xdotool key Escape
sleep 1

# The health-unit form: a name two units share opens the list.
xdotool mousemove 245 66 click 1
sleep 0.5
xdotool key ctrl+a
xdotool type --delay 50 "Ubs Jardim América"
xdotool key Return
sleep 2
import -window root -crop 808x608+0+0 "$out/unidade.png"
xdotool key Escape
sleep 0.5
xdotool mousemove 684 456 click 1  # "Voltar"
sleep 1

xdotool key alt+r
for _ in $(seq 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app_pid" 2>/dev/null; then
  echo "the program did not leave with Sair" >&2
  exit 1
fi
wait "$app_pid" || true
app_pid=

# The reporter's classic dialog over the desk: the search's preview builds the requisition text,
# whose width setting is now not a number.
sed 's/^LAGURA DA REQUISICAO (QDE TRACOS)=.*/LAGURA DA REQUISICAO (QDE TRACOS)=larga/' \
  scripts/demo-settings.txt >"$work/broken-settings.txt"
scripts/write-settings.py "$work/broken-settings.txt" "$work/demo/VELDORIN.INI"
start_desk
log_in
search_station
leave_search
open_preview
sleep 2
import -window root "$out/dialogo_sobre_a_mesa.png"
xdotool key Escape
sleep 1
kill "$app_pid" 2>/dev/null || true
wait "$app_pid" 2>/dev/null || true
app_pid=

# The reporter's windows one by one, from the dialogs' test program.
mkdir -p "$work/config"
QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$work/config" VELDORIN_DIALOG_PICTURES="$out" \
  build/tests/crash/windows/crash_windows_tests --gtest_filter=DialogPicturesChild.Xvfb >/dev/null

echo "$out/login.png"
echo "$out/requisicao.png"
echo "$out/pesquisa.png"
echo "$out/visualizacao.png"
echo "$out/itens.png"
echo "$out/opcoes.png"
echo "$out/estoque.png"
echo "$out/unidade.png"
for f in dialogo_sobre_a_mesa dialogo_geral dialogo_pilha dialogo_modulos dialogo_processos dialogo_assembler \
  dialogo_cpu dialogo_recolhido dialogo_classico dialogo_pedido janela_envio; do
  echo "$out/$f.png"
done
