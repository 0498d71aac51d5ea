# bash completion for vorrel and its companion tools; installed once under each tool's name.

_vorrel_ciphers="/blowfish /cast128 /cast256 /des /3des /gost /ice /thinice /ice2 /mars /misty1 /rc2 /rc4 /rc5 /rijndael /twofish"

# vorrel FILE.enc /cipher [/cbc]
_vorrel() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    case $COMP_CWORD in
        1)
            if [[ $cur == -* ]]; then
                mapfile -t COMPREPLY < <(compgen -W "--help --version" -- "$cur")
            else
                # Directories to descend into, and the files the command reads.
                mapfile -t COMPREPLY < <(compgen -d -- "$cur"; compgen -f -X '!*.[eE][nN][cC]' -- "$cur")
                compopt -o filenames 2>/dev/null
            fi ;;
        2) mapfile -t COMPREPLY < <(compgen -W "$_vorrel_ciphers" -- "$cur") ;;
        3) mapfile -t COMPREPLY < <(compgen -W "/cbc" -- "$cur") ;;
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
            --show-passphrase --limit --slice --status-json --status-timer --extract --hash-file --outfile
            --help --version" -- "$cur")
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
