#!/usr/bin/env bash
# Runs the built command and vorrel-identify over every sample file, the command over the error cases,
# vorrel-encrypt and vorrel-selftest, as a user would: passphrase on a pipe, files in a scratch folder.
# Expected bytes come from plain/, options and modes from MANIFEST.txt, progress lines from the file
# sizes. With a wine loader as third argument it runs a Windows build (the .exe files) and reads its
# message boxes from wine's trace of MessageBoxA; otherwise they are lines on standard error.
#
#   run_samples.sh BUILD_DIR SAMPLE_DIR [WINE]
set -uo pipefail
export LC_ALL=C

samples=$2
wine=${3:-}
exe=${wine:+.exe}
vorrel=$1/vorrel$exe
identify=$1/vorrel-identify$exe
encrypt=$1/vorrel-encrypt$exe
selftest=$1/vorrel-selftest$exe
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
passed=0
failed=0

pass() { passed=$((passed + 1)); }
fail() {
  failed=$((failed + 1))
  echo "FAIL: $*"
  # What the last program said on standard error, wine's trace lines left out.
  [ -s "$scratch/err" ] && grep -av -E '^[0-9a-f]+:(Call|Ret) ' "$scratch/err" | head -n 5 | sed 's/^/      /'
  return 0
}
check() {  # check WHAT EXPECTED ACTUAL
  if [ "$2" == "$3" ]; then pass; else fail "$1: expected [$2], got [$3]"; fi
}

if [ -n "$wine" ]; then
  # Trace only MessageBoxA: its owner, text, caption and buttons then appear on standard error.
  "$wine" reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /t REG_SZ /d user32.MessageBoxA /f >/dev/null 2>&1
fi

# run DIR STDIN ARGS...: the command in DIR; sets rc, out (standard output) and boxes (message texts).
run() { run_program "$vorrel" "$@"; }
run_program() {
  local binary=$1 dir=$2 input=$3
  shift 3
  if [ -n "$wine" ]; then
    (cd "$dir" && printf '%b' "$input" | WINEDEBUG=-all,+relay "$wine" "$binary" "$@" >"$scratch/out" 2>"$scratch/err")
    rc=$?
    boxes=$(sed -n 's/.*Call user32\.MessageBoxA(00000000,[0-9a-f]* "\(.*\)",[0-9a-f]* "ERROR",00000000).*/\1/p' \
      "$scratch/err")
  else
    (cd "$dir" && printf '%b' "$input" | "$binary" "$@" >"$scratch/out" 2>"$scratch/err")
    rc=$?
    boxes=$(sed -n 's/^ERROR: //p' "$scratch/err")
  fi
  out=$(od -An -c "$scratch/out" | tr -s ' \n' ' ')
}
shown() { printf '%b' "$1" | od -An -c | tr -s ' \n' ' '; }

# The passphrase is line 2 of the manifest as hex bytes; printf '%b' turns \xNN into them.
pass_hex=$(sed -n '2s/.* //p' "$samples/MANIFEST.txt")
passphrase=$(printf '%s' "$pass_hex" | sed 's/../\\x&/g')
prompt='Please insert the decrypt password now:'

# Progress after each 32768-byte slice: floor(done * 100 / input size), one line more than whole slices.
expected_progress() {
  local body=$1 size=$2 done=0 lines=''
  while :; do
    local n=$((body - done < 32768 ? body - done : 32768))
    done=$((done + n))
    lines+="$((done * 100 / size))\n"
    [ "$n" -eq 32768 ] || break
  done
  printf '%s' "$lines"
}

# Every sample, both modes, every option; half the passphrases end in CR LF, the other half in LF.
line_no=0
while read -r file option mode _half plain; do
  case $file in '#'* | '') continue ;; esac
  line_no=$((line_no + 1))
  dir="$scratch/$line_no"
  mkdir "$dir"
  cp "$samples/$file" "$dir/"
  eol='\n'
  [ $((line_no % 2)) -eq 0 ] && eol='\r\n'
  args=("$file" "$option")
  [ "$mode" == cbc ] && args+=(/cbc)
  run "$dir" "$passphrase$eol" "${args[@]}"
  body=$(stat -c %s "$samples/$plain")
  size=$(stat -c %s "$samples/$file")
  check "$file size" $((body + 16)) "$size"
  check "$file exit code" 0 "$rc"
  check "$file output" "$(shown "$prompt$(expected_progress "$body" "$size")")" "$out"
  check "$file message boxes" '' "$boxes"
  if cmp -s "$samples/$plain" "$dir/${file%.enc}"; then pass; else fail "$file: plaintext differs"; fi
  check "$file files left" "${file%.enc} $file" "$(cd "$dir" && echo *)"
  # vorrel-identify names this option and mode among its matches (RC4 often matches both modes).
  run_program "$identify" "$dir" "$passphrase\n" "$file"
  check "$file identify exit code" 0 "$rc"
  if grep -qxF "vorrel ${args[*]}" "$scratch/out"; then pass; else fail "$file: identify misses [${args[*]}]"; fi
done <"$samples/MANIFEST.txt"
check "samples listed" 64 "$line_no"

# One known file for the error cases: 40000 bytes of text in Blowfish CFB.
known=blowfish-cfb-text-40000.txt.enc
case_dir() {
  rm -rf "$scratch/case"
  mkdir "$scratch/case"
  cp "$samples/$known" "$scratch/case/in.txt.enc"
  echo "$scratch/case"
}

