#!/usr/bin/env bash
# Started without a usable display, the GUI says so plainly and exits 1,
# instead of Qt's abort that suggests reinstalling.
# usage: start_test.sh ORVANE_CATALOG
set -uo pipefail
app=$1
failures=0
check() { # NAME EXPECTED_TEXT ENV...
  local name=$1 expected=$2; shift 2
  local err rc
  err=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@" timeout 20 "$app" 2>&1 >/dev/null)
  rc=$?
  if [ $rc -ne 1 ] || ! grep -q "$expected" <<<"$err" || grep -qi reinstall <<<"$err"; then
    echo "FAIL ($name): status $rc, stderr:"; echo "$err"; failures=$((failures + 1))
  fi
}
check "no display at all" "no display found"
check "display that cannot be reached" "display could not be opened" DISPLAY=:97
[ $failures -eq 0 ] && echo "start without display OK"
exit $((failures > 0))
