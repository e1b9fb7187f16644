#!/bin/sh
# Builds the tools alone (Release, no tests, so GoogleTest is not needed) and
# runs them on the sample images, each into a fresh folder under
# sample-output/.
set -eu
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release --target d88ts d88cpm d88fat >/dev/null
rm -rf sample-output
mkdir -p sample-output/ts sample-output/cpm sample-output/fat
echo '$ d88ts ../../examples/sample-ts.d88'
(cd sample-output/ts && ../../build/release/d88ts/d88ts ../../examples/sample-ts.d88)
echo
echo '$ d88cpm ../../examples/sample-cpm.d88'
(cd sample-output/cpm && ../../build/release/d88cpm/d88cpm ../../examples/sample-cpm.d88)
echo
echo '$ d88fat ../../examples/sample-fat.d88 -u'
(cd sample-output/fat && ../../build/release/d88fat/d88fat ../../examples/sample-fat.d88 -u)
echo
echo 'Files written:'
find sample-output -type f | sort
