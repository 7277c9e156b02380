#!/usr/bin/env bash
# Measures vrxmtrk and vrxmemstat: the benchmarks of the program's own work
# and of the engine's stream encoding, then whole runs of every mode on
# generated instances, each taking its turn with the floor of the work it
# does (the same snapshots walked and one line formatted per pool), and
# prints the targets with the ratios measured in this one run:
#
#   own work   vrxmtrk's own work (the run less its start-up and engine
#              calls) against the floor walk: at most 2.5 x in columns
#              (-i -d -a -p), 8 x with -a -v
#   stand-in   start-up and engine calls at most half of a column run, from
#              10^5 applications on
#   memory     every mode's peak RSS at most 1.25 x the largest snapshot
#              + 16 MiB
#   json, html, live   vrxmemstat against vrxmtrk's column run, the JSON,
#              and one JSON sample
#   format     the stand-in's formatter against vsnprintf, column form
#   per pool   CPU per pool of every mode from the second largest size to
#              the largest grows at most 1.05 x
#   reads      instance.json opened once in a column run
#
#   scripts/bench.sh [build-dir]            (default build-bench)
#
#   BENCH_SIZES     applications of the generated instances ("1000 10000 100000")
#   BENCH_LARGE     1 adds 1000000 applications (a run of every mode takes
#                   tens of seconds there, the whole measurement many minutes)
#   BENCH_REPEAT    runs of every whole-run measurement; the best counts (5)
#   BENCH_MIN_TIME  minimum seconds of each benchmark (0.2)
#   BENCH_REPETITIONS  repetitions of each benchmark; the best counts (3)
#   BENCH_FILTER    which benchmarks run (all)
set -euo pipefail

build=${1:-build-bench}
bin=$build/bin
read -r -a sizes <<< "${BENCH_SIZES:-1000 10000 100000}"
if [ "${BENCH_LARGE:-0}" = 1 ]; then
  sizes+=(1000000)
fi
mapfile -t sizes < <(printf '%s\n' "${sizes[@]}" | sort -n -u)
repeat=${BENCH_REPEAT:-5}
split=$build/lib/libvrxbench_split.so
plain=$build/lib/libvrxbench_vsnprintf.so
for tool in "$bin/vrxmtrk" "$bin/vrxmemstat" "$bin/vrxmkinstance" "$bin/vrxbench_floor" \
            "$bin/vrxbench_live" "$bin/mtrk_bench" "$split" "$plain"; do
  [ -e "$tool" ] || { echo "bench.sh: $tool is missing; build with the bench preset" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "bench.sh: /usr/bin/time is missing (package time)" >&2; exit 1; }

# Output goes to /dev/null throughout; should it be an ordinary file (as it
# has been found on a shared machine), every write lands in memory and the
# floor's lines cost something else than in a run.
[ -c /dev/null ] || echo "bench.sh: warning: /dev/null is not the null device; writes to it cost more than they should" >&2

work=$(mktemp -d /tmp/vrxbench.XXXXXX)
trap 'rm -rf "$work"' EXIT
started=$(date +%s)

echo "== vrxmtrk benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo
benchmarkArgs=(--benchmark_color=false --benchmark_min_time="${BENCH_MIN_TIME:-0.2}"
               --benchmark_repetitions="${BENCH_REPETITIONS:-3}")
[ -z "${BENCH_FILTER:-}" ] || benchmarkArgs+=(--benchmark_filter="$BENCH_FILTER")
# The benchmarks' own targets are kept for the one block of targets at the
# end; the rest shows as it comes.
"$bin/mtrk_bench" "${benchmarkArgs[@]}" | awk -v kept="$work/benchmarkTargets" '
  /^Targets from the benchmarks/ { targets = 1; next }
  targets && / (holds|misses)$/ { sub(/^ +/, ""); print "  benchmark  " $0 > kept; next }
  { print; fflush() }'
touch "$work/benchmarkTargets"

# The least and the greatest of the numbers on standard input.
least() { sort -g | head -n 1; }
greatest() { sort -g | tail -n 1; }

# measure NAME COMMAND...: runs the command once under /usr/bin/time with
# the CPU split preloaded into it (libvrxbench_split: the CPU time before
# main, inside the engine's set-up and snapshot calls, and in all, read
# from within the process, to the nanosecond) and appends
# "wall peak-KiB startup engine total" to $work/NAME.runs. Its output goes
# to /dev/null: a file would make the writes cost what the page cache
# costs, gigabytes of it at 10^6 applications.
measure() {
  local name=$1; shift
  /usr/bin/time -f '%e %M' -o "$work/time" \
    env LD_PRELOAD="$split" VRXBENCH_SPLIT="$work/split" "$@" > /dev/null
  echo "$(cat "$work/time") $(sed 's/[a-z]*=//g' "$work/split")" >> "$work/$name.runs"
}

