#!/usr/bin/env bash
# Runs the libFuzzer target for a bounded time.
#
#   scripts/fuzz.sh BUILD [SECONDS] [CORPUS]
#
# BUILD holds k32psp_fuzz and the generated samples (BUILD/fixtures).
# Seeds: every generated sample, plus ../shared/corpus/files and
# ../shared/corpus/vector when present (read where they lie, never written).
# New corpus entries go to CORPUS (kept outside the repository, default
# ~/.cache/k32psp-fuzz-corpus); crash inputs go beside it, in
# CORPUS-crashes, each minimised into min-<name>. Environment:
#   FUZZ_MODE     empty: the host that reads everything up to its own budget;
#                 resource: the host that stops every bitmap at its first
#                 line, on inputs of up to 4 MiB, 10 s a run at most
#                 host: fiohost_fuzz, the host's conversion (record, layers,
#                 choice, flattening, PNG in memory) with the module linked in
#   FUZZ_WORKERS  parallel fuzzing processes (default 4)
#   FUZZ_MAX_LEN  largest input generated (default 65536; resource: 4 MiB)
#   FUZZ_LOG      where the fuzzer's output is kept (default CORPUS-logs/)
#   FUZZ_CLEAR_CRASHES=1  forget earlier crash inputs first (CI smoke runs)
# Exit status: 0 when no new crash was found, 1 otherwise.
set -u
BUILD=${1:?usage: fuzz.sh BUILD [SECONDS] [CORPUS]}
SECONDS_TOTAL=${2:-600}
CORPUS=${3:-$HOME/.cache/k32psp-fuzz${FUZZ_MODE:+-$FUZZ_MODE}-corpus}
WORKERS=${FUZZ_WORKERS:-4}
MODE=${FUZZ_MODE:-}
case "$MODE" in
  '') MAX_LEN=${FUZZ_MAX_LEN:-65536}; TIMEOUT=20; LEN_CONTROL=100 ;;
  # Inputs of any length from the start, not grown slowly from the seeds.
  resource) MAX_LEN=${FUZZ_MAX_LEN:-4194304}; TIMEOUT=10; LEN_CONTROL=0 ;;
  host) MAX_LEN=${FUZZ_MAX_LEN:-65536}; TIMEOUT=20; LEN_CONTROL=100 ;;
  *) echo "fuzz.sh: unknown FUZZ_MODE $MODE" >&2; exit 2 ;;
esac
export K32PSP_FUZZ_MODE=$MODE
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "$BUILD" && pwd)
FUZZER=$BUILD/k32psp_fuzz
[ "$MODE" = host ] && FUZZER=$BUILD/fiohost_fuzz
CRASHES=$CORPUS-crashes
LOGDIR=$CORPUS-logs
SHARED=${K32PSP_CORPUS:-$ROOT/../shared/corpus}

[ -x "$FUZZER" ] || { echo "fuzz.sh: $FUZZER not built" >&2; exit 2; }
[ "${FUZZ_CLEAR_CRASHES:-0}" = 1 ] && rm -rf "$CRASHES"
mkdir -p "$CORPUS" "$CRASHES" "$LOGDIR"
LOG=${FUZZ_LOG:-$LOGDIR/fuzz-$(date +%Y%m%d-%H%M%S).log}

SEEDS=()
[ -d "$BUILD/fixtures" ] && SEEDS+=("$BUILD/fixtures")
for d in "$SHARED/files" "$SHARED/vector"; do [ -d "$d" ] && SEEDS+=("$d"); done
[ -d "$ROOT/tests/regress" ] && SEEDS+=("$ROOT/tests/regress")

# GlobalAlloc answers a failed allocation with 0, as Windows does: the
# stand-in's calloc must return null rather than abort on a huge request.
export ASAN_OPTIONS=${ASAN_OPTIONS:-allocator_may_return_null=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# Crash, timeout and out-of-memory inputs count; slow units are only kept.
count_crashes() { ls "$CRASHES" | grep -c -E '^(crash|timeout|oom)-' || true; }
before=$(count_crashes)
echo "fuzz.sh: $SECONDS_TOTAL s, $WORKERS workers, mode ${MODE:-default}, corpus $CORPUS, seeds ${SEEDS[*]:-none}"
start=$(date +%s)
# Fork mode keeps going after a crash and merges new inputs into CORPUS.
"$FUZZER" -fork="$WORKERS" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
  -max_total_time="$SECONDS_TOTAL" -max_len="$MAX_LEN" -len_control="$LEN_CONTROL" \
  -timeout="$TIMEOUT" \
  -rss_limit_mb=3072 -malloc_limit_mb=4095 \
  -dict="$ROOT/fuzz/psp.dict" -artifact_prefix="$CRASHES/" -print_final_stats=1 \
  "$CORPUS" "${SEEDS[@]}" > "$LOG" 2>&1
status=$?
end=$(date +%s)

# Minimise every crash input not minimised yet.
for crash in "$CRASHES"/crash-* "$CRASHES"/timeout-* "$CRASHES"/oom-*; do
  [ -f "$crash" ] || continue
  name=$(basename "$crash")
  [ -f "$CRASHES/min-$name" ] && continue
  "$FUZZER" -minimize_crash=1 -max_total_time=60 -runs=100000 \
    -exact_artifact_path="$CRASHES/min-$name" "$crash" > "$CRASHES/min-$name.log" 2>&1 || true
  [ -f "$CRASHES/min-$name" ] || cp "$crash" "$CRASHES/min-$name"
done

after=$(count_crashes)
last=$(grep -E '^#[0-9]+' "$LOG" | tail -n 1)
echo "fuzz.sh: fuzzer exit status $status after $((end - start)) s (log $LOG)"
echo "fuzz.sh: last status line: ${last:-none}"
echo "fuzz.sh: corpus $(ls "$CORPUS" | wc -l) inputs, $(du -sk "$CORPUS" | cut -f1) KiB"
echo "fuzz.sh: crash inputs $after (new $((after - before))) in $CRASHES"
[ "$after" -gt "$before" ] && exit 1
exit 0
