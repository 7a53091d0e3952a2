#!/usr/bin/env bash
# Copies the embedded typefaces and their licences from Debian 12's font packages into this
# folder. The build reads only the copies kept here, so it needs none of these packages.
# Usage (as root, or with sudo, when the packages are missing): bash resources/fonts/copy-from-debian.sh
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")"
source ../../scripts/packages.sh

drisk_ensure_packages fonts-inter fonts-dejavu-core fonts-symbola

cp /usr/share/fonts/opentype/inter/Inter-Regular.otf          InterRegular.otf
cp /usr/share/fonts/opentype/inter/Inter-Bold.otf             InterBold.otf
cp /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf            DejaVuSans.ttf
cp /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf       DejaVuSansBold.ttf
cp /usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf Symbola.ttf

cp /usr/share/doc/fonts-inter/copyright       LICENSE-Inter.txt
cp /usr/share/doc/fonts-dejavu-core/copyright LICENSE-DejaVu.txt
cp /usr/share/doc/fonts-symbola/copyright     LICENSE-Symbola.txt
