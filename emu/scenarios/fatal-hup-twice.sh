# SIGHUP twice, 0 to 400 microseconds apart (an ssh session that drops sends
# the terminal's SIGHUP and then the shell's own to its jobs), in the middle
# of a game while the exit-hold tone sounds: the second copy must not cut the
# first one's hand-back short. The game ends by SIGHUP, the pan home is its
# last pan, page 0 on show, the buzzer silent. The gap is spread by the run's
# number (make emu-repeat EMU_SCENARIO=fatal-hup-twice).
ARFB="panel=720"
GAP_US=$(( (${EMU_RUN:-0} * 53) % 401 ))
. "$SCENARIO_DIR/lib/game-play.sh"

play() {
    script_launch
    script_pause_and_hold
    echo "signal-twice HUP $GAP_US"
    script_end_and_watch
}

check() {
    expect_fatal_end HUP
    check_ok "the second SIGHUP $(awk '$2 == "signal-again" { print $5; exit }' "$SHARE/marks") us after the first (asked for $GAP_US)"
}
