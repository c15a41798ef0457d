# bash completion for rux. Standalone: it needs nothing from the bash-completion package.

_rux() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    local commands="merge add remove info list extract cat test mount set-admin-password help"
    local common="--help --verbose --quiet"
    if [[ $COMP_CWORD -eq 1 ]]; then
        COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
        return
    fi
    local command=${COMP_WORDS[1]} options
    case $command in
        merge) options="--recursive --name --hide --seal --scrambled --hidden --remove-sources --overwrite --password-stdin --password-file" ;;
        add) options="--recursive --hidden --replace --password-stdin --password-file" ;;
        remove) options="--password-stdin --password-file" ;;
        info) options="" ;;
        list) options="--admin --password-stdin --password-file --null --json" ;;
        cat) options="--admin --password-stdin --password-file --force" ;;
        test) options="--admin --password-stdin --password-file" ;;
        mount) options="--admin --password-stdin --password-file --foreground" ;;
        extract) options="--admin --password-stdin --password-file --overwrite --skip-existing" ;;
        set-admin-password) options="--password-stdin --password-file --new-key" ;;
        help) COMPREPLY=($(compgen -W "${commands% help}" -- "$cur")); return ;;
        *) return ;;
    esac
    case $prev in
        --password-file) COMPREPLY=($(compgen -f -- "$cur")); return ;;
        --name) return ;;
        --hide)
            local done_part="" last=$cur
            if [[ $cur == *,* ]]; then done_part=${cur%,*},; last=${cur##*,}; fi
            COMPREPLY=($(compgen -P "$done_part" -W "name count names sizes" -- "$last"))
            return ;;
        -r|--recursive) COMPREPLY=($(compgen -f -- "$cur")); return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options $common" -- "$cur"))
        return
    fi
    # The operand's place among the operands given so far.
    local i operand=0
    for ((i = 2; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            --password-file|--name|--hide|-r|--recursive) ((i++)) ;;
            -*) ;;
            *) ((operand++)) ;;
        esac
    done
    case $command in
        info|list|test|cat) COMPREPLY=($(compgen -f -X '!*.rux' -- "$cur") $(compgen -d -- "$cur")) ;;
        extract|mount)
            if [[ $operand -eq 0 ]]; then
                COMPREPLY=($(compgen -f -X '!*.rux' -- "$cur") $(compgen -d -- "$cur"))
            else
                COMPREPLY=($(compgen -d -- "$cur"))
            fi ;;
        merge) COMPREPLY=($(compgen -f -- "$cur")) ;;
        add)
            if [[ $operand -eq 0 ]]; then
                COMPREPLY=($(compgen -f -X '!*.rux' -- "$cur") $(compgen -d -- "$cur"))
            else
                COMPREPLY=($(compgen -f -- "$cur"))
            fi ;;
        remove)
            [[ $operand -eq 0 ]] &&
                COMPREPLY=($(compgen -f -X '!*.rux' -- "$cur") $(compgen -d -- "$cur")) ;;
    esac
}
complete -o filenames -F _rux rux
