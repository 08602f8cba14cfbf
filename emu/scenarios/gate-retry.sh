# The video chip reads unknown at the first reading and normal at the second:
# two register lines 600 ms apart, no refusal, and the game starts (--probe
# ends it with status 0).
REMOTE_I2C="mode=unknown,normal"
GAME_ARGS="--probe"

play() {
    echo "wait-exit"
}

check() {
    expect_status 0
    expect_lines \
        "mode: LT8668 B7=0x00 AD=0x00 AC=0x00" \
        "mode: LT8668 B7=0x01 AD=0x00 AC=0x00" \
        "nrxbrikfall v1.5.4 start"
    expect_line_count 4 ''
    expect_readings 2 600 "$READING_MAX_MS"
}
