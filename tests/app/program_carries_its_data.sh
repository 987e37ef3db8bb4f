#!/bin/sh
# program_carries_its_data.sh BUILD-TOOL BUILD-DIR PROGRAM: the program's own build step writes its
# crash-reporter data, so building the program target alone gives a program with its ZVDATA section.
set -eu
tool=$1 dir=$2 program=$3
# The commands that build the program, as the build tool runs them for that target alone.
"$tool" -C "$dir" -t commands veldorin > "$dir/veldorin.commands"
last=$(tail -n 1 "$dir/veldorin.commands")
case $last in
  *zvdata-gen*"$program"*) ;;
  *) echo "the program's own build does not end by writing its data: $last"; exit 1 ;;
esac
readelf -S -W "$program" | grep -q ' ZVDATA ' || { echo "no ZVDATA section in $program"; exit 1; }
