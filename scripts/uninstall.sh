#!/usr/bin/env bash
# Removes what scripts/install.sh installed for the current user. Your configuration and phone
# book (~/.config/lumora, or fritz_config.cfg and fritz_telefon.cfg in a portable folder), the
# logs and every file you changed or added stay.

# SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
# SPDX-License-Identifier: GPL-3.0-or-later
set -euo pipefail
exec bash "$(dirname "$0")/install.sh" --uninstall "$@"