# summarise NAME: one line of the runs of NAME: the best wall time, the
# largest peak KiB, the best total CPU, the least own work (total less
# start-up less engine), and the share of the start-up and the engine in
# the run whose total was least. The best of several runs is the one least
# disturbed by the rest of the machine; the peak memory is the worst seen.
summarise() {
  awk '
    NR == 1 || $1 < wall { wall = $1 }
    $2 > rss { rss = $2 }
    NR == 1 || $5 < total { total = $5; share = ($5 > 0 ? ($3 + $4) / $5 : 0); start = $3; engine = $4 }
    NR == 1 || $5 - $3 - $4 < own { own = $5 - $3 - $4 }
    END { printf "%.3f %d %.6f %.6f %.6f %.6f %.6f\n", wall, rss, total, own, start, engine, share }
  ' "$work/$1.runs"
}

# The two commands of vrxmtrk that are measured; the floor takes the same
# options.
commands=("-i -d -a -p" "-a -v")

echo
echo "== Whole runs on generated instances (eight pools per application), best of $repeat, taken in turn."
echo "   CPU: user + system of the process, read within it at its end; the run splits into its start-up"
echo "   (the engine's libraries load and read instance.json), the engine's set-up and snapshot calls,"
echo "   and own, the program's own work. share: start-up and engine of the whole (the run of least CPU)."
echo "   take: the same snapshots taken alone, walk: the floor of the own work (vrxbench_floor: the same"
echo "   streams walked, one snprintf per pool to /dev/null). own vsn: own work with the C library's"
echo "   vsnprintf behind ossSnprintf. live: one refresh of the live view (sample, model, a 120 x 40"
echo "   screen), its time that of the refresh and its memory that of the process (vrxbench_live)."
printf '%-8s %-12s %8s %7s %8s %8s %8s %8s %7s %8s %8s %6s %8s %8s %8s %8s\n' \
  apps mode pools "wall s" "CPU s" "ns/pool" "RSS MiB" "limit" "start s" "engine s" "own s" \
  share "take s" "walk s" "own/walk" "own vsn"

# A record per mode and size in $work/records:
#   apps mode pools wall rss-KiB cpu own start engine share largest take walk ownPlain
# (take, walk and ownPlain 0 where they do not apply).
row() {
  echo "$1" | awk '{
    limit = 1.25 * $11 / 1048576 + 16
    mode = $2 == "-i-d-a-p" ? "-i -d -a -p" : $2 == "-a-v" ? "-a -v" : $2
    printf "%-8s %-12s %8d %7.2f %8.3f %8.0f %8.1f %8.1f", $1, mode, $3, $4, $6, $6 / $3 * 1e9, $5 / 1024, limit
    if ($2 == "live") { print ""; next }
    printf " %7.3f %8.3f %8.3f %5.0f%%", $8, $9, $7, 100 * $10
    if ($13 > 0)
      printf " %8.3f %8.4f %8.1f", $12, $13, $7 / $13
    if ($14 > 0)
      printf " %8.3f", $14
    print ""
  }'
}

