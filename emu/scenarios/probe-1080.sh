# --probe on the 1920x1080 panel (lib/probe.sh).
PANEL=1080
. "$SCENARIO_DIR/lib/probe.sh"
