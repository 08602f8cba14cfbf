# A launcher that closed descriptors 0, 1 and 2 (lib/closed-at-start.sh).
CLOSED="0 1 2"
. "$SCENARIO_DIR/lib/closed-at-start.sh"
