#!/usr/bin/env bash
# Runs every installed program from BINDIR: --version, then one real command on the data
# and examples in DATADIR. Used on an installed prefix and on an unpacked package.
# usage: run_programs.sh BINDIR DATADIR SCRATCH
set -uo pipefail
bin=$1 data=$2 scratch=$3
failures=0

# check NAME EXPECTED-REGEX COMMAND...: the command succeeds and its output matches.
check() {
    local name=$1 expected=$2; shift 2
    local out status=0
    out=$("$@" 2>"$scratch/stderr") || status=$?
    if [ "$status" -ne 0 ]; then
        echo "FAIL $name: exit status $status from $*"; sed 's/^/  stderr: /' "$scratch/stderr" | head -5
        failures=$((failures + 1)); return
    fi
    if ! grep -Eq -- "$expected" <<<"$out"; then
        echo "FAIL $name: output of $* does not match /$expected/:"; head -5 <<<"$out" | sed 's/^/  /'
        failures=$((failures + 1)); return
    fi
    echo "ok   $name"
}

for program in domprobe arcweave docforge benchmill branchpad rowgrove vbsrun component-register; do
    check "$program --version" "^$program [0-9]+\.[0-9]+\.[0-9]+\$" "$bin/$program" --version
done

examples=$data/examples
# --inspect goes through the nodesmith server, so it needs the installed registry.
check "domprobe on an example" '^Node name: 	library$' "$bin/domprobe" "$examples/library.xml" --inspect 1
check "arcweave on the guide" 'sl:' "$bin/arcweave" "$examples/arcweave/guide.xml"
check "docforge on the sample" "^<\?xml version='1.0' \?>" "$bin/docforge" "$examples/docforge/sample.docx"
check "benchmill --list" '^Create xml string$' "$bin/benchmill" --list
check "benchmill runs a test" 'Relative' "$bin/benchmill" --run "Create xml string" --iterations 1
check "vbsrun on a script" '^a&lt;b$' "$bin/vbsrun" "$data/scriptcode.vbs" replaceSpecialChars "a<b"
check "component-register lists the servers" 'docforge.Convert' "$bin/component-register" --list
check "branchpad shows a document" '' "$bin/branchpad" "$examples/library.xml" --screenshot "$scratch/branchpad.png"
check "rowgrove shows a recordset" '' "$bin/rowgrove" "$examples/recordset.xml" --screenshot "$scratch/rowgrove.png"
for picture in branchpad rowgrove; do
    [ -s "$scratch/$picture.png" ] || { echo "FAIL $picture wrote no picture"; failures=$((failures + 1)); }
done
exit $((failures > 0))
