#!/usr/bin/env bash
# Installs the build into a staging folder (DESTDIR) and checks what a system gets: every program
# in place and starting, the resource folders found from the installed programs, the menu entries
# with their icons and metadata valid, and the start-up entries naming the installed programs.
#
#   check-install.sh <build dir> <prefix> <full libexecdir> <full datadir> <full sysconfdir> <version>
set -euo pipefail

build=$1 prefix=$2 libexecdir=$3 datadir=$4 sysconfdir=$5 version=$6
# A folder of its own for each check, so that two test runs of one build never share one.
mkdir -p "$build/test-output"
work=$(mktemp -d "$build/test-output/install-check.XXXXXX")
stage=$work/stage
programs=$libexecdir/vudizuv
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# Waits up to a minute for a command to succeed while program $1 runs.
wait_while_running() {
  local pid=$1
  shift
  for _ in $(seq 600); do
    "$@" && return 0
    kill -0 "$pid" 2>/dev/null || { "$@"; return; }
    sleep 0.1
  done
  return 1
}
# The value of key $2 in desktop entry $1.
entry_value() { sed -n "s/^$2=//p" "$1" | head -n 1; }

# The programs the check starts get a session bus of their own; they and the bus are ended
# when the check ends.
started_pids=()
cleanup() {
  for pid in "${started_pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT
start_bus() {
  local out
  out=$(dbus-daemon --session --fork --print-address=1 --print-pid=1)
  bus_address=$(sed -n 1p <<< "$out")
  started_pids+=("$(sed -n 2p <<< "$out")")
}
# Ends a program the check started and waits for it.
stop() { kill -TERM "$1" 2>/dev/null || true; wait "$1" || true; }

DESTDIR=$stage cmake --install "$build" > "$work/install.log"

# Everything lies under the prefix or the configuration folder.
stray=$(cd "$stage" && find . ! -type d | sed 's|^\.||' | grep -v -e "^$prefix/" -e "^$sysconfdir/" || true)
[ -z "$stray" ] || fail "installed outside $prefix and $sysconfdir: $stray"

# The programs and the tool they start, which the string tables name beside them ("@BinDir@/...").
for program in ZedividivoRid VudizuvDaemon VudizuvMonitor VPWebManagement vz-transfer; do
  [ -x "$stage$programs/$program" ] || fail "$programs/$program is not installed"
done
[ "$(readlink "$stage$programs/vz-vptav")" = vz-transfer ] || fail "vz-vptav is not a link to vz-transfer"
for brand in vudizuv derivud; do
  bundle=$stage$programs/resources/$brand
  for file in Localizable.plist Info.plist ErrorMessages.plist Resource.plist; do
    [ -f "$bundle/$file" ] || fail "the $brand resource folder beside the programs has no $file"
  done
  grep -q "<string>$version</string>" "$bundle/Info.plist" || fail "the $brand Info.plist is not the one written at build time"
  for name in $(sed -n 's|.*<string>@BinDir@/\([^<]*\)</string>.*|\1|p' "$bundle/Localizable.plist" | sort -u); do
    [ -x "$stage$programs/$name" ] || fail "the $brand string table names @BinDir@/$name, which is not installed"
  done
done

# Each program answers --help without a display or a session bus.
for program in ZedividivoRid VudizuvDaemon VudizuvMonitor VPWebManagement; do
  if ! out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS -u QT_QPA_PLATFORM \
             "$stage$programs/$program" --help 2>&1); then
    fail "$program --help failed: $out"
  elif [[ $out != "Usage: $program"* ]]; then
    fail "$program --help printed: $out"
  fi
done
# The transfer tool (the stand-in's, which needs the configuration its service writes beside it)
# runs and answers with its error line.
status=0
out=$(HOME=$work/home "$stage$programs/vz-transfer" 2>&1) || status=$?
[ "$status" -gt 0 ] && [ "$status" -lt 126 ] && [[ $out == *"rsync error: "* ]] || fail "vz-transfer without arguments: $status $out"

