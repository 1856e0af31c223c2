#!/usr/bin/env bash
# The install rules: "cmake --install" of a build into a staging root puts
# every file where Debian and the desktop look for it; the desktop entry and
# the AppStream metadata validate; the installed programs answer --version
# and --help (the analyser without any display); the systemd unit verifies;
# HAProxy accepts the example configuration.
#   tests/scripts/install_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
fail=0
problem() { echo "FAIL: $*"; fail=1; }

DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null

expected=(
  usr/bin/tavro-analyser usr/bin/tavro-report usr/bin/tavro-service usr/bin/tavro-call
  usr/bin/tavro-codec
  usr/share/applications/org.tavro.Analyser.desktop
  usr/share/metainfo/org.tavro.Analyser.metainfo.xml
  usr/share/icons/hicolor/scalable/apps/org.tavro.Analyser.svg
  usr/share/man/man1/tavro-analyser.1.gz usr/share/man/man1/tavro-report.1.gz
  usr/share/man/man1/tavro-service.1.gz usr/share/man/man1/tavro-call.1.gz
  usr/share/man/man1/tavro-codec.1.gz
  usr/share/doc/tavro-analyser/copyright usr/share/doc/tavro-analyser/changelog.gz
  usr/share/doc/tavro-service/copyright usr/share/doc/tavro-service/changelog.gz
  usr/share/doc/tavro-call/copyright usr/share/doc/tavro-call/changelog.gz
  usr/share/doc/tavro-service/survey-data.md
  usr/share/doc/tavro-service/examples/haproxy.cfg
  lib/systemd/system/tavro-service.service
  etc/tavro/tavro-service.conf
)
# The survey bundle format's example, complete.
for f in survey.ini stations.csv postcodes.csv station_areas.csv questions.csv answers.csv \
         respondents.csv diary.csv; do
  expected+=("usr/share/doc/tavro-service/examples/survey-bundle/$f")
done
expected+=($(cd "$(dirname "$0")/../../examples/survey-bundle" &&
             ls | sed 's|^|usr/share/doc/tavro-service/examples/survey-bundle/|'))
for f in "${expected[@]}"; do
  [ -f "$stage/$f" ] || problem "not installed: /$f"
done
[ -d "$stage/usr/share/tavro/templates" ] || problem "no shared templates folder"
# Nothing of the build or the tests comes along.
extra=$(cd "$stage" && find . -type f | sed 's|^\./||' | sort |
        grep -vxF -f <(printf '%s\n' "${expected[@]}" usr/share/doc/tavro-service/README.md) || true)
[ -z "$extra" ] || problem "unexpected files: $extra"
for f in usr/bin/tavro-analyser usr/bin/tavro-report usr/bin/tavro-service usr/bin/tavro-call \
         usr/bin/tavro-codec; do
  [ -x "$stage/$f" ] || problem "not executable: /$f"
  if readelf -d "$stage/$f" | grep -q 'RUNPATH\|RPATH'; then problem "/$f keeps a run path"; fi
done
for m in "$stage"/usr/share/man/man1/*.gz; do
  errors=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l -Tutf8 -Z "$m" 2>&1 >/dev/null || true)
  [ -z "$errors" ] || problem "$(basename "$m"): $errors"
done

# Version and help of every installed program, without a display.
version=$(sed -n 's/^project(TAVRO VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")
for p in tavro-analyser tavro-report tavro-service tavro-call; do
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$stage/usr/bin/$p" --version 2>/dev/null) ||
    problem "$p --version failed: $out"
  [[ "$out" == "$p $version."* ]] || problem "$p --version says: $out"
  for h in --help -h; do
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$stage/usr/bin/$p" $h 2>/dev/null) ||
      problem "$p $h failed: $out"
    [[ "$out" == "usage: $p"* ]] || problem "$p $h says: ${out:0:200}"
  done
done

# The validators of the desktop and of systemd, where installed.
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$stage/usr/share/applications/org.tavro.Analyser.desktop" ||
    problem "desktop-file-validate"
fi
grep -qx 'Categories=Office;Chart;' "$stage/usr/share/applications/org.tavro.Analyser.desktop" ||
  problem "the desktop entry is not in Office;Chart;"
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net --pedantic --explain \
    "$stage/usr/share/metainfo/org.tavro.Analyser.metainfo.xml" >"$stage/appstream.log" 2>&1 ||
    { cat "$stage/appstream.log"; problem "appstreamcli validate"; }
fi
if command -v systemd-analyze >/dev/null; then
  unit="$stage/lib/systemd/system/tavro-service.service"
  # The unit names the installed program; verify it against the staged one.
  sed "s|/usr/bin/tavro-service|$stage/usr/bin/tavro-service|" "$unit" > "$stage/tavro-service.service"
  out=$(SYSTEMD_LOG_LEVEL=warning systemd-analyze verify --man=no "$stage/tavro-service.service" 2>&1) ||
    problem "systemd-analyze verify: $out"
  [ -z "$out" ] || problem "systemd-analyze verify: $out"
fi
# The HAProxy example is a configuration HAProxy accepts, with a
# throw-away certificate in place of the one it names.
haproxy=$(command -v haproxy || echo /usr/sbin/haproxy)
if [ -x "$haproxy" ] && command -v openssl >/dev/null; then
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 \
    -subj /CN=tavro.example.com -keyout "$stage/key.pem" -out "$stage/cert.pem" 2>/dev/null
  cat "$stage/cert.pem" "$stage/key.pem" > "$stage/tavro.pem"
  sed "s|/etc/haproxy/certs/tavro.pem|$stage/tavro.pem|" \
    "$stage/usr/share/doc/tavro-service/examples/haproxy.cfg" > "$stage/haproxy.cfg"
  out=$("$haproxy" -c -f "$stage/haproxy.cfg" 2>&1) || problem "haproxy -c: $out"
  grep -q 'ALERT\|WARNING' <<<"$out" && problem "haproxy -c: $out"
fi
exit $fail
