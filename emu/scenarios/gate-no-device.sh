# No remote I2C device at all: the gate's transport refusal and nothing else
# (lib/gate.sh).
REMOTE_I2C=off
READINGS=0
REFUSAL="mode_gate: brak transportu i2c — ODMOWA"
. "$SCENARIO_DIR/lib/gate.sh"
