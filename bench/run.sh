#!/usr/bin/env bash
# Times vesmor against two baselines in one run, on a warm page cache: wc -l (the cost of reading
# the file at all) and bench/filter.awk under mawk (the same reduction in a script). Rounds are
# interleaved so drift hits all commands alike; the outputs of vesmor and awk must be identical.
# A second file holding only the two density fields measures the skipping path against wc -l,
# and so do two files of many small density fields (a header and one data line each), one of
# them with a line of 100 MiB before the fields.
#
# usage: bench/run.sh PROGRAM quick|c60     (generated files go to bench/out/)
set -euo pipefail

usage="usage: bench/run.sh PROGRAM quick|c60"
program=${1:?$usage}
size=${2:?$usage}
case $size in
  quick) rounds=10 ;;
  c60) rounds=5 ;;
  *) echo "$usage" >&2; exit 2 ;;
esac
if [[ ! -f $program || ! -x $program ]]; then
  echo "run.sh: no executable program at '$program'; build vesmor first" >&2
  exit 1
fi
missing=()
for tool in hyperfine mawk python3 cmp wc /usr/bin/time; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if ((${#missing[@]})); then
  # Debian's package names: /usr/bin/time is in time, cmp in diffutils, wc in coreutils.
  packages=$(printf '%s\n' "${missing[@]}" |
    sed 's,^/usr/bin/time$,time,; s,^cmp$,diffutils,; s,^wc$,coreutils,' | tr '\n' ' ')
  echo "run.sh: not installed: ${missing[*]}" >&2
  echo "run.sh: install them with: scripts/install-packages ${packages% }" >&2
  exit 1
fi

here=$(cd "$(dirname "$0")" && pwd)
program=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")
out=$here/out
mkdir -p "$out"
full=$out/$size.fchk
density=$out/${size}_density.fchk
small=$out/${size}_small_fields.fchk
long=$out/${size}_small_fields_long_line.fchk

make_input() { # path, extra generator flags
  local path=$1
  shift
  [[ -f $path ]] && return
  echo "generating $path"
  python3 "$here/make_fchk.py" --size "$size" "$@" "$path.part"
  mv "$path.part" "$path"
}
make_input "$full"
make_input "$density" --only-density
make_input "$small" --small-fields
make_input "$long" --small-fields --long-line

q() { printf '%q' "$1"; }

# Runs `rounds` rounds of hyperfine, one timed run per command each, collecting JSON in $2.
# Arguments: input file, json directory, then name/command pairs.
timed_rounds() {
  local file=$1 dir=$2
  shift 2
  rm -rf "$dir" && mkdir -p "$dir"
  local args=() r
  while (($#)); do args+=(-n "$1" "$2"); shift 2; done
  for ((r = 1; r <= rounds; r++)); do
    hyperfine --style none --runs 1 --prepare "cat $(q "$file") > /dev/null" \
      --export-json "$dir/round$r.json" "${args[@]}"
  done
}

medians() { # json directory -> lines "name median_seconds"
  python3 - "$1" <<'EOF'
import glob, json, statistics, sys
times = {}
for path in glob.glob(sys.argv[1] + "/round*.json"):
    for result in json.load(open(path))["results"]:
        times.setdefault(result["command"], []).extend(result["times"])
for name, values in times.items():
    print(name, statistics.median(values))
EOF
}

ratio() { python3 -c "import sys; print('%.2f' % (float(sys.argv[1]) / float(sys.argv[2])))" "$@"; }

peak_kb() { # file -> vesmor's peak resident set in KB
  /usr/bin/time -f %M -o "$out/time.txt" "$program" "$1" > /dev/null
  cat "$out/time.txt"
}

median_vesmor='' median_wc='' median_awk=''
report() { # json directory; sets median_NAME for each command
  local name value
  while read -r name value; do
    printf '  median %-7s %8.3f s\n' "$name" "$value"
    printf -v "median_$name" '%s' "$value"
  done < <(medians "$1")
}

reduced=$out/${size}_new.fch
awk_out=$out/${size}_awk.fch
echo "file $(basename "$full"): $(wc -c < "$full") bytes, $rounds interleaved rounds"
timed_rounds "$full" "$out/json_full" \
  vesmor "$(q "$program") $(q "$full")" \
  wc "wc -l $(q "$full")" \
  awk "mawk -f $(q "$here/filter.awk") $(q "$full") > $(q "$awk_out")"
cmp "$reduced" "$awk_out"
echo "  vesmor and awk outputs identical ($(wc -c < "$reduced") bytes)"
report "$out/json_full"
echo "  vesmor/wc  $(ratio "$median_vesmor" "$median_wc")"
echo "  awk/vesmor $(ratio "$median_awk" "$median_vesmor")"
echo "  vesmor peak memory $(peak_kb "$full") KB"

# Times vesmor against wc -l on a file and checks vesmor's output. Arguments: input file, name.
against_wc() {
  local file=$1 name=$2
  echo "file $(basename "$file"): $(wc -c < "$file") bytes, $rounds interleaved rounds"
  timed_rounds "$file" "$out/json_$name" \
    vesmor "$(q "$program") $(q "$file")" \
    wc "wc -l $(q "$file")"
  report "$out/json_$name"
  echo "  vesmor/wc  $(ratio "$median_vesmor" "$median_wc")"
  echo "  vesmor peak memory $(peak_kb "$file") KB"
}

reduced_of() { echo "${1%.fchk}_new.fch"; }

same_as_awk() { # input file: vesmor's output of it must be the awk script's
  local awk_out=${1%.fchk}_awk.fch
  mawk -f "$here/filter.awk" "$1" > "$awk_out"
  cmp "$(reduced_of "$1")" "$awk_out"
  echo "  vesmor and awk outputs identical ($(wc -c < "$awk_out") bytes)"
}

against_wc "$density" density
same_as_awk "$density"
against_wc "$small" small
same_as_awk "$small"
against_wc "$long" long
# mawk takes minutes over a line of 100 MiB; the output must be that of the file without the
# long line, behind the long line's first 200 bytes.
{ head -c 200 "$long"; printf '\r\n'; cat "$(reduced_of "$small")"; } | cmp - "$(reduced_of "$long")"
echo "  vesmor's output is that of $(basename "$small") behind the long line's first 200 bytes"
