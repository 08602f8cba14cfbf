# --probe on the 1280x720 panel (lib/probe.sh).
PANEL=720
. "$SCENARIO_DIR/lib/probe.sh"
