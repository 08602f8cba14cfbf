# A signal whose default action ends the process, sent in the middle of a
# game while the exit-hold tone sounds, in $SIGNAL: the game ends by that
# signal, its last pan is the pan home, page 0 is on show untouched, and the
# buzzer, sounding when the signal came, is silent (duty 0, disabled) at the
# end and stays so for the second the player watches after the end.
ARFB="panel=720"
. "$SCENARIO_DIR/lib/game-play.sh"

play() {
    script_launch
    script_pause_and_hold
    echo "signal $SIGNAL"
    script_end_and_watch
}

check() {
    expect_fatal_end "$SIGNAL"
}
