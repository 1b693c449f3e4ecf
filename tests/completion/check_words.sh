# The check of a bash completion, sourced by the completion tests: `check
# LINE EXPECTED [HOW]` drives the function named as this file's argument with
# the words of LINE and compares what it offers. Needs $root, a scratch
# folder; counts in $passed and $failed.
# Usage: source check_words.sh COMPLETION_FUNCTION
complete_function=$1

# What the completion asks of bash besides its words; bash's own compopt
# works only while bash completes.
compopt() { asked+=("$*"); }

sorted() { (($#)) && printf '%s\n' "$@" | LC_ALL=C sort | paste -sd ' '; }

passed=0 failed=0
# check LINE EXPECTED [HOW]: LINE the words as a shell quotes them, the last
# at the cursor; EXPECTED the words offered, in any order; HOW what it asks
# of bash: nospace (the word goes on: KEY=, a list) or filenames.
check() {
    local line=$1 expected=$2 how=${3-}
    local -a COMP_WORDS COMPREPLY=() asked=()
    eval "COMP_WORDS=($line)"
    local COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    "$complete_function" 2>"$root/stderr"
    local got want err
    got=$(sorted "${COMPREPLY[@]}")
    # shellcheck disable=SC2086 # the expected words, split at blanks
    want=$(sorted $expected)
    err=$(<"$root/stderr")
    if [[ $got == "$want" && ${asked[*]-} == "${how:+-o $how}" && -z $err ]]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        printf 'FAIL: %s\n  offered:  [%s] %s\n  expected: [%s] %s\n' \
            "$line" "$got" "${asked[*]-}" "$want" "${how:+-o $how}"
        [[ -z $err ]] || printf '  stderr: %s\n' "$err"
    fi
}

