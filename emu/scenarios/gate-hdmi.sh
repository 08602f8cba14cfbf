# The goggles in HDMI mode: the gate refuses (lib/gate.sh).
REMOTE_I2C="mode=hdmi"
REGISTERS="mode: LT8668 B7=0x02 AD=0x00 AC=0x00"
REFUSAL="ODMOWA: tryb gogli=2, apka wymaga=1 (0=? 1=NORMAL 2=HDMI 3=AV)"
. "$SCENARIO_DIR/lib/gate.sh"
