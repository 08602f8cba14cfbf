# Conversions of the key line failing while MIDDLE is held at the serve
# screen: the converter resets its set-up register 0x018 during each sample,
# the game's read-back sees it, and the key counts as none, so no launch
# (the 520 Hz tone) comes while they fail, though the key's level was
# converted right. Once they succeed again (the game has set 0x018 again
# before every start) the same key launches.
ARFB="panel=720"

play() {
    cat <<'SCRIPT'
limit 20
wait-line active=0 first-back=1080
tap MIDDLE              # title -> serve
wait-frames 10
adc-fail on
press MIDDLE
wait-frames 30          # a second: some 25 polls, each failing
release
wait-frames 5
adc-fail off
press MIDDLE            # held until the launch: on a busy host a converter
wait-tone 520           # result may come late and a poll take the unsettled level
release
wait-frames 10
signal TERM
wait-exit
SCRIPT
}

check() {
    expect_status 0
    expect_adc_conversions 40
    result=$(awk -v on="$(mark_time adc-fail)" '$1 > on && $2 == "failed" && $4 == "line_mv=800" { n++ } END { print n + 0 }' \
        "$SHARE/adc-conversions")
    [ "$result" -ge 10 ] && check_ok "$result conversions of MIDDLE's 800 mV failed" ||
        check_fail "only $result conversions of MIDDLE's level failed, fewer than 10"
    off=$(awk '$2 == "adc-fail" && $3 == "off" { print $1 }' "$SHARE/marks")
    first=$(buzzer_states | awk '$2 == 1923076 && $4 == 1 { print $1; exit }')
    if [ -z "$first" ]; then
        check_fail "no launch tone at all"
    elif [ "$first" -lt "$off" ]; then
        check_fail "the launch tone came while the conversions failed: a failed sample was taken as MIDDLE"
    else
        check_ok "the launch tone only after the conversions succeed again"
    fi
    expect_flips 40
}
