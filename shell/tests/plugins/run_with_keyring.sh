#!/bin/sh
# Runs a command inside a private D-Bus session whose Secret Service is a gnome-keyring
# unlocked with a throw-away password, under a temporary HOME removed afterwards.
set -u
home=$(mktemp -d "${TMPDIR:-/tmp}/acl-keyring-XXXXXX") || exit 1
trap 'rm -rf "$home"' EXIT INT TERM
HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home/run" \
  DISPLAY= timeout 120 dbus-run-session -- sh -c '
    mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
    printf throwaway | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 1
    exec "$@"' sh "$@" 2>&1
