#!/usr/bin/env bash
# The time of a dry run, a run and its undo of one site on each kind of share, against the
# same commands on a local disk. Run inside tests/shares/shares.sh (it starts the servers):
#   NIMBREL_BIN=build/bin/nimbrel tests/shares/shares.sh run bench/share_figures.sh
# The site: 20 folders of 15 pages, each page linking five others in another spelling, and
# a picture in each folder (320 entries to rename, 300 pages to rewrite).
set -euo pipefail

make_site() {
  python3 - "$1" <<'PY'
import os, sys
root = sys.argv[1]
for s in range(1, 21):
    folder = os.path.join(root, "Section%02d" % s)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "Logo.GIF"), "wb") as f:
        f.write(b"GIF89a" + bytes(200))
    for p in range(1, 16):
        links = []
        for k in range(1, 6):
            t = (s + k) % 20 + 1
            q = (p + k) % 15 + 1
            links.append('<a href="../SECTION%02d/page%02d.html">Section %d, page %d</a>' % (t, q, t, q))
        body = "<!DOCTYPE html><html><head><title>Page</title></head><body>\n<img src=\"LOGO.gif\">\n"
        body += "\n".join(links) + "\n" + "<p>Some text of the page.</p>\n" * 40 + "</body></html>\n"
        with open(os.path.join(folder, "Page%02d.HTML" % p), "w") as f:
            f.write(body)
PY
}

seconds() {
  local start=$EPOCHREALTIME
  "$@" >/dev/null 2>&1 || true
  awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f", b - a }'
}

measure() {
  local name=$1 folder=$2/bench-site
  rm -rf "$folder"
  make_site "$folder"
  local dry run undo
  dry=$(seconds "$NIMBREL_BIN" --site --dry-run "$folder")
  run=$(seconds "$NIMBREL_BIN" --site --yes "$folder")
  undo=$(seconds "$NIMBREL_BIN" --undo --yes "$folder")
  rm -rf "$folder"
  echo "$name $dry $run $undo"
}

local_folder=$(mktemp -d)
{
  measure local "$local_folder"
  measure sftp "$NIMBREL_SHARE_SFTP"
  measure smb "$NIMBREL_SHARE_SMB"
  measure smb-case "$NIMBREL_SHARE_SMB_CASE"
} | awk 'NR == 1 { d = $2; r = $3; u = $4 }
         { printf "%-9s dry run %6.2f s (%4.1fx)  run %6.2f s (%4.1fx)  undo %6.2f s (%4.1fx)\n",
                  $1, $2, $2 / d, $3, $3 / r, $4, $4 / u }'
rm -rf "$local_folder"
