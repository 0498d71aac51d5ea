# fish completion for vorrel and its companion tools; installed once under each tool's name, the same
# words as the bash completion.

set -l ciphers /blowfish /cast128 /cast256 /des /3des /gost /ice /thinice /ice2 /mars /misty1 /rc2 /rc4 /rc5 \
    /rijndael /twofish

# True when the words before the cursor hold exactly N operands (words that are not options, and every
# word after a lone --).
function __vorrel_operands -a n
    set -l words (commandline -opc)
    set -e words[1]
    set -l count 0
    set -l ended 0
    for word in $words
        if test $ended = 0
            if test "$word" = --
                set ended 1
                continue
            end
            string match -q -- '-?*' $word; and continue
        end
        set count (math $count + 1)
    end
    test $count = $n
end

# Folders to descend into, and the files the tools read (.enc in any case).
function __vorrel_encrypted
    for path in (commandline -ct)*
        if test -d "$path"
            echo $path/
        else if string match -qi -- '*.enc' $path
            echo $path
        end
    end
end

for tool in vorrel vorrel-encrypt vorrel-identify vorrel-recover vorrel-selftest
    complete -c $tool -e
    complete -c $tool -f
end

# vorrel [OPTION]... [--] FILE.enc /cipher [/cbc]: the options before the file.
complete -c vorrel -n '__vorrel_operands 0' -k -a '(__vorrel_encrypted)'
complete -c vorrel -n '__vorrel_operands 1' -a "$ciphers" -d 'cipher option'
complete -c vorrel -n '__vorrel_operands 2' -a /cbc -d 'CBC mode'
complete -c vorrel -n '__vorrel_operands 0' -s c -l stdout -d 'write the plaintext to standard output, no file'
complete -c vorrel -n '__vorrel_operands 0' -s f -l force -d 'replace without asking; with -c, write to a terminal'
complete -c vorrel -n '__vorrel_operands 0' -s q -l quiet -d 'no progress'
complete -c vorrel -n '__vorrel_operands 0' -s h -l help -d 'print the usage and exit'
complete -c vorrel -n '__vorrel_operands 0' -s V -l version -d 'print the version and exit'

for tool in vorrel-encrypt vorrel-identify vorrel-recover vorrel-selftest
    complete -c $tool -s h -l help -d 'print the help and exit'
    complete -c $tool -s V -l version -d 'print the version and exit'
end

# vorrel-encrypt FILE /cipher [/cbc]
complete -c vorrel-encrypt -n '__vorrel_operands 0' -F
complete -c vorrel-encrypt -n '__vorrel_operands 1' -a "$ciphers" -d 'cipher option'
complete -c vorrel-encrypt -n '__vorrel_operands 2' -a /cbc -d 'CBC mode'

# vorrel-identify FILE.enc
complete -c vorrel-identify -n '__vorrel_operands 0' -k -a '(__vorrel_encrypted)'

# vorrel-recover [OPTION]... PATH...
complete -c vorrel-recover -k -a '(__vorrel_encrypted)'
complete -c vorrel-recover -s r -l recursive -d 'walk folders, taking files whose names end in .enc'
complete -c vorrel-recover -l follow -d 'follow symbolic links'
complete -c vorrel-recover -l passphrase-file -r -F -d 'candidates, one a line (- reads standard input)'
complete -c vorrel-recover -s o -l output-dir -x -a '(__fish_complete_directories)' -d 'write the outputs under DIR'
complete -c vorrel-recover -s f -l force -d 'replace existing outputs'
complete -c vorrel-recover -s n -l dry-run -d 'identify only and print what would be done'
complete -c vorrel-recover -s j -l jobs -x -d 'recover N files at once'
complete -c vorrel-recover -l report -r -F -d 'one JSON object per line per file'
complete -c vorrel-recover -l shard -x -d 'only the files in shard K/N'
complete -c vorrel-recover -s w -l wordlist -r -F -d 'search every line of FILE'
complete -c vorrel-recover -l rules -d "with --wordlist: each word's variants too"
complete -c vorrel-recover -s m -l mask -x -d 'search every string the MASK describes'
complete -c vorrel-recover -l increment -d "with --mask: every length up to the mask's"
complete -c vorrel-recover -l skip -x -d 'start after the first N candidates'
complete -c vorrel-recover -l option -x -a "$ciphers" -d 'try only this cipher option'
complete -c vorrel-recover -l cbc -d 'try only CBC mode'
complete -c vorrel-recover -l cfb -d 'try only block CFB mode'
complete -c vorrel-recover -l show-passphrase -d 'print a found passphrase even off a terminal'
complete -c vorrel-recover -l pipe-to -x -a '(__fish_complete_command)' -d "give each plaintext to a command's standard input, up to a lone ;"
