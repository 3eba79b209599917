#!/bin/sh
# SPDX-FileCopyrightText: 2026 Corvanti
# SPDX-License-Identifier: GPL-3.0-or-later

# Renders the application icon into the PNG sizes of the hicolor theme (needs librsvg2-bin).
set -eu
cd "$(dirname "$0")"
for size in 16 22 24 32 48 64 128 256 512; do
    rsvg-convert -w "$size" -h "$size" marrowfield.svg -o "marrowfield-$size.png"
done
