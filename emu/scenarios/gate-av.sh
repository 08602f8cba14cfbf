# The goggles in AV mode: the gate refuses (lib/gate.sh).
REMOTE_I2C="mode=av"
REGISTERS="mode: LT8668 B7=0x02 AD=0x02 AC=0x01"
REFUSAL="ODMOWA: tryb gogli=3, apka wymaga=1 (0=? 1=NORMAL 2=HDMI 3=AV)"
. "$SCENARIO_DIR/lib/gate.sh"
