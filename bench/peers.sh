#!/usr/bin/env bash
# The picture pipeline beside other tools doing the same work on this machine: PCX decode, Mitchell
# shrink to the preview size, the two together, the whole `vantorel-cli preview` process beside
# ImageMagick's `convert`, a folder of 500 cockpits thumbnailed one process each, the start of a
# fresh process beside /bin/true's, the first preview in a fresh process, and the window's start to
# its first frame (offscreen, with a cockpit loaded). Ours run twice: on every kernel set the
# processor has, and on the AVX2 kernels alone (VANTOREL_KERNELS=avx2, as "vantorel-avx2").
# Medians in microseconds, wall and CPU; the best of the rounds' medians (a shared machine only
# ever slows a run down).
#
# usage: bench/peers.sh BENCH CLI [WINDOW] [--quick] [--rounds N]
#   BENCH  the vantorel-bench program, CLI the vantorel-cli program, WINDOW the vantorel program
#          (default: the one beside CLI; without one, no window-start row)
#   --quick     only the preview sizes (640x480, 640x400), shorter measurements
#   --rounds N  every measurement N times, interleaved (default 3)
# Environment: PEERS_BUDGET seconds per measurement (default 1.0, --quick 0.4), PEERS_MIN_REPS.
#
# Peers (Debian packages, see scripts/install-deps): Pillow (python3-pil; BICUBIC, its support-2
# cubic, as it has no Mitchell), ImageMagick's MagickCore (libmagickcore-6.q16-dev; MitchellFilter,
# 1 and 2 threads) and its convert, stb_image_resize (libstb-dev; STBIR_FILTER_MITCHELL), netpbm's
# pcxtoppm and pamscale -filter=mitchell (whole processes, less a run on a 1x1 picture), libvips
# (libvips-dev; vips_reduce with VIPS_KERNEL_MITCHELL, 1 and 2 threads, cache off) and sharp
# (npm's, the version bench/peers/package.json pins, installed into the folder of BENCH;
# kernel "mitchell", 1 and 2 threads, cache off). Neither libvips nor sharp reads PCX: their
# pipeline rows are the shrink alone, from the pixels in memory. A peer that is not there is
# skipped with one line.
# Labels: op decode size 640x480-8bit; op shrink size 640x480->320x240; op pipeline size
# 640x480-8bit->320x240; op preview-process size 640x480; op first-call size 640x480-8bit->320x240;
# op window-start size offscreen-svga-sample; op thumbnail-folder size 500x640x480->256;
# op start size process.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
[ $# -ge 2 ] || { sed -n '2,/^set -euo/p' "$0" | sed '$d'; exit 2; }
bench=$(realpath "$1") cli=$(realpath "$2")
shift 2
window=$(dirname "$cli")/vantorel
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then window=$1; shift; fi
if [ -x "$window" ]; then window=$(realpath "$window"); else window=; fi
quick=0 rounds=3
while [ $# -gt 0 ]; do
  case $1 in
    --quick) quick=1 ;;
    --rounds) rounds=$2; shift ;;
    *) echo "peers.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
py=/usr/bin/python3
convert=/usr/bin/convert

if [ $quick = 1 ]; then
  sizes="640x480 640x400"; export PEERS_BUDGET=${PEERS_BUDGET:-0.4}
else
  sizes="640x480 640x400 1280x960 2560x1920 5120x3840"; export PEERS_BUDGET=${PEERS_BUDGET:-1.0}
fi
export PEERS_MIN_REPS=${PEERS_MIN_REPS:-11}
# Freed memory stays in the heap for every tool alike, so that repetitions measure the work and
# not fresh pages (the first-call row measures those).
export GLIBC_TUNABLES=glibc.malloc.trim_threshold=4000000000:glibc.malloc.mmap_threshold=33554432:glibc.malloc.top_pad=67108864

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pics=$work/pics bin=$work/bin out=$work/lines.tsv
mkdir -p "$bin"
log() { echo "peers.sh: $*" >&2; }

log "pictures"
"$bench" --pictures "$pics"
pnmfile=$work/trivial.ppm
printf 'P6\n1 1\n255\n\0\0\0' > "$pnmfile"
ppmtopcx < "$pnmfile" > "$work/trivial.pcx" 2>/dev/null
log "harnesses"
cc -O2 -o "$bin/stb_bench" "$here/peers/stb_bench.c" -lm
cc -O2 -o "$bin/spawn_bench" "$here/peers/spawn_bench.c"
cc -O2 -o "$bin/folder_bench" "$here/peers/folder_bench.c"
# shellcheck disable=SC2046  # pkg-config's words
cc -O2 $(pkg-config --cflags MagickCore) -o "$bin/magick_bench" "$here/peers/magick_bench.c" $(pkg-config --libs MagickCore)
vips=0
if pkg-config --exists vips; then
  # shellcheck disable=SC2046  # pkg-config's words
  cc -O2 $(pkg-config --cflags vips) -o "$bin/vips_bench" "$here/peers/vips_bench.c" $(pkg-config --libs vips) && vips=1
