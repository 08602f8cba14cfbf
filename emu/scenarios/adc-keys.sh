# The goggle keys through the converter model: each key's voltage on the
# line, and the game's key poll as the converter needs it. Until a started
# conversion has settled (5 ms), the result register reads 70 % of the
# line, which for every key lies in another key's window (MIDDLE's in
# BACK's, BACK's in PLAY's, PLAY's in none), so only a poll that reads the
# result again after its 9 ms wait starts a game, launches, pauses and
# holds PLAY for the exit. Every conversion set up before its start (0x018,
# the channel 0x800 and the start 0x040, the mode 0x038), 39 ms or more
# apart. A lost tap would leave a wait without its tone (20 s each); a key
# the game read that was not pressed (an unsettled BACK reads as PLAY) would
# start the exit hold's tone before the hold, or a second launch.
ARFB="panel=720"

. "$SCENARIO_DIR/lib/game-play.sh"

play() {
    echo "limit 20"
    script_launch
    cat <<'SCRIPT'
wait-frames 10
tap BACK                # pause
wait-frames 5
press PLAY              # the exit hold
wait-exit
linger 200
SCRIPT
}

check() {
    expect_status 0
    expect_adc_conversions 60
    # A tone started from silence is switched on last: its period and duty
    # cycle set while disabled, then enabled. (The hold's rising tone passes
    # through 520 Hz too, by changing the period of a tone already sounding.)
    switched_on() { # PERIOD
        buzzer_states | awk -v p="$1" '$2 == p && $3 == int(p / 2) && $4 == 1 && prev == p " " int(p / 2) " 0" { n++ }
            { prev = $2 " " $3 " " $4 } END { print n + 0 }'
    }
    launches=$(switched_on 1923076)
    starts=$(switched_on 2500000)
    [ "$starts" -eq 1 ] && [ "$launches" -eq 1 ] && check_ok "one launch tone and one start of the hold tone: no key read that was not pressed" ||
        check_fail "$launches launch tone(s) and $starts start(s) of the exit hold's tone, not one each"
    expect_tone 520 30
    expect_exit_tone
    expect_flips 40
    expect_home_shown
}
