# The key poll's threshold: a first reading of 115 counts or more may be a
# key whose line has not settled, so the game reads again after its wait;
# below 115 it takes the reading as it is. The converter model's unsettled
# reading is set to one side of the threshold and then the other while PLAY
# is held in a paused game: at 114 counts (201 mV, no key) the game must not
# read again, so PLAY never counts and its hold tone (400 Hz) never starts
# in 60 frames; at 115 counts it reads again, gets PLAY's settled 400 mV, and
# the hold ends the game with status 0. A threshold one count higher or
# lower fails one of the two halves.
ARFB="panel=720"
. "$SCENARIO_DIR/lib/game-play.sh"

play() {
    script_launch
    cat <<'SCRIPT'
limit 30
wait-frames 10
tap BACK                # pause: no game tone
wait-frames 10
adc-unsettled 114
press PLAY
wait-frames 60
mark below-threshold
release
wait-frames 10
adc-unsettled 115
press PLAY
wait-tone 400
wait-exit
SCRIPT
}

check() {
    expect_status 0
    below=$(mark_time below-threshold)
    from=$(awk '$2 == "adc-unsettled" && $3 == 114 { print $1; exit }' "$SHARE/marks")
    early=$(buzzer_states | awk -v from="$from" -v to="$below" '$1 > from && $1 < to && $2 == 2500000 && $4 == 1' | wc -l)
    starts=$(awk -v from="$from" -v to="$below" '$1 > from && $1 < to && $2 == "start"' "$SHARE/adc-conversions" | wc -l)
    if [ -z "$from" ] || [ -z "$below" ]; then
        check_fail "no marks of the two halves"
    elif [ "$early" -ne 0 ]; then
        check_fail "PLAY counted at an unsettled reading of 114 counts: the game read again below its threshold"
    elif [ "$starts" -lt 30 ]; then
        check_fail "only $starts conversions while the reading was 114 counts"
    else
        check_ok "114 counts: PLAY not taken in $starts conversions; 115 counts: read again and taken"
    fi
    expect_exit_tone
    expect_adc_conversions 60
}