for apps in "${sizes[@]}"; do
  dir=$work/i$apps
  mkdir -p "$dir"
  "$bin/vrxmkinstance" --applications "$apps" -o "$dir/instance.json"
  # The outputs, from runs of their own that are not timed: the column run
  # through the C library's vsnprintf must print the same bytes, and the
  # targets show the sizes of vrxmemstat's documents.
  VRX_INSTANCE_DIR="$dir" "$bin/vrxmtrk" -i -d -a -p > "$work/columns.out"
  LD_PRELOAD=$plain VRX_INSTANCE_DIR="$dir" "$bin/vrxmtrk" -i -d -a -p > "$work/plain.out"
  cmp -s "$work/plain.out" "$work/columns.out" ||
    echo "bench.sh: the run with vsnprintf printed other bytes" >&2
  for format in json html; do
    VRX_INSTANCE_DIR="$dir" "$bin/vrxmemstat" --format "$format" > "$work/$format.out"
  done
  echo "$apps $(stat -c %s "$work/json.out") $(stat -c %s "$work/html.out")" >> "$work/bytes"
  rm -f "$work"/*.out
  # Every mode and its floor take turns, so that a change in the machine's
  # load weighs on all of them alike.
  for _ in $(seq "$repeat"); do
    for c in 0 1; do
      read -r -a options <<< "${commands[$c]}"
      measure "mtrk$c.$apps" env VRX_INSTANCE_DIR="$dir" "$bin/vrxmtrk" "${options[@]}"
      VRX_INSTANCE_DIR="$dir" "$bin/vrxbench_floor" "${options[@]}" --repeat 3 >> "$work/floor$c.$apps.runs"
      if [ "$c" -eq 0 ]; then
        # The same split with the C library's vsnprintf behind ossSnprintf.
        LD_PRELOAD="$split $plain" VRXBENCH_SPLIT=$work/split VRX_INSTANCE_DIR="$dir" \
          "$bin/vrxmtrk" "${options[@]}" > /dev/null
        awk -F'[= ]' '{ printf "%.6f\n", $6 - $2 - $4 }' "$work/split" >> "$work/plain.$apps.runs"
        # vrxmemstat's reports of the same pools.
        measure "json.$apps" env VRX_INSTANCE_DIR="$dir" "$bin/vrxmemstat" --format json
        measure "html.$apps" env VRX_INSTANCE_DIR="$dir" "$bin/vrxmemstat" --format html
      fi
    done
  done
  # The live view's refresh and one JSON sample, best of $repeat each in one
  # process; its peak memory is that of the view holding its samples, the
  # one before and the latest, as from its second refresh on.
  /usr/bin/time -f '%e %M' -o "$work/time" env VRX_INSTANCE_DIR="$dir" "$bin/vrxbench_live" \
    "$(( repeat > 2 ? repeat : 2 ))" > "$work/live.$apps"
  read -r _ liveRss < "$work/time"

  for c in 0 1; do
    floorRuns=$work/floor$c.$apps.runs
    largest=$(sed 's/.*largest=\([0-9]*\).*/\1/' "$floorRuns" | greatest)
    pools=$(sed 's/.*pools=\([0-9]*\).*/\1/' "$floorRuns" | head -n 1)
    take=$(sed 's/.*take=\([0-9.]*\).*/\1/' "$floorRuns" | least)
    walk=$(sed 's/.*walk=\([0-9.]*\).*/\1/' "$floorRuns" | least)
    ownPlain=0
    [ "$c" -eq 1 ] || ownPlain=$(least < "$work/plain.$apps.runs")
    read -r wall rss cpu own start engine share < <(summarise "mtrk$c.$apps")
    echo "$apps ${commands[$c]// /} $pools $wall $rss $cpu $own $start $engine $share $largest $take $walk $ownPlain" \
      >> "$work/records"
    row "$(tail -n 1 "$work/records")"
    if [ "$c" -eq 0 ]; then
      allPools=$pools
      allLargest=$largest
    fi
  done
  for mode in json html; do
    read -r wall rss cpu own start engine share < <(summarise "$mode.$apps")
    echo "$apps $mode $allPools $wall $rss $cpu $own $start $engine $share $allLargest 0 0 0" >> "$work/records"
    row "$(tail -n 1 "$work/records")"
  done
  read -r _ refresh _ jsonSample < "$work/live.$apps"
  echo "$apps live $allPools $refresh $liveRss $refresh 0 0 0 0 $allLargest 0 0 $jsonSample" >> "$work/records"
  row "$(tail -n 1 "$work/records")"
done

# How often the engine opens instance.json in the largest column run: the
# stand-in reads it once per process while the file is unchanged.
reads=
if command -v strace > /dev/null; then
  last=${sizes[-1]}
  VRX_INSTANCE_DIR=$work/i$last strace -f -qq -e trace=openat -o "$work/strace" \
    "$bin/vrxmtrk" -i -d -a -p > /dev/null
  reads=$(grep -c 'instance.json", O_RDONLY.* = [0-9]' "$work/strace" || true)
fi

