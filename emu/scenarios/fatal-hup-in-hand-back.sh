# A second SIGHUP while the first one's hand-back is under way, made certain
# rather than lucky: the handler's first buzzer write (duty cycle 0 while the
# exit-hold tone sounds) sleeps 300 ms in the PWM driver, and the second
# SIGHUP comes during that sleep. A handler that the second copy can cut
# short (the default action put back at its entry, the signal not blocked)
# dies in the middle: the channel is left enabled, or the page over the
# video. The game ends by SIGHUP, the pan home its last pan, page 0 on show,
# the buzzer silent (duty 0 and disabled), nothing after the end.
ARFB="panel=720"
. "$SCENARIO_DIR/lib/game-play.sh"

play() {
    script_launch
    script_pause_and_hold
    cat <<'SCRIPT'
buzzer-stall 300 * 0 1 before   # the next state silencing a sounding channel: the hand-back's first write
signal HUP
wait-stall
signal HUP
SCRIPT
    script_end_and_watch
}

check() {
    expect_fatal_end HUP
    expect_stall_after signal
}
