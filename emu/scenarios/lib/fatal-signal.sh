# A signal whose default action ends the process, sent in the middle of a
# game while the exit-hold tone sounds, in $SIGNAL: the game ends by that
# signal, its last pan is the pan home, page 0 is on show untouched, and the
# buzzer, sounding when the signal came, is silent (duty 0, disabled) at the
# end and stays so for the second the player watches after the end.
ARFB="panel=720"

play() {
    cat <<SCRIPT
wait-line active=0 first-back=1080
tap MIDDLE              # title -> serve
wait-frames 10
tap MIDDLE              # launch
wait-tone 520
wait-frames 10
tap BACK                # pause: no game tone comes between the hold tone and the signal
wait-frames 5
press PLAY              # the exit hold: its tone sounds until the signal (3 s would end the game)
wait-tone 400
wait-frames 5
signal $SIGNAL
wait-exit
linger 1000
SCRIPT
}

check() {
    expect_status_signal "$SIGNAL"
    expect_lines "nrxbrikfall v1.5.4 start" "active=0 first-back=1080"
    expect_flips 30
    expect_home_shown
    expect_buzzer_silent signal
}
