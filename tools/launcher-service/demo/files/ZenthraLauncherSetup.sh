#!/bin/sh
# Demo setup program for the launcher on Linux. It records the new launcher version
# under the launcher's registry key in the emulated registry (a .reg file); the demo launcher
# binary itself is not replaced.
set -eu
version="1.0.0"
key='HKEY_LOCAL_MACHINE\SOFTWARE\Velmora\ZenthraLauncher'
data="${XDG_DATA_HOME:-$HOME/.local/share}"
dest="$data/ZenthraDemo/ZenthraLauncher"
registry="${ZENTHRA_LAUNCHER_REGISTRY:-$data/ZenthraLauncher/registry.reg}"

mkdir -p "$dest" "$(dirname "$registry")"
# The update script the launcher hands over to: it runs the launcher setup program that the
# launcher downloaded into the folder named by its first argument.
# Like the Windows script, it first waits for the launcher that started it to end.
cat > "$dest/run_background.vbs" <<'EOS'
#!/bin/sh
launcher=$PPID
while kill -0 "$launcher" 2>/dev/null; do sleep 0.2; done
setup="$1/${3:-ZenthraLauncherSetup.exe}"
if [ -f "$setup" ]; then
  sh "$setup" /VERYSILENT && rm -f "$setup"
fi
EOS
chmod +x "$dest/run_background.vbs"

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
echo "Zenthra launcher $version recorded in $dest"
