# SIGILL (sent with kill) in the middle of a game, the exit-hold tone sounding: the
# game ends by it with the overlay handed back and the buzzer silent
# (lib/fatal-signal.sh).
SIGNAL=ILL
. "$SCENARIO_DIR/lib/fatal-signal.sh"
