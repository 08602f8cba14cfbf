# `nrxbrikfall 2>&-`: standard error closed at start (lib/closed-at-start.sh).
CLOSED=2
. "$SCENARIO_DIR/lib/closed-at-start.sh"
