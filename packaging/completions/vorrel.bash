# bash completion for vorrel and its companion tools; installed once under each tool's name.

_vorrel_ciphers="/blowfish /cast128 /cast256 /des /3des /gost /ice /thinice /ice2 /mars /misty1 /rc2 /rc4 /rc5 /rijndael /twofish"

# vorrel [OPTION]... [--] FILE.enc /cipher [/cbc]: the options come before the file.
_vorrel() {
    local cur=${COMP_WORDS[COMP_CWORD]} i operands=0 ended=0
    for ((i = 1; i < COMP_CWORD; i++)); do
        if ((ended == 0 && operands == 0)); then
            [[ ${COMP_WORDS[i]} == -- ]] && { ended=1; continue; }
            [[ ${COMP_WORDS[i]} == -?* ]] && continue
        fi
        ((operands++))
    done
    case $operands in
        0)
            if [[ $cur == -* && $ended == 0 ]]; then
                mapfile -t COMPREPLY < <(compgen -W "-c --stdout -f --force -q --quiet -h --help -V --version --" \
                    -- "$cur")
            else
                # Directories to descend into, and the files the command reads.
                mapfile -t COMPREPLY < <(compgen -d -- "$cur"; compgen -f -X '!*.[eE][nN][cC]' -- "$cur")
                compopt -o filenames 2>/dev/null
            fi ;;
        1) mapfile -t COMPREPLY < <(compgen -W "$_vorrel_ciphers" -- "$cur") ;;
        2) mapfile -t COMPREPLY < <(compgen -W "/cbc" -- "$cur") ;;
    esac
}

# vorrel-encrypt FILE /cipher [/cbc]
_vorrel_encrypt() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    case $COMP_CWORD in
        1)
            if [[ $cur == -* ]]; then
                mapfile -t COMPREPLY < <(compgen -W "--help --version" -- "$cur")
            else
                mapfile -t COMPREPLY < <(compgen -f -- "$cur")
                compopt -o filenames 2>/dev/null
            fi ;;
        2) mapfile -t COMPREPLY < <(compgen -W "$_vorrel_ciphers" -- "$cur") ;;
        3) mapfile -t COMPREPLY < <(compgen -W "/cbc" -- "$cur") ;;
    esac
}

# vorrel-identify FILE.enc
_vorrel_identify() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    [ "$COMP_CWORD" -eq 1 ] || return 0
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "--help --version" -- "$cur")
    else
        mapfile -t COMPREPLY < <(compgen -d -- "$cur"; compgen -f -X '!*.[eE][nN][cC]' -- "$cur")
        compopt -o filenames 2>/dev/null
    fi
}

# vorrel-recover [OPTION]... PATH...
_vorrel_recover() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    # --option=/x arrives as three words, "--option" "=" "/x", as bash splits at the equals sign.
    if [[ $cur == = ]]; then
        cur=
    elif [[ $prev == = && $COMP_CWORD -ge 2 ]]; then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    fi
    # Inside --pipe-to CMD [ARG]... ';': a command name first, then its arguments, files or the closing ';'.
    local i piped=0
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            --pipe-to) piped=$i ;;
            \;|"';'"|'\;') piped=0 ;;
        esac
    done
    if ((piped > 0)); then
        if ((piped == COMP_CWORD - 1)); then
            mapfile -t COMPREPLY < <(compgen -c -- "$cur")
        else
            mapfile -t COMPREPLY < <(compgen -f -- "$cur"; [[ -z $cur ]] && echo "\;")
            compopt -o filenames 2>/dev/null
        fi
        return 0
    fi
    case $prev in
        --passphrase-file|--report|-w|--wordlist|--hash-file|--outfile)
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            compopt -o filenames 2>/dev/null
            return 0 ;;
        -o|--output-dir)
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            compopt -o filenames 2>/dev/null
            return 0 ;;
        --option)
            mapfile -t COMPREPLY < <(compgen -W "$_vorrel_ciphers" -- "$cur")
            return 0 ;;
        -j|--jobs|--shard|-m|--mask|-s|--skip|-l|--limit|--slice|--status-timer) return 0 ;;
    esac
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "--recursive --follow --passphrase-file --output-dir --force --dry-run
            --jobs --report --shard --wordlist --rules --mask --increment --skip --option --cbc --cfb
            --show-passphrase --pipe-to --limit --slice --status-json --status-timer --extract --hash-file
            --outfile --help --version" -- "$cur")
    else
        mapfile -t COMPREPLY < <(compgen -d -- "$cur"; compgen -f -X '!*.[eE][nN][cC]' -- "$cur")
        compopt -o filenames 2>/dev/null
    fi
}

_vorrel_selftest() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    mapfile -t COMPREPLY < <(compgen -W "--help --version" -- "$cur")
}

complete -F _vorrel vorrel
complete -F _vorrel_encrypt vorrel-encrypt
complete -F _vorrel_identify vorrel-identify
complete -F _vorrel_recover vorrel-recover
complete -F _vorrel_selftest vorrel-selftest
