#!/bin/sh
# Installs every Debian package the build, the tests and the benchmarks need.
# Idempotent: packages already installed are skipped, so a second run costs seconds.
set -eu

PACKAGES="
build-essential cmake ninja-build ccache mold pkg-config git clang-format
libgtest-dev libgmock-dev libbenchmark-dev
libopencv-dev libopencv-contrib-dev
zlib1g-dev libpng-dev libjpeg62-turbo-dev libexempi-dev libexpat1-dev libboost-dev
libopenjp2-tools libopenjp2-7-dev jbig2dec libjbig2dec0-dev qpdf python3-pikepdf poppler-utils mupdf-tools
libtiff-tools imagemagick attr time
libtiff-dev libjpeg-turbo-progs
jbigkit-testdata jbigkit-bin
icc-profiles-free libgs-common liblcms2-dev
gnuplot-doc ghostscript-doc
python3-fonttools img2pdf
djvulibre-bin ghostscript
pngcheck
libicu-dev
openjph-tools grokj2k-tools
"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -z "$missing" ]; then
    echo "install-deps: all packages present"
    exit 0
fi

echo "install-deps: installing$missing"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# shellcheck disable=SC2086
$SUDO apt-get install -y --no-install-recommends $missing
