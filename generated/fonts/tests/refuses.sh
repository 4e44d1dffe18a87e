#!/bin/sh
# refuses.sh GEN_FONTS TABLE FONT_DIR WORK_DIR SED_EXPRESSION
# Alters one value of the font table and expects gen_fonts to refuse the result and write nothing.
set -u
gen=$1 table=$2 fonts=$3 work=$4 expr=$5
mkdir -p "$work"
bad="$work/bad.tbl" out="$work/bad.cpp"
rm -f "$out"
sed "$expr" "$table" > "$bad"
if cmp -s "$table" "$bad"; then echo "the expression changed nothing: $expr"; exit 1; fi
if "$gen" "$bad" "$fonts" "$out"; then echo "gen_fonts accepted: $expr"; exit 1; fi
if [ -e "$out" ]; then echo "gen_fonts wrote output for a refused table"; exit 1; fi
exit 0
