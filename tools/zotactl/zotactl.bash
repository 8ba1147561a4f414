# bash completion for zotactl: commands, then paths of the adapter tree, and
# an action's parameter names after "do PATH/ACTION".
_zotactl() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local words=() i
    for ((i = 1; i < COMP_CWORD; i++)); do
        [[ ${COMP_WORDS[i]} == -* ]] || words+=("${COMP_WORDS[i]}")
    done
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "--json --help --depth --values" -- "$cur"))
        return
    fi
    if ((${#words[@]} == 0)); then
        COMPREPLY=($(compgen -W "tree get set refresh describe do" -- "$cur"))
        return
    fi
    local IFS=$'\n'
    if [[ ${words[0]} == do ]] && ((${#words[@]} >= 2)); then
        COMPREPLY=($(zotactl complete "$cur" "${words[1]}" 2>/dev/null))
    else
        COMPREPLY=($(zotactl complete "$cur" 2>/dev/null))
    fi
    compopt -o nospace
}
complete -F _zotactl zotactl
