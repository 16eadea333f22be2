#!/usr/bin/env bash
# Asset decode throughput of the program (lookup + decode over the whole embedded table, Google Benchmark)
# against Debian's `brotli -d` decoding the same stored streams in one run.
# Usage: bench/asset_decode_vs_cli.sh BUILD_DIR   (a RelWithDebInfo or Release build; RUNS=20 runs of the
# command-line decoder, MIN_TIME=1 second of each benchmark case at least, to change)
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR}
# In memory where the machine has it, so the command-line decoder's output files cost no disk.
scratch=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch=/dev/shm
work=$(mktemp -d "$scratch/mv-asset-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

"$build/tools/mv-asset-export" "$work" --streams
mapfile -t streams < <(find "$work/streams" -type f -name '*.br' | sort)
plain=$(find "$work/files" -type f -printf '%s\n' | awk '{s += $1} END {print s}')

runs=${RUNS:-20}
min_time=${MIN_TIME:-1}
start=$(date +%s.%N)
# brotli 1.0.9 takes several inputs only when writing each beside its input.
for _ in $(seq 1 $runs); do brotli -d -f -k "${streams[@]}"; done
end=$(date +%s.%N)
awk -v p="$plain" -v r="$runs" -v s="$start" -v e="$end" \
  'BEGIN { printf "brotli -d (all streams in one process, %d runs): %.1f MB/s of plain output\n", r, p * r / (e - s) / 1e6 }'

filter='BM_Asset(LookupDecode|Request)WholeTable|BM_BrotliOneShot'
echo "program, default heap:"
"$build/bench/mirevalta-bench" --benchmark_filter="$filter" --benchmark_min_time="$min_time"
# Each request's answer is a fresh buffer; with glibc's default thresholds the heap is trimmed and grown
# again around every large answer, and each new page faults. Retaining the heap shows the decode alone.
echo "program, heap retained between requests:"
GLIBC_TUNABLES=glibc.malloc.trim_threshold=67108864:glibc.malloc.mmap_threshold=33554432 \
  "$build/bench/mirevalta-bench" --benchmark_filter="$filter" --benchmark_min_time="$min_time"
