#!/bin/sh
# Runs each program in turn under a one-line header that says what to look at.
# Usage: demo.sh SNAPBACK LASTWORDS LINEWALK PARAMDUMP
set -u
snapback=$1 lastwords=$2 linewalk=$3 paramdump=$4

# Headers stand out on a terminal; a pipe or a file gets plain text.
if [ -t 1 ]; then bold=$(printf '\033[1m') plain=$(printf '\033[0m'); else bold='' plain=''; fi

header() {
  printf '\n%s== %s%s\n' "$bold" "$1" "$plain"
}

header "snapback: after the jump, globval, volaval and statval are guaranteed; autoval and regival are not"
"$snapback"

header "lastwords: main finishes first, then the handlers run at exit, last registered first"
"$lastwords"

header "linewalk: reads this script and writes nothing; the exit status is all it shows"
script='add 1 2
total = "sum" + 3   # a comment
add
'
printf '%s' "$script" | sed 's/^/    /'
printf '%s' "$script" | "$linewalk"
echo "exit status: $?"

header "paramdump: each argument as the program receives it, quotes gone, nothing split"
"$paramdump" 'two words' '' '100%s' 'tab	inside'
