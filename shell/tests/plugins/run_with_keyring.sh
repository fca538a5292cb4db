#!/bin/sh
# Runs a command inside a private D-Bus session whose Secret Service is a gnome-keyring,
# under a temporary HOME removed afterwards. By default the keyring is started unlocked with
# a throw-away password, so it has a default collection; with --without-collection first,
# the service is only started on demand by D-Bus and has no collection to store into.
set -u
unlock=1
if [ "${1:-}" = "--without-collection" ]; then unlock=0; shift; fi
home=$(mktemp -d "${TMPDIR:-/tmp}/acl-keyring-XXXXXX") || exit 1
trap 'rm -rf "$home"' EXIT INT TERM
HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home/run" \
  DISPLAY= UNLOCK="$unlock" timeout 120 dbus-run-session -- sh -c '
    mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
    if [ "$UNLOCK" = 1 ]; then
      printf throwaway | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 1
    fi
    exec "$@"' sh "$@" 2>&1