# Progress lines the format fixes for this size: 81 after the first slice, 99 at the end.
dir=$(case_dir)
printf 'old contents' >"$dir/in.txt"
run "$dir" "$passphrase\n" in.txt.enc /blowfish /CBC  # not exactly /cbc: block CFB
check "replacing run exit code" 0 "$rc"
check "replacing run output" "$(shown "${prompt}81\n99\n")" "$out"
if cmp -s "$samples/plain/text-40000.txt" "$dir/in.txt"; then pass; else fail "existing output not replaced"; fi
check "replacing run files left" "in.txt in.txt.enc" "$(cd "$dir" && echo *)"

# code, message box, whether the prompt is shown (an unknown cipher is refused before it), arguments; the
# existing output must stay as it was.
while IFS='|' read -r code box prompted input args; do
  dir=$(case_dir)
  mkdir "$dir/folder.enc"
  printf 'keep' >"$dir/in.txt"
  # shellcheck disable=SC2086
  run "$dir" "$input" $args
  what="[$args]"
  check "$what exit code" "$code" "$rc"
  check "$what message boxes" "$box" "$boxes"
  if [ "$prompted" == yes ]; then
    check "$what output" "$(shown "$prompt")" "$out"
  else
    check "$what output" "" "$out"
  fi
  check "$what existing output" keep "$(cat "$dir/in.txt")"
  check "$what files left" "folder.enc in.txt in.txt.enc" "$(cd "$dir" && echo *)"
done <<EOF
4|Incorrect passphrase|yes|wrong passphrase\n|in.txt.enc /blowfish
4|Incorrect passphrase|yes|$passphrase\n|in.txt.enc /blowfish /cbc
4|Incorrect passphrase|yes||in.txt.enc /blowfish
2|Infile file doesn't exist|no|$passphrase\n|missing.txt.enc /blowfish
2|Infile file doesn't exist|no|$passphrase\n|folder.enc /blowfish
3|Unknown cipher. Please check it|no|$passphrase\n|in.txt.enc /rc6
3|Unknown cipher. Please check it|no|$passphrase\n|in.txt.enc /idea
3|Unknown cipher. Please check it|no|$passphrase\n|in.txt.enc /Blowfish
3|Unknown cipher. Please check it|no|$passphrase\n|in.txt.enc /cbc
EOF

# Fewer than two arguments: the usage text, which lists /cipher --> and then 18 options.
dir=$(case_dir)
run "$dir" '' in.txt.enc
check "usage exit code" 1 "$rc"
check "usage lines" 22 "$(wc -l <"$scratch/out")"
check "usage options" "/blowfish /cast128 /idea /cast256 /des /3des /gost /ice /mars /misty1 /rc2 /rc4 /rc5 /rc6 \
/rijndael /twofish /ice2 /thinice" "$(sed -n '5,22p' "$scratch/out" | tr '\n' ' ' | sed 's/ $//')"

# Failures after the passphrase check go through the general report and leave no temporary file.
dir=$(case_dir)
mv "$dir/in.txt.enc" "$dir/in.txt"
run "$dir" "$passphrase\n" in.txt /blowfish
check "no .enc exit code" 1 "$rc"
check "no .enc output" "$(shown "${prompt}Exception EFCreateError: Cannot create file \n")" "$out"
check "no .enc files left" "in.txt" "$(cd "$dir" && echo *)"

dir=$(case_dir)
mkdir "$dir/in.txt"
run "$dir" "$passphrase\n" in.txt.enc /blowfish
check "output is a folder exit code" 1 "$rc"
check "output is a folder output" "$(shown "${prompt}Exception EFCreateError: Cannot create file in.txt\n")" "$out"
check "output is a folder files left" "in.txt in.txt.enc" "$(cd "$dir" && echo *)"

# vorrel-encrypt: what it writes decrypts back to the plaintext; an existing output is never touched.
while read -r option mode; do
  dir=$(case_dir)
  cp "$samples/plain/text-40000.txt" "$dir/notes.txt"
  args=("$option")
  [ "$mode" == cbc ] && args+=(/cbc)
  what="encrypt [${args[*]}]"
  run_program "$encrypt" "$dir" "$passphrase\n" notes.txt "${args[@]}"
  check "$what exit code" 0 "$rc"
  check "$what output" "$(shown "Please insert the encrypt password now:81\n100\n")" "$out"
  check "$what size" 40016 "$(stat -c %s "$dir/notes.txt.enc")"
  rm "$dir/notes.txt"
  run "$dir" "$passphrase\n" notes.txt.enc "${args[@]}"
  check "$what decrypted exit code" 0 "$rc"
  if cmp -s "$samples/plain/text-40000.txt" "$dir/notes.txt"; then pass; else fail "$what: round trip"; fi
  check "$what files left" "in.txt.enc notes.txt notes.txt.enc" "$(cd "$dir" && echo *)"
done <<EOF
/blowfish cfb
/twofish cbc
/rc4 cfb
/3des cbc
EOF
dir=$(case_dir)
printf 'keep' >"$dir/in.txt.enc.enc"
run_program "$encrypt" "$dir" "$passphrase\n" in.txt.enc /blowfish
check "encrypt over an existing output exit code" 6 "$rc"
check "encrypt over an existing output message boxes" "" "$boxes"
check "encrypt over an existing output message" 1 \
  "$(grep -c "vorrel-encrypt: cannot create 'in.txt.enc.enc': File exists" "$scratch/err")"
check "encrypt over an existing output" keep "$(cat "$dir/in.txt.enc.enc")"
check "encrypt over an existing output files left" "in.txt.enc in.txt.enc.enc" "$(cd "$dir" && echo *)"

# vorrel-selftest: every registered class and SHA-1 pass.
run_program "$selftest" "$scratch" ''
check "selftest exit code" 0 "$rc"
check "selftest verdict" "all 18 self-tests passed" "$(tail -n 1 "$scratch/out")"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
