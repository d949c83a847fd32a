#!/usr/bin/env bash
# Keeps docs/ARCHITECTURE.md true to the tree: every path it names in backticks exists (a
# pattern with * matches something), and every code sample introduced by "From `file`:" is
# that file's code, line for line and in order ("..." stands for lines left out).
#
#   tests/docs/check_architecture.sh <checkout> [document]
set -euo pipefail

root=${1:?the checkout}
document=${2:-$root/docs/ARCHITECTURE.md}
cd "$root"
faults=0
fault() {
    echo "$document: $*" >&2
    faults=$((faults + 1))
}

# --- paths: `src/...`, `tests/...` and the like, with {a,b} read as the shell reads it
paths=0
while IFS= read -r token; do
    paths=$((paths + 1))
    # shellcheck disable=SC2086 # the brace and glob expansion is the point
    expanded=$(eval "printf '%s\n' $token")
    while IFS= read -r path; do
        if [[ $path == *'*'* ]]; then
            compgen -G "$path" >/dev/null || fault "names $token: nothing matches $path"
        elif [[ ! -e $path ]]; then
            fault "names $token: $path does not exist"
        fi
    done <<<"$expanded"
done < <(grep -o '`[^`]*`' "$document" | tr -d '`' |
    grep -E '^(src|tests|cmake|docs|config|tools|bench|scripts|packaging|assets)/[][A-Za-z0-9_./{},*-]*$' | sort -u)
((paths > 0)) || fault "names no path at all: the check is not looking"

# --- code samples
samples=0
source_file=""
in_sample=0
sample=""
line_number=0
check_sample() {
    local file=$1 text=$2 position=0 wanted found gap=1
    [[ -f $file ]] || { fault "a sample is said to be from $file, which does not exist"; return; }
    # The sample's lines, blanks trimmed and empty lines skipped, are the file's lines in a row;
    # only "..." lets lines of the file be left out (and the first line may stand anywhere).
    while IFS= read -r wanted; do
        wanted=$(sed -E 's/^[[:space:]]+|[[:space:]]+$//g' <<<"$wanted")
        [[ -z $wanted ]] && continue
        if [[ $wanted == "..." ]]; then
            gap=1
            continue
        fi
        found=$(awk -v from="$position" -v want="$wanted" -v gap="$gap" '
            NR > from {
                line = $0; gsub(/^[ \t]+|[ \t]+$/, "", line)
                if (line == want) { print NR; exit }
                if (!gap && line != "") exit
            }' "$file")
        if [[ -z $found ]]; then
            fault "the sample from $file differs from the file after its line $position: $wanted"
            return
        fi
        position=$found
        gap=0
    done <<<"$text"
}
while IFS= read -r line; do
    line_number=$((line_number + 1))
    if ((in_sample)); then
        if [[ $line == '```' ]]; then
            in_sample=0
            samples=$((samples + 1))
            [[ -z $source_file ]] || check_sample "$source_file" "$sample"
            source_file=""
        else
            sample+="$line"$'\n'
        fi
    elif [[ $line == '```cpp' ]]; then
        [[ -n $source_file ]] || fault "line $line_number: a code sample without a \"From \`file\`:\" line before it"
        in_sample=1
        sample=""
    elif [[ $line =~ From\ \`([^\`]+)\`:$ ]]; then
        source_file=${BASH_REMATCH[1]}
    fi
done <"$document"

if ((faults > 0)); then
    echo "$faults fault(s) in $document" >&2
    exit 1
fi
echo "$document: $paths path(s) and $samples code sample(s), all true to the tree"
