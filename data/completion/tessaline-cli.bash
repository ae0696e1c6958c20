# bash completion for tessaline-cli. The commands, options and their choices are read from the
# program's own --help, so the completion always matches the installed program.

_tessaline_cli_help() {
    # Option lines of `tessaline-cli [COMMAND] --help`, cached per command for the shell's life.
    local key=_tessaline_cli_help_${1:-main}
    if [[ -z ${!key-} ]]; then
        printf -v "$key" '%s' "$("$2" ${1:+"$1"} --help 2>/dev/null | grep -E '^[[:space:]]+-')"
    fi
    printf '%s\n' "${!key}"
}

_tessaline_cli() {
    local cur prev words cword
    if declare -F _init_completion >/dev/null; then
        _init_completion || return
    else
        COMPREPLY=()
        cur=${COMP_WORDS[COMP_CWORD]}
        prev=${COMP_WORDS[COMP_CWORD - 1]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    fi
    local program=${words[0]} command="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
        identify | convert) command=${words[i]}; break ;;
        esac
    done

    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "--help --version" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "identify convert" -- "$cur"))
        fi
        return
    fi

    local help
    help=$(_tessaline_cli_help "$command" "$program")
    if [[ $prev == -* ]]; then
        # The line that describes the option before the cursor: "--mode TEXT:{stereo,joint,...}".
        local line
        line=$(grep -E -- "(^|[[:space:],])${prev//./\\.}[[:space:]]" <<<"$help" | head -n 1)
        if [[ -n $line ]]; then
            if [[ $line =~ \{([^}]*)\} ]]; then
                COMPREPLY=($(compgen -W "${BASH_REMATCH[1]//,/ }" -- "$cur"))
                return
            fi
            case $line in
            *" TEXT:FILE"* | *"--files-from "*) compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -f -- "$cur")); return ;;
            *"--out-dir "*) compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -d -- "$cur")); return ;;
            *" TEXT"* | *" INT"* | *" UINT"*) return ;; # a value nobody can guess
            esac
        fi
    fi
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(grep -oE -- '(^|[[:space:],])--?[A-Za-z0-9][A-Za-z0-9.-]*' <<<"$help" | tr -d ' ,')" -- "$cur"))
        return
    fi
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen -f -- "$cur"))
}

complete -F _tessaline_cli tessaline-cli
