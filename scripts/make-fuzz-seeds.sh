#!/usr/bin/env bash
# Rewrites the seed corpora under fuzz/corpus/ from the tests' fixture writers, in the normal
# build (build/). Inputs that found faults (named finding-*) are kept as they are; commit what
# changes.
set -euo pipefail
[[ ${1:-} == --help ]] && { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0; }
cd "$(dirname "$0")/.."
cmake --build build --target make_fuzz_seeds
build/fuzz/make_fuzz_seeds fuzz/corpus
