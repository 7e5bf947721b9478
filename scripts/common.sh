# Shared by run-app.sh and run-tests.sh (sourced from the repository root).

# A build made by root in a user's clone leaves build/ owned by root; the
# user's next build would then stop with "Permission denied" deep in cmake.
check_build_folder() {
  local dir=build
  if [ -e "$dir" ] && [ "$(id -u)" -ne 0 ] &&
     [ -n "$(find "$dir" -maxdepth 2 ! -user "$(id -u)" -print -quit 2>/dev/null)" ]; then
    echo "build/ (or part of it) belongs to another user, most likely root from an earlier" >&2
    echo "build run as root. Remove it once as root, then run this again as yourself:" >&2
    echo >&2
    echo "    su -c 'rm -rf $(printf %q "$PWD/$dir")'" >&2
    exit 1
  fi
  if [ "$(id -u)" -eq 0 ] && [ "$(stat -c %u .)" -ne 0 ]; then
    echo "Note: building as root in a clone owned by $(stat -c %U .): build/ will belong to root." >&2
  fi
}
