#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The licence line at the head of every tracked source file:
#
#   scripts/spdx.sh --check   lists the files without it; exit 1 if any
#   scripts/spdx.sh --fix     adds it where it is missing
#
# The line is "SPDX-License-Identifier: MIT" (SPDX's name for the Expat
# licence of LICENSE) in the file's own comment form:
#   // ...          C and C++ (.c .cc .cpp .h .hpp): the first line
#   # ...           CMake (CMakeLists.txt, .cmake), shell (.sh), Python
#                   (.py), .desktop, and files without a suffix that start
#                   with "#!": the first line, or the second after a "#!"
#   .\" ...         manual pages (.1 to .9): the first line ('\" after a
#                   preprocessor line); a page that is only ".so" is a link
#   <!-- ... -->    XML: after the <?xml ...?> declaration
# Data (pictures, test and fuzz inputs, JSON, Markdown) is left alone. A file
# counts as having the line when one of its first five lines holds it.
set -euo pipefail
cd "$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)"
mode=${1:-}
[ "$mode" = --check ] || [ "$mode" = --fix ] || { sed -n '2,16s/^# \{0,1\}//p' "$0" >&2; exit 2; }
tag="SPDX-License-Identifier: MIT"

# The comment form for a file, or nothing when it is not a source file.
form() {
  case $1 in
    *.c | *.cc | *.cpp | *.h | *.hpp) echo "// $tag" ;;
    CMakeLists.txt | */CMakeLists.txt | *.cmake | *.sh | *.py | *.desktop) echo "# $tag" ;;
    *.[1-9]) head -n 1 "$1" | grep -q '^\.so ' || echo ".\\\" $tag" ;;
    *.xml) echo "<!-- $tag -->" ;;
    *) case ${1##*/} in
         *.*) ;;
         *) head -c 2 "$1" | grep -q '^#!' && echo "# $tag" ;;
       esac ;;
  esac
  return 0
}

# The line after which the licence line goes: a shebang, an XML declaration
# or a manual page's preprocessor line stays first.
after() {
  local first
  first=$(head -n 1 "$1")
  case $first in
    '#!'* | '<?xml'* | "'\\\""*) echo 1 ;;
    *) echo 0 ;;
  esac
}

missing=0
while IFS= read -r -d '' file; do
  [ -f "$file" ] && [ ! -L "$file" ] || continue
  line=$(form "$file")
  [ -n "$line" ] || continue
  head -n 5 "$file" | grep -qF "$tag" && continue
  if [ "$mode" = --check ]; then
    echo "$file"
    missing=1
  else
    n=$(after "$file")
    tmp=$(mktemp "$file.XXXXXX")
    { head -n "$n" "$file"; printf '%s\n' "$line"; tail -n +"$((n + 1))" "$file"; } >"$tmp"
    chmod --reference="$file" "$tmp"
    mv "$tmp" "$file"
    echo "spdx: $file"
  fi
done < <(git ls-files -z)
exit $missing