fi
[ $vips = 1 ] || log "skipped libvips: no libvips-dev (scripts/install-deps installs it)"
# sharp into the folder of BENCH, as the lock file pins it; kept while the lock file is the same.
modules=$(dirname "$bench")/node_modules sharp=0
if command -v npm >/dev/null 2>&1 && command -v node >/dev/null 2>&1; then
  prefix=$(dirname "$bench")
  if cmp -s "$here/peers/package-lock.json" "$prefix/package-lock.json" && [ -f "$modules/sharp/package.json" ]; then
    sharp=1
  else
    cp "$here/peers/package.json" "$here/peers/package-lock.json" "$prefix/"
    if npm ci --prefix "$prefix" --no-audit --no-fund --loglevel=error >&2; then sharp=1; else rm -f "$prefix/package-lock.json"; fi
  fi
  [ $sharp = 1 ] || log "skipped sharp: npm could not install it"
else
  log "skipped sharp: no npm"
fi

decode=() shrink=() pipeline=() rawpipeline=()
for s in $sizes; do
  case $s in 640x400) t=300x200 ;; *) t=320x240 ;; esac
  decode+=(decode "$pics/cockpit_${s}_8.pcx" "$s-8bit" - decode "$pics/cockpit_${s}_24.pcx" "$s-24bit" -)
  shrink+=(shrink "$pics/cockpit_$s.ppm" "$s" "$t")
  pipeline+=(pipeline "$pics/cockpit_${s}_8.pcx" "$s-8bit" "$t")
  rawpipeline+=(pipeline "$pics/cockpit_$s.ppm" "$s-8bit" "$t")
done

# A folder of 500 cockpit files and the same 500 pictures extracted as PCX files, thumbnailed at
# 256 px one process each. Until vantorel-cli has a thumbnail command, the row says so.
folder=$work/folder
mkdir -p "$folder/out"
"$cli" extract "$pics/cockpit_640x480.vtl" "$folder/cockpit.pcx" > /dev/null
for i in $(seq -w 1 500); do
  cp "$pics/cockpit_640x480.vtl" "$folder/cockpit$i.vtl"
  cp "$folder/cockpit.pcx" "$folder/cockpit$i.pcx"
  echo "$folder/cockpit$i.vtl $folder/out/vantorel$i.png" >> "$folder/vtl.list"
  echo "$folder/cockpit$i.pcx $folder/out/convert$i.png" >> "$folder/pcx.list"
done
thumbnail=0
if "$cli" help thumbnail >/dev/null 2>&1; then thumbnail=1; else log "skipped the thumbnail folder for vantorel: no thumbnail command"; fi

: > "$out"
run() { { "$@" || log "failed: $*"; } | awk -v r="$round" -F'\t' 'NF >= 8 { print r "\t" $0; fflush() }' | tee -a "$out" >&2; }
# COMMAND's lines with their tool named TOOL: as_tool TOOL COMMAND ARGS...
as_tool() {
  local tool=$1
  shift
  "$@" | awk -v t="$tool" 'BEGIN { FS = OFS = "\t" } { $1 = t; print; fflush() }'
}

