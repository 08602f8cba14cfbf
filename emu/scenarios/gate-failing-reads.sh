# Every register read of the video chip fails: three readings of zeros, 600 ms
# apart, then the refusal with mode 0 (lib/gate.sh).
REMOTE_I2C="mode=normal fail=reads"
READINGS=3
REGISTERS="mode: LT8668 B7=0x00 AD=0x00 AC=0x00"
REFUSAL="ODMOWA: tryb gogli=0, apka wymaga=1 (0=? 1=NORMAL 2=HDMI 3=AV)"
. "$SCENARIO_DIR/lib/gate.sh"
