#!/bin/sh
# Runs each program under a one-line header that says what to look at.
# Usage: demo.sh SNAPBACK
set -u
snapback=$1

if [ -t 1 ]; then bold=$(printf '\033[1m'); plain=$(printf '\033[0m'); else bold= plain=; fi

header() {
  printf '\n%s== %s%s\n' "$bold" "$1" "$plain"
}

header "snapback: after the jump, globval, volaval and statval are guaranteed; autoval and regival are not"
"$snapback"
