# The goggles in AV mode, and the second register read of the gate (AD)
# fails among good ones: the gate reads B7 and AC all the same, counts the
# failed register as 0, so B7=02 AD=00 AC=01 reads as HDMI, and refuses
# with mode 2 (lib/gate.sh).
REMOTE_I2C="mode=av fail=read:2"
REGISTERS="mode: LT8668 B7=0x02 AD=0x00 AC=0x01"
REFUSAL="ODMOWA: tryb gogli=2, apka wymaga=1 (0=? 1=NORMAL 2=HDMI 3=AV)"
VALUES="B7=0x02 AD=none AC=0x01"
. "$SCENARIO_DIR/lib/gate.sh"