# The targets, one line per target and size, each with its measured ratio.
echo
echo "== Targets"
cat "$work/benchmarkTargets"
first=${sizes[0]}
previous=$first
[ "${#sizes[@]}" -lt 2 ] || previous=${sizes[-2]}
last=${sizes[-1]}
awk -v previous="$previous" -v last="$last" -v reads="$reads" -v large="${BENCH_LARGE:-0}" '
  function verdict(ok) { return ok ? "holds" : "misses" }
  function name(mode) {
    return mode == "-i-d-a-p" ? "-i -d -a -p" : mode == "-a-v" ? "-a -v" : mode
  }
  FILENAME ~ /bytes$/ { jsonBytes[$1] = $2; htmlBytes[$1] = $3; next }
  {
    apps = $1; mode = $2; key = apps "|" mode
    order[++n] = key; appsOf[key] = apps; modeOf[key] = mode
    pools[key] = $3; rss[key] = $5 / 1024; cpu[key] = $6; own[key] = $7
    start[key] = $8; engine[key] = $9; share[key] = $10; largest[key] = $11 / 1048576
    walk[key] = $13; extra[key] = $14
  }
  END {
    for (i = 1; i <= n; ++i) {
      k = order[i]; apps = appsOf[k]; mode = modeOf[k]
      if (walk[k] > 0) {
        bound = mode == "-a-v" ? 8 : 2.5
        printf "  own work   %7s apps %-12s own %.3f s = %.2f x the floor walk %.4f s (at most %g): %s\n",
               apps, name(mode), own[k], own[k] / walk[k], walk[k], bound,
               verdict(own[k] / walk[k] <= bound)
      }
    }
    for (i = 1; i <= n; ++i) {
      k = order[i]; apps = appsOf[k]
      if (modeOf[k] == "-i-d-a-p" && apps >= 100000)
        printf "  stand-in   %7s apps -i -d -a -p  start-up %.3f + engine %.3f s of %.3f s = %.0f%% of the run (at most 50%%): %s\n",
               apps, start[k], engine[k], cpu[k], 100 * share[k], verdict(share[k] <= 0.5)
    }
    for (i = 1; i <= n; ++i) {
      k = order[i]; apps = appsOf[k]; mode = modeOf[k]
      limit = 1.25 * largest[k] + 16
      printf "  memory     %7s apps %-12s peak %6.1f MiB = %.2f x the limit 1.25 x %.1f + 16 = %.1f MiB: %s\n",
             apps, name(mode), rss[k], rss[k] / limit, largest[k], limit, verdict(rss[k] <= limit)
    }
    for (i = 1; i <= n; ++i) {
      k = order[i]; apps = appsOf[k]; mode = modeOf[k]
      column = apps "|-i-d-a-p"
      if (mode == "json")
        printf "  json       %7s apps %6.1f MiB of JSON, CPU %.3f s = %.2f x vrxmtrk -i -d -a -p %.3f s (at most 1.5): %s\n",
               apps, jsonBytes[apps] / 1048576, cpu[k], cpu[k] / cpu[column], cpu[column],
               verdict(cpu[k] <= 1.5 * cpu[column])
      if (mode == "html") {
        json = cpu[apps "|json"]
        printf "  html       %7s apps %5.2f MiB page (under 3 MB), CPU %.3f s = %.2f x the JSON (at most 2): %s\n",
               apps, htmlBytes[apps] / 1048576, cpu[k], cpu[k] / json,
               verdict(htmlBytes[apps] < 3e6 && cpu[k] <= 2 * json)
      }
      # Two measurements this close differ by noise alone: 2% is allowed.
      if (mode == "live")
        printf "  live       %7s apps refresh %.3f s = %.3f x one JSON sample %.3f s (at most 1.02): %s\n",
               apps, cpu[k], (extra[k] > 0 ? cpu[k] / extra[k] : 0), extra[k],
               verdict(cpu[k] <= 1.02 * extra[k])
      # What the formatter of the stand-in behind ossSnprintf saves the
      # column form, where the pool rows are most of the own work.
      if (mode == "-i-d-a-p" && extra[k] > 0) {
        saved = 1 - own[k] / extra[k]
        printf "  format     %7s apps -i -d -a -p  own %.3f s, with plain vsnprintf %.3f s: saves %.0f%% (at least 20%% to keep it): %s\n",
               apps, own[k], extra[k], 100 * saved, verdict(saved >= 0.2)
      }
    }
    if (previous != last) {
      note = large ? "" : "; BENCH_LARGE=1 measures 10^6 applications"
      for (i = 1; i <= n; ++i) {
        k = order[i]
        if (appsOf[k] != last)
          continue
        mode = modeOf[k]; p = previous "|" mode
        before = cpu[p] / pools[p] * 1e9; after = cpu[k] / pools[k] * 1e9
        printf "  per pool   %7s apps %-12s %.0f ns per pool, %.0f ns at %s apps: %.3f x (at most 1.05%s): %s\n",
               last, name(mode), after, before, previous, after / before, note,
               verdict(after <= 1.05 * before)
      }
    }
    if (reads != "")
      printf "  reads      %7s apps -i -d -a -p  instance.json opened %d times (read once per change: 1): %s\n",
             last, reads, verdict(reads == 1)
  }' "$work/bytes" "$work/records"
echo
echo "== Done in $(( $(date +%s) - started )) s"
