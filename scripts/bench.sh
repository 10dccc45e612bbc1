#!/usr/bin/env bash
# Builds and runs the benchmarks of bench/ in the given build folder and
# prints one line per benchmark:
#   - a "<what>/<corpus>" benchmark with a byte rate: its speed and how many
#     times slower it is than "floor/<corpus>" (a bare simdjson DOM parse of
#     the same bytes);
#   - any other: its time, how many times the time of "<what>/bare" it takes
#     when there is one (the bare client call beside "<what>/ours"), its
#     rate of items when it counts them, and its counters;
#   - a fitted growth (a "_BigO" and "_RMS" pair): the cost per item and how
#     far the runs lie off the fit.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
[ -f "$dir/CMakeCache.txt" ] || cmake -S . -B "$dir" -G Ninja >/dev/null
cmake --build "$dir" -j "$(nproc)" --target benchmarks
for b in "$dir"/bench/*_bench; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" --benchmark_format=csv ${BENCH_ARGS:-} 2>/dev/null | awk -F, '
    NR == 1 {
      for (i = 11; i <= NF; i++) { c = $i; gsub(/"/, "", c); counter[i] = c }
      last = NF
      next
    }
    {
      name = $1; gsub(/"/, "", name)
      if ($9 != "") { printf "  %-36s failed: %s\n", name, $10; next }
      if (name ~ /_BigO$/) { printf "  %-36s %10.1f ns per item, fitted as %s\n", name, $3, $5; next }
      if (name ~ /_RMS$/) { printf "  %-36s %10.1f %% off the fit\n", name, $3 * 100; next }
      split(name, part, "/")
      order[++n] = name; corpus[name] = part[2]; what[name] = part[1]
      speed[name] = $6; took[name] = $3; unit[name] = $5; items[name] = $7
      extra = ""
      for (i = 11; i <= last; i++) if ($i != "") extra = extra sprintf(" %s=%g", counter[i], $i)
      counters[name] = extra
      if (part[1] == "floor") floor[part[2]] = $6
      if (part[2] == "bare") bare[part[1]] = $3
    }
    END {
      for (i = 1; i <= n; i++) {
        name = order[i]
        if (speed[name] != "") {
          mbs = speed[name] / 1e6
          if (name ~ /^floor\//) { printf "  %-36s %9.1f MB/s  (the floor)\n", name, mbs; continue }
          f = floor[corpus[name]]
          if (f > 0 && speed[name] > 0) printf "  %-36s %9.1f MB/s  %5.2fx the floor\n", name, mbs, f / speed[name]
          else printf "  %-36s %9.1f MB/s\n", name, mbs
          continue
        }
        ratio = ""
        if (corpus[name] == "ours" && bare[what[name]] > 0) ratio = sprintf("  %5.2fx bare", took[name] / bare[what[name]])
        rate = items[name] != "" ? sprintf("  %.0f/s", items[name]) : ""
        printf "  %-36s %10.1f %s%s%s%s\n", name, took[name], unit[name], ratio, rate, counters[name]
      }
    }'
done
