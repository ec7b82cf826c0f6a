#!/usr/bin/env bash
# Removes what scripts/install.sh installed for the current user. Your fritz_config.cfg,
# fritz_telefon.cfg, logs and every file you changed or added in the program folder stay.
set -euo pipefail
exec bash "$(dirname "$0")/install.sh" --uninstall "$@"
