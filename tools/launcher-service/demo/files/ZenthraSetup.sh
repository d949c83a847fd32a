#!/bin/sh
# Demo setup program for Zenthra on Linux. Like the Windows setup program it installs Zenthra
# and records its version and folder under its registry key, here in the launcher's emulated
# registry (a .reg file). Silent switches such as /S are accepted and ignored.
set -eu
version="1.2.0"
key='HKEY_LOCAL_MACHINE\SOFTWARE\Velmora\Zenthra'
data="${XDG_DATA_HOME:-$HOME/.local/share}"
dest="$data/ZenthraDemo/Zenthra"
registry="${ZENTHRA_LAUNCHER_REGISTRY:-$data/ZenthraLauncher/registry.reg}"

mkdir -p "$dest" "$(dirname "$registry")"
cat > "$dest/Zenthra.exe" <<'EOS'
#!/bin/sh
# The demo Zenthra: says it runs and keeps a note of each start beside itself.
here="$(cd "$(dirname "$0")" && pwd)"
echo "Zenthra (demo) is running"
date >> "$here/zenthra-runs.log"
EOS
chmod +x "$dest/Zenthra.exe"

# Replace this key's section, keep every other one.
[ -f "$registry" ] || printf 'Windows Registry Editor Version 5.00\r\n\r\n' > "$registry"
tmp="$registry.tmp.$$"
SECTION="[$key]" awk '
  { line = $0; sub(/\r$/, "", line) }
  line ~ /^\[/ { skip = (line == ENVIRON["SECTION"]) }
  !skip { print $0 }
' "$registry" > "$tmp"
printf '[%s]\r\n"Version"="%s"\r\n"InstallPath"="%s"\r\n\r\n' "$key" "$version" "$dest" >> "$tmp"
mv "$tmp" "$registry"
echo "Zenthra $version installed in $dest"
