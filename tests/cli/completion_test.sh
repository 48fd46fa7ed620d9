#!/usr/bin/env bash
# Usage: completion_test.sh COMPLETION_FILE WENDRA
#
# Completes `wendra` command lines with the real bash-completion library and the completion file,
# whose voice and language lists come from the built program, and checks what is offered.
set -euo pipefail
completion=$1
wendra=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

bash_completion=/usr/share/bash-completion/bash_completion
[ -r "$bash_completion" ] || fail "bash-completion is not installed"

# Prints the completions offered for the words given (the last one is being completed), sorted.
complete_line() {
  bash --norc --noprofile -c '
    source "$0"
    source "$1"
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="${COMP_WORDS[*]}"
    COMP_POINT=${#COMP_LINE}
    _wendra
    printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort' "$bash_completion" "$completion" "$@"
}

expect() {
  local expected=$1
  shift
  local got
  got=$(complete_line "$@" | tr '\n' ' ' | sed 's/ $//')
  [ "$got" = "$expected" ] || fail "completing '$*': expected '$expected', got '$got'"
}

expect "check chunks" "$wendra" c
expect "--help --version check chunks download help languages normalize speak text voices" "$wendra" ""
expect "--help" "$wendra" text -
expect "--speed --steps" "$wendra" speak --s
expect "M1 M2 M3 M4 M5" "$wendra" speak -v M
expect "ja" "$wendra" normalize -l j
expect "ko" "$wendra" speak --language k
expect "--base-url --help" "$wendra" download -
expect "speak" "$wendra" help sp
expect "" "$wendra" speak -s ""
# Every voice and language code the program lists is offered.
[ "$(complete_line "$wendra" speak -v "" | wc -l)" -eq "$("$wendra" voices | wc -l)" ] || fail "voices"
[ "$(complete_line "$wendra" speak -l "" | wc -l)" -eq "$("$wendra" languages | wc -l)" ] || fail "languages"
echo "completion offers commands, options, voices and languages"
