# SIGSEGV (sent with kill) while the sound thread is busy: FIRE held in
# play, so a laser pair and its tone (980 Hz, 28 ms) every 280 ms, and the
# tones of the bricks they hit; the signal comes $DELAY ms after a laser
# tone started. Whatever the sound thread was doing, no tone may outlive the
# game: the buzzer's last state is silent and nothing reaches it after the
# end. emu/host/repeat.sh runs it many times with the delay spread over the
# laser period (EMU_RUN, the run's number, sets it) and counts the tones left.
ARFB="panel=720"
DELAY=$(( (${EMU_RUN:-0} * 37) % 300 ))

. "$SCENARIO_DIR/lib/game-play.sh"

play() {
    script_launch
    cat <<SCRIPT
press FIRE              # lasers for as long as it is held
wait-tone 980
wait-tone 980
sleep $DELAY
signal SEGV
SCRIPT
    script_end_and_watch
}

check() {
    expect_status_signal SEGV
    expect_flips 20
    expect_home_shown
    expect_buzzer_silent
    late=$(buzzer_states | awk -v end="$(mark_time exit)" '$1 > end' | wc -l)
    [ "$late" -eq 0 ] || check_fail "$late buzzer state(s) after the game had ended"
    check_ok "the signal $DELAY ms after the second laser tone"
}
