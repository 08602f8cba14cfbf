# No PWM controller and no ADC page: start-up logs the key failure, the sound
# thread its export failure, and the game runs on; played through the ARM
# bridge alone (START starts, A launches), ended by SIGTERM with status 0.
ARFB="panel=720"
BUZZER_PWM=off
ADC=no

play() {
    cat <<'SCRIPT'
wait-line active=0 first-back=1080
bridge bridge.script
wait-line controller: ACTIVE gamepad
wait-frames 60
shot play
wait-frames 30
signal TERM
wait-exit
SCRIPT
}

bridge_script() {
    cat <<'SCRIPT'
0      controller gamepad
400    pad START tap
1400   pad A tap
SCRIPT
}

check() {
    expect_status 0
    expect_lines \
        "nrxbrikfall v1.5.4 start" \
        "fb0: stride=7680 smem=24883200 yres=720 yvirt=2160 yoff=0" \
        "keys: ADC open fail (exit gesture dead)" \
        "active=0 first-back=1080" \
        "controller: ACTIVE gamepad"
    expect_line_count 1 '^sfx: pwm export failed (No such file or directory)$'
    expect_line_count 1 '^nrxbrikfall: exit after [0-9]* ms$'
    expect_flips 90
    expect_home_shown
    expect_buzzer_untouched
    frame_png play 720
}
