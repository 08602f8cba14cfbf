# --seconds 3: the loop stops at its first turn 3 s after the start, the
# buzzer is silenced, the display pans home, status 0.
ARFB="panel=1080"
GAME_ARGS="--seconds 3"

play() {
    echo "wait-exit"
}

check() {
    expect_status 0
    expect_lines "fb0: stride=7680 smem=24883200 yres=1080 yvirt=2160 yoff=0" "active=0 first-back=1080"
    expect_flips 30
    expect_home_shown
    ms=$(sed -n 's/^nrxbrikfall: exit after \([0-9]*\) ms$/\1/p' "$SHARE/game.log")
    if [ -n "$ms" ] && [ "$ms" -ge 3000 ] && [ "$ms" -lt 4000 ]; then
        check_ok "stopped $ms ms after the start"
    else
        check_fail "stopped after '${ms}' ms, not 3000 to 4000"
    fi
}
