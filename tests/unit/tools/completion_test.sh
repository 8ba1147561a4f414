#!/usr/bin/env bash
# The bash completion zotactl makes from its parser's table, against the
# parser and --help: every command it offers is one the parser runs and
# --help lists, and the reverse; for every command, the options it offers
# are exactly those the parser takes for that command.
#   completion_test.sh ZOTACTL
set -u
zotactl_bin=$1
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

script=$("$zotactl_bin" completion bash) || { echo "FAIL: completion bash"; exit 1; }
eval "$script"
# Path completion asks zotactl itself; words only need the table.
zotactl() { "$zotactl_bin" "$@"; }

# Candidates for the words given, the last one being completed.
offered() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    compopt() { :; }
    _zotactl
    printf '%s\n' "${COMPREPLY[@]}" | sort
}

# What the parser says to COMMAND OPTION [VALUE] and three extra words,
# which every command refuses once it has parsed its options.
parsed() {
    timeout 20 "$zotactl_bin" "$@" extra1 extra2 extra3 2>&1 </dev/null
}

help=$("$zotactl_bin" --help)
help_commands=$(sed -n '/^commands:/,/^$/p' <<<"$help" | grep -oE '^  [a-z]+' | tr -d ' ' | sort)
help_options=$(sed -n '/^options:/,/^$/p' <<<"$help" | grep -oE '^  --[a-z]+( [A-Z]+)?' |
               sed 's/^  //')
commands=$(offered zotactl "")

[ -n "$commands" ] || fail "no command offered"
[ "$commands" = "$help_commands" ] ||
    fail "completion offers [$(echo $commands)], --help lists [$(echo $help_commands)]"
for c in $commands; do
    parsed "$c" | grep -q "unknown command" && fail "completion offers $c, the parser refuses it"
done
parsed frobnicate | grep -q "unknown command" || fail "the parser takes any command"

for c in $commands; do
    options=$(offered zotactl "$c" --)
    # Each option --help lists: taken by the parser for this command exactly
    # when the completion offers it there.
    while read -r name value; do
        [ "$name" = --help ] || [ "$name" = --version ] && {
            grep -qx -- "$name" <<<"$options" || fail "$c: $name not offered"
            continue
        }
        args=("$c" "$name")
        [ -n "$value" ] && args+=(1)
        out=$(parsed "${args[@]}")
        if grep -qE "unknown option|belongs? to|takes no --json" <<<"$out"; then
            taken=no
        else
            taken=yes
        fi
        if grep -qx -- "$name" <<<"$options"; then
            [ $taken = yes ] || fail "$c: completion offers $name, the parser refuses it: $out"
        else
            [ $taken = no ] || fail "$c: the parser takes $name, the completion does not offer it"
        fi
    done <<<"$help_options"
    for o in $options; do
        grep -q -- "^$o\( \|$\)" <<<"$help_options" || fail "$c: $o offered, --help lacks it"
    done
done

# An option's value is not taken for a command.
[ -z "$(offered zotactl tree --depth "")" ] || fail "a value of --depth completed as a word"
[ "$(offered zotactl stats --interval 1 "")" = "" ] || fail "stats completes words"
[ "$(offered zotactl completion "")" = "bash" ] || fail "completion's shell not offered"

[ "$failures" = 0 ] && echo "completion and parser agree"
exit $((failures != 0))
