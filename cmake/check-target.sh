#!/bin/sh
# Checks that the goggles' binary is what the goggles can run: a static
# 32-bit ARM EABI5 executable that passes floats in VFP registers (hard float).
set -eu
bin=$1
desc=$(file -b "$bin")
echo "$desc"
case "$desc" in
  *"ELF 32-bit LSB executable, ARM, EABI5"*) ;;
  *) echo "not an ELF 32-bit ARM EABI5 executable" >&2; exit 1 ;;
esac
case "$desc" in
  *"statically linked"*) ;;
  *) echo "not statically linked" >&2; exit 1 ;;
esac
attrs=$(arm-linux-gnueabihf-readelf -A "$bin")
echo "$attrs" | grep -q 'Tag_ABI_VFP_args: VFP registers' || { echo "not hard-float (Tag_ABI_VFP_args)" >&2; exit 1; }
echo "$attrs" | grep -q "Tag_CPU_name: \"7-A\"\|Tag_CPU_arch: v7" || { echo "not built for ARMv7" >&2; exit 1; }
# The C library's objects carry their own (NEON-capable, run-time selected)
# attributes into the static link, so the D16 baseline is checked on our own
# code: every object of the product library.
if [ $# -ge 2 ]; then
  if arm-linux-gnueabihf-readelf -A "$2" | grep 'Tag_FP_arch' | grep -v -q 'VFPv3-D16'; then
    echo "product code not built for VFPv3-D16" >&2; exit 1
  fi
fi
echo "target binary ok"