# The menu entries: valid, starting the installed main application under their brand, with an
# icon of the theme at every usual size, and AppStream metadata that launches them.
entries=("$stage$datadir"/applications/*.desktop)
[ ${#entries[@]} -eq 2 ] && [ -f "${entries[0]}" ] || fail "expected a menu entry for each brand: ${entries[*]}"
for entry in "${entries[@]}"; do
  [ -f "$entry" ] || continue
  id=$(basename "$entry" .desktop)
  desktop-file-validate "$entry" || fail "$entry does not validate"
  exec=$(entry_value "$entry" Exec)
  [[ $exec =~ ^env\ VUDIZUV_BRAND=(vudizuv|derivud)\ $programs/ZedividivoRid$ ]] || fail "$entry starts: $exec"
  [ "$(entry_value "$entry" Icon)" = "$id" ] || fail "$entry has icon $(entry_value "$entry" Icon)"
  for size in 16 22 24 32 48 64 128 256; do
    icon=$stage$datadir/icons/hicolor/${size}x${size}/apps/$id.png
    python3 - "$icon" "$size" <<'PY' || fail "no ${size}x${size} PNG icon $icon"
import struct, sys
with open(sys.argv[1], "rb") as f:
    head = f.read(24)
size = int(sys.argv[2])
sys.exit(0 if head[:8] == b"\x89PNG\r\n\x1a\n" and struct.unpack(">II", head[16:24]) == (size, size) else 1)
PY
  done
  metainfo=$stage$datadir/metainfo/$id.metainfo.xml
  appstreamcli validate --no-net "$metainfo" > "$work/$id.appstream.log" 2>&1 \
    || fail "$metainfo does not validate: $(cat "$work/$id.appstream.log")"
  grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || fail "$metainfo launches no $id.desktop"
done

# The start-up entries name the installed programs.
autostart=$stage$sysconfdir/xdg/autostart
units=$stage$prefix/lib/systemd/user
for entry in "$autostart/vudizuv-daemon.desktop" "$autostart/VudizuvMonitor.desktop"; do
  desktop-file-validate "$entry" || fail "$entry does not validate"
done
[ "$(entry_value "$autostart/vudizuv-daemon.desktop" Exec)" = "$programs/VudizuvDaemon" ] || fail "the daemon's autostart entry names another program"
[ "$(sed -n 's/^ExecStart=//p' "$units/vudizuv-daemon.service")" = "$programs/VudizuvDaemon" ] || fail "the daemon's unit names another program"
[ "$(sed -n 's/^ExecStart=//p' "$units/VPWebManagement.service")" = "$programs/VPWebManagement" ] || fail "the agent's unit names another program"

# The installed monitor, started as at login, finds its string table through the installed
# layout and registers itself as a login item with the entry installed for every user (but for
# the staging folder in its path, and the installed entry's comments and TryExec).
home_root=$work/monitor
mkdir -p "$home_root"
start_bus
env -u XDG_CONFIG_HOME -u VUDIZUV_BUNDLE -u VUDIZUV_BRAND VUDIZUV_ROOT="$home_root" QT_QPA_PLATFORM=offscreen \
  DBUS_SESSION_BUS_ADDRESS="$bus_address" "$stage$programs/VudizuvMonitor" > "$work/monitor.log" 2>&1 &
monitor=$!
started_pids+=("$monitor")
registered=$home_root/home/.config/autostart/VudizuvMonitor.desktop
if wait_while_running "$monitor" test -s "$registered"; then
  desktop-file-validate "$registered" || fail "the monitor's own login item does not validate"
  grep -v -e '^#' -e '^TryExec=' "$autostart/VudizuvMonitor.desktop" | sed "s|=$programs/|=$stage$programs/|" \
    | diff - "$registered" || fail "the monitor registers another login item than the one installed"
else
  fail "the installed monitor did not register itself: $(cat "$work/monitor.log")"
fi
stop "$monitor"

# The installed main application, started as its menu entry starts it, gets past its start-up.
app_root=$work/app
mkdir -p "$app_root"
env -u VUDIZUV_BUNDLE VUDIZUV_BRAND=derivud VUDIZUV_ROOT="$app_root" QT_QPA_PLATFORM=offscreen \
  DBUS_SESSION_BUS_ADDRESS="$bus_address" "$stage$programs/ZedividivoRid" > "$work/app.log" 2>&1 &
app=$!
started_pids+=("$app")
started() { grep -rqs "Start of ZedividivoRid (Darudor oru Var)" "$app_root/data"; }
wait_while_running "$app" started || fail "the installed main application did not start: $(cat "$work/app.log")"
stop "$app"

# The Debian package holds what the installation holds, declares the libraries and the tunnel
# program it needs, and keeps the entries under the configuration folder as configuration files.
cpack -G DEB -B "$work/package" --config "$build/CPackConfig.cmake" > "$work/cpack.log" 2>&1 \
  || fail "cpack -G DEB failed: $(cat "$work/cpack.log")"
deb=$(ls "$work"/package/*.deb 2>/dev/null | head -n 1)
if [ -n "$deb" ]; then
  depends=$(dpkg-deb -f "$deb" Depends)
  for package in stunnel4 libqt6widgets6 libqt6dbus6 libsqlite3-0; do
    [[ ", $depends," == *", $package "* || ", $depends," == *", $package,"* ]] || fail "the package does not depend on $package: $depends"
  done
  dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\.||' | sort > "$work/package.files"
  (cd "$stage" && find . ! -type d | sed 's|^\.||' | sort) > "$work/stage.files"
  diff "$work/stage.files" "$work/package.files" > /dev/null || fail "the package holds other files than the installation"
  { dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles 2>/dev/null || true; } | sort > "$work/conffiles"
  (cd "$stage" && find ".$sysconfdir" ! -type d | sed 's|^\.||' | sort) | diff - "$work/conffiles" \
    || fail "the package's configuration files are not the files under $sysconfdir"
else
  fail "cpack -G DEB made no package"
fi

[ "$failures" -eq 0 ] || { echo "$failures installation check(s) failed; see $work"; exit 1; }
# What the check made is kept only for a look at a failure.
rm -rf "$work"
echo "installation checks passed"