# The first preview of a fresh process, 21 processes: the median CPU and wall time, the faults,
# and the largest peak memory.
first_call() {
  local file=$1 label=$2 w=$3 h=$4
  for _ in $(seq 21); do "$bench" --first-call "$file" "$w" "$h"; done | awk -v label="$label" '
    $1 == "ok" { cpu[n] = $3; wall[n] = $5; faults[n] = $7; if ($9 > peak) peak = $9; n++ }
    function median(a,   i, j, t) { for (i = 0; i < n; i++) for (j = i + 1; j < n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
                                    return n % 2 ? a[int(n / 2)] : (a[n / 2 - 1] + a[n / 2]) / 2 }
    END { if (n) printf "vantorel\tfirst-call\t%s\t%.1f\t-\t-\t%d\t%.1f\t%d faults, peak %.1f MB\n", label, median(wall), n, median(cpu), median(faults), peak / 1024 }'
}

# The window's start to its first frame on Qt's offscreen platform, with the sample cockpit loaded,
# 21 processes: the median CPU and wall time as the program reports them
# (VANTOREL_EXIT_AFTER_FIRST_FRAME). A home of its own holds a stored GP2 folder, so that no folder
# dialog comes first.
window_start() {
  local file=$1 label=$2
  for _ in $(seq 21); do
    env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" \
      QT_QPA_PLATFORM=offscreen VANTOREL_EXIT_AFTER_FIRST_FRAME=1 timeout 30 "$window" "$file"
  done | awk -v label="$label" '
    $1 == "ok" { cpu[n] = $3; wall[n] = $5; n++ }
    function median(a,   i, j, t) { for (i = 0; i < n; i++) for (j = i + 1; j < n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
                                    return n % 2 ? a[int(n / 2)] : (a[n / 2 - 1] + a[n / 2]) / 2 }
    END { if (n) printf "vantorel\twindow-start\t%s\t%.1f\t-\t-\t%d\t%.1f\tfrom exec to the first frame\n", label, median(wall), n, median(cpu) }'
}
if [ -n "$window" ]; then
  mkdir -p "$work/home/.config/vantorel" "$work/GP2" "$work/runtime"
  chmod 700 "$work/runtime"
  { printf MZ; head -c 1299998 /dev/zero; } > "$work/GP2/GP2.EXE"
  printf '[Vantorel]\nPATH=%s\n' "$work/GP2" > "$work/home/.config/vantorel/vantorel.ini"
fi

for ((round = 1; round <= rounds; round++)); do
  log "round $round of $rounds"
  run "$bench" --peers "$pics"
  run as_tool vantorel-avx2 env VANTOREL_KERNELS=avx2 "$bench" --peers "$pics"
  run "$py" "$here/peers/pil_bench.py" "${decode[@]}" "${shrink[@]}" "${pipeline[@]}"
  run "$bin/magick_bench" 1 "${decode[@]}" "${shrink[@]}" "${pipeline[@]}"
  run "$bin/magick_bench" 2 "${shrink[@]}" "${pipeline[@]}"
  run "$bin/stb_bench" "${shrink[@]}"
  if [ $vips = 1 ]; then
    run "$bin/vips_bench" 1 "${shrink[@]}" "${rawpipeline[@]}"
    run "$bin/vips_bench" 2 "${shrink[@]}" "${rawpipeline[@]}"
  fi
  if [ $sharp = 1 ]; then
    run node "$here/peers/sharp_bench.mjs" "$modules" 1 "${shrink[@]}" "${rawpipeline[@]}"
    run node "$here/peers/sharp_bench.mjs" "$modules" 2 "${shrink[@]}" "${rawpipeline[@]}"
  fi
  run "$bin/spawn_bench" netpbm-base decode trivial -- pcxtoppm "$work/trivial.pcx"
  run "$bin/spawn_bench" netpbm-base shrink trivial -- pamscale -filter=mitchell -width=1 -height=1 "$pnmfile"
  for ((k = 0; k < ${#decode[@]}; k += 4)); do
    run "$bin/spawn_bench" netpbm decode "${decode[k+2]}" -- pcxtoppm "${decode[k+1]}"
  done
  for ((k = 0; k < ${#shrink[@]}; k += 4)); do
    t=${shrink[k+3]}
    run "$bin/spawn_bench" netpbm shrink "${shrink[k+2]}->$t" -- pamscale -filter=mitchell -width="${t%x*}" -height="${t#*x}" "${shrink[k+1]}"
  done
  # The whole command a user runs: decode, Mitchell shrink, PNG written.
  run "$bin/spawn_bench" vantorel preview-process 640x480 -- "$cli" preview "$pics/cockpit_640x480.vtl" "$work/ours.png"
  run "$bin/spawn_bench" convert preview-process 640x480 -- "$convert" "$pics/cockpit_640x480_8.pcx" -filter Mitchell -resize '320x240!' "$work/theirs.png"
  # A fresh process: its start alone, and the whole preview, beside /bin/true's.
  run "$bin/spawn_bench" true start process -- /bin/true
  run "$bin/spawn_bench" vantorel start process -- "$cli" --version
  if [ $thumbnail = 1 ]; then
    run "$bin/folder_bench" vantorel thumbnail-folder "500x640x480->256" "$folder/vtl.list" -- "$cli" thumbnail "{in}" "{out}" 256
  fi
  run "$bin/folder_bench" convert thumbnail-folder "500x640x480->256" "$folder/pcx.list" -- "$convert" "{in}" -filter Mitchell -resize 256x256 "{out}"
  run first_call "$pics/cockpit_640x480_8.pcx" "640x480-8bit->320x240" 320 240
  [ $quick = 1 ] || run first_call "$pics/cockpit_5120x3840_8.pcx" "5120x3840-8bit->320x240" 320 240
  [ -z "$window" ] || run window_start "$here/../examples/svga-sample.vtl" offscreen-svga-sample
done

"$py" "$here/peers/table.py" "$out" "$rounds"
