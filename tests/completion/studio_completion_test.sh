#!/usr/bin/env bash
# The bash completion of tambro-studio, driven as bash drives it, in a folder
# with a few files; its options are those of the program's --help.
# Usage: studio_completion_test.sh COMPLETION_SCRIPT TAMBRO_STUDIO
set -uo pipefail
script=$(realpath "$1")
program=$(realpath "$2")
here=$(dirname "$(realpath "${BASH_SOURCE[0]}")")

# shellcheck source=/dev/null
source "$script"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir "$root/work" "$root/work/cases"
cd "$root/work" || exit 1
touch case1.DEF case2.DEF

# shellcheck source=check_words.sh
source "$here/check_words.sh" _tambro_studio

options=$("$program" --help | grep -oE '^  (-h,)?--[a-z][-a-z]*' | sed 's/^ *-h,//; s/^ *//' |
          LC_ALL=C sort | paste -sd ' ')
check 'tambro-studio --' "$options"
check 'tambro-studio --p' '--port'
check 'tambro-studio --no-browser --v' '--version'
check 'tambro-studio --x' ''
check 'tambro-studio --port ""' ''
check 'tambro-studio --port = 8' ''
check 'tambro-studio ca' 'case1.DEF case2.DEF cases' filenames
check 'tambro-studio --port 0 --no-browser ""' 'case1.DEF case2.DEF cases' filenames

echo "completion: $passed passed, $failed failed"
((failed == 0))
