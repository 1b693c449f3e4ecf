#!/usr/bin/env bash
# The bash completion of tambro-report, driven as bash drives it: the words of
# a command line in COMP_WORDS (split at = and : as bash splits them), the
# word at the cursor in COMP_CWORD, and what it offers read back from
# COMPREPLY, in a folder with a few files, against the program built here.
# Usage: completion_test.sh COMPLETION_SCRIPT TAMBRO_REPORT
set -uo pipefail
script=$(realpath "$1")
program=$(realpath "$2")
here=$(dirname "$(realpath "${BASH_SOURCE[0]}")")

# shellcheck source=/dev/null
source "$script"
export TAMBRO_REPORT_PROGRAM=$program

# <tmp>/work holds the files to complete; <tmp>/stderr what a completion says.
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir "$root/work" "$root/work/cases"
cd "$root/work" || exit 1
touch case1.DEF case2.DEF plot.svg

# shellcheck source=check_words.sh
source "$here/check_words.sh" _tambro_report

# The options of --help, whole and by a prefix; after a flag or an option's
# value, still the options.
check 'tambro-report --' '--check --format --front --help --jobs --list --maximize --minimize
    --monte-carlo --morris --output --over --plot --points --samples --seed --sensitivity --set
    --sobol --solve --starts --subject-to --sweep --target --vary --version'
check 'tambro-report --s' '--samples --seed --sensitivity --set --sobol --solve --starts
    --subject-to --sweep'
check 'tambro-report --mo' '--monte-carlo --morris'
check 'tambro-report --check --l' '--list'
check 'tambro-report --format csv --form' '--format'
check 'tambro-report --sensitivity --v' '--vary --version'
check 'tambro-report --x' ''

# The keys of --set: the inputs and the model settings, each with the = its
# value follows; in another case only when none is as typed, and then written
# as --list writes them.
check 'tambro-report --set A' 'A1= A2= A3=' nospace
check 'tambro-report --set a' 'air.1= air.2= air.3=' nospace
check 'tambro-report --set d' 'D1= D2= D3=' nospace
check 'tambro-report --set waste.' 'waste.1= waste.2= waste.3= waste.4= waste.5= waste.6= waste.7=
    waste.8= waste.9= waste.A= waste.B= waste.C= waste.D= waste.E=' nospace
check 'tambro-report --set HEAT' 'heat.organics= heat.o2=' nospace
check 'tambro-report --set = air.' 'air.1= air.2= air.3=' nospace
check 'tambro-report --set A1 = 4' ''
# The studies move inputs only; a model setting is none.
check 'tambro-report --sweep e' 'E1= E2= E3=' nospace
check 'tambro-report --sweep p' '' nospace
check 'tambro-report --solve a1' 'A1=' nospace
# --vary: a KEY,... list for --sensitivity, KEY=DIST for --monte-carlo.
check 'tambro-report --sensitivity --vary A1,B' 'A1,B1 A1,B2 A1,B3' nospace
check 'tambro-report --monte-carlo 100 --vary B' 'B1= B2= B3=' nospace
check 'tambro-report --monte-carlo = 100 --vary c' 'C1= C2= C3=' nospace
check 'tambro-report --sobol 64 --vary waste.' 'waste.1= waste.2= waste.3= waste.4= waste.5=
    waste.6= waste.7= waste.8= waste.9= waste.A= waste.B= waste.C= waste.D= waste.E=' nospace
check 'tambro-report --morris=10 --vary A' 'A1= A2= A3=' nospace
check 'tambro-report --morris = 10 --vary e' 'E1= E2= E3=' nospace
check 'tambro-report --sobolx 4 --vary A1,B' 'A1,B1 A1,B2 A1,B3' nospace

# The result names of --output, after the last comma, and of --target, with
# its =; the longest names come whole.
check 'tambro-report --output air_O2_OUT_1,cooling_load_' 'air_O2_OUT_1,cooling_load_1
    air_O2_OUT_1,cooling_load_2 air_O2_OUT_1,cooling_load_3 air_O2_OUT_1,cooling_load_total' nospace
check 'tambro-report --output a,b,air_relative_humidity_S' 'a,b,air_relative_humidity_SUPPLY_1
    a,b,air_relative_humidity_SUPPLY_2 a,b,air_relative_humidity_SUPPLY_3' nospace
check 'tambro-report --output solid_non_ferrous_metal_' 'solid_non_ferrous_metal_SUPPLY_1
    solid_non_ferrous_metal_IN_1 solid_non_ferrous_metal_OUT_1 solid_non_ferrous_metal_SUPPLY_2
    solid_non_ferrous_metal_IN_2 solid_non_ferrous_metal_OUT_2 solid_non_ferrous_metal_SUPPLY_3
    solid_non_ferrous_metal_IN_3 solid_non_ferrous_metal_OUT_3' nospace
check 'tambro-report --output = COOLING_LOAD_T' 'cooling_load_total' nospace
check 'tambro-report --target water_e' 'water_evaporated_total=' nospace
check 'tambro-report --target cooling_load_1 = 5' ''

# An optimisation's names: a result or a key given with --over (whose own
# keys come with their =), --front's after its min: or max:, the limit's
# before its operator.
check 'tambro-report --over b' 'B1= B2= B3=' nospace
check 'tambro-report --minimize cooling_load_t' 'cooling_load_total'
check 'tambro-report --over B3 = 0 : 10 --over=A1 = 30 : 60 --maximize A' 'A1'
check 'tambro-report --over B3 = 0 : 10 --minimize b' 'B3'
check 'tambro-report --over B3 = 0 : 10 --minimize cooling_load_3 --front m' 'max: min:
    moisture_OUT_1 moisture_OUT_2 moisture_OUT_3' nospace
check 'tambro-report --over B3 = 0 : 10 --front max : B' 'B3'
check 'tambro-report --front = min : exhaust_O2_pct_' 'exhaust_O2_pct_1 exhaust_O2_pct_2
    exhaust_O2_pct_3'
check 'tambro-report --subject-to moisture_OUT_' 'moisture_OUT_1 moisture_OUT_2 moisture_OUT_3' nospace
check "tambro-report --subject-to 'moisture_OUT_3>=4'" ''
check 'tambro-report --points ""' ''

# The forms of --format; nothing to offer for a number.
check 'tambro-report --format ""' 'csv json text'
check 'tambro-report --format c' 'csv'
check 'tambro-report --format = j' 'json'
check 'tambro-report --jobs ""' ''
check 'tambro-report --seed 1' ''
check 'tambro-report --sensitivity ""' ''

# File names: the case FILE, --plot and --samples.
check 'tambro-report ca' 'case1.DEF case2.DEF cases' filenames
check 'tambro-report --check ""' 'case1.DEF case2.DEF cases plot.svg' filenames
check 'tambro-report --set A1 = 45 --sweep B1 = 1 : 5 : 1 case' 'case1.DEF case2.DEF cases' filenames
check 'tambro-report --plot p' 'plot.svg' filenames
check 'tambro-report --samples = c' 'case1.DEF case2.DEF cases' filenames

# The program as typed when no other is named; a program that cannot run
# offers no options and says nothing, and files still come.
TAMBRO_REPORT_PROGRAM='' check "$(printf %q "$program") --form" '--format'
TAMBRO_REPORT_PROGRAM=$root/missing check 'tambro-report --s' ''
TAMBRO_REPORT_PROGRAM=$root/missing check 'tambro-report ca' 'case1.DEF case2.DEF cases' filenames

echo "completion: $passed passed, $failed failed"
((failed == 0))
