#!/bin/sh
# Everything the emulated goggles need, built into one folder:
#
#   prepare.sh EMU_DIR ARM_DIR
#
# 1. Debian's armmp kernel for armhf, its headers, the PC's own kbuild helper
#    programs and busybox-static for armhf, fetched with `apt-get download`
#    (after `dpkg --add-architecture armhf` when that is missing) and unpacked
#    into EMU_DIR/root. Nothing armhf is installed on the PC. The kernel ABI
#    is the one Debian's linux-image-armmp:armhf points at today, so a newer
#    security update is picked up by itself; the .debs are kept in
#    EMU_DIR/debs and a rerun with the same version downloads nothing.
# 2. The goggles' device drivers (emu/kernel/*) built as modules for exactly
#    that kernel with the cross compiler.
# 3. The two device trees of the machine: qemu's own, and the same with the
#    goggles' ADC page reserved.
# 4. The initramfs: busybox, the kernel modules, the game, the ARM bridge and
#    the scenario player from ARM_DIR, and the guest's init.
#
# Writes EMU_DIR/machine.env with what run.sh needs to boot.
set -eu

EMU_DIR=$(mkdir -p "$1" && cd "$1" && pwd)
ARM_DIR=$(cd "$2" && pwd)
SRC=$(cd "$(dirname "$0")/../.." && pwd)
QEMU_MACHINE="-M virt -cpu cortex-a15 -smp 2 -m 1024 -nic none"
ADC_PAGE=0x60632000
MODULES="arfb remote_i2c buzzer_pwm goggle_adc"
# The kernel's own modules the guest loads (virtio-mmio and the 9p share).
GUEST_KOS="drivers/virtio/virtio_mmio.ko fs/netfs/netfs.ko fs/fscache/fscache.ko net/9p/9pnet.ko
           net/9p/9pnet_virtio.ko fs/9p/9p.ko"

say() { printf 'emu: %s\n' "$*"; }
die() { printf 'emu: %s\n' "$*" >&2; exit 1; }

for prog in "$ARM_DIR/nrxbrikfall" "$ARM_DIR/tools/bridge/brikfall-bridge" "$ARM_DIR/emu/brikfall-emu-play"; do
    [ -x "$prog" ] || die "missing $prog (build the ARM tree first: make arm)"
done

# ---- 1. Debian's packages ---------------------------------------------------
as_root() {
    if [ "$(id -u)" -ne 0 ]; then
        die "needs root for: $*  (run it as root once, or run make emu-test as root)"
    fi
    "$@"
}

if ! dpkg --print-foreign-architectures | grep -qx armhf; then
    say "adding the armhf architecture to dpkg (for apt-get download only)"
    as_root dpkg --add-architecture armhf
    as_root apt-get update
fi
meta_depends() { apt-cache depends linux-image-armmp:armhf 2>/dev/null | sed -n 's/^ *Depends: linux-image-\([^:]*\).*/\1/p' | head -n1; }
ABI=$(meta_depends)
if [ -z "$ABI" ]; then
    as_root apt-get update
    ABI=$(meta_depends)
fi
[ -n "$ABI" ] || die "apt knows no linux-image-armmp:armhf (check the armhf lines of the apt sources)"
candidate() { apt-cache policy "$1" | sed -n 's/^ *Candidate: //p'; }
KVER=$(candidate "linux-image-$ABI:armhf")
COMMON=${ABI%-armmp}-common
KBUILD=linux-kbuild-$(echo "$ABI" | cut -d. -f1-2)
for pkg in "linux-headers-$ABI:armhf" "linux-headers-$COMMON" "$KBUILD"; do
    [ "$(candidate "$pkg")" = "$KVER" ] || die "$pkg is not at the kernel's version $KVER"
done
BUSYBOX_VER=$(candidate busybox-static:armhf)
say "kernel $ABI ($KVER), busybox $BUSYBOX_VER"

mkdir -p "$EMU_DIR/debs"
PACKAGES="linux-image-$ABI:armhf=$KVER linux-headers-$ABI:armhf=$KVER linux-headers-$COMMON=$KVER $KBUILD=$KVER
          busybox-static:armhf=$BUSYBOX_VER"
cached() { # name:arch version
    ls "$EMU_DIR/debs/${1%%:*}_"*"$(echo "$2" | sed 's/^[0-9]*://')"_*.deb 2>/dev/null | head -n1 || true
}
# Say what is downloaded before it is: the packages not kept yet, with their size.
missing=""
bytes=0
for pv in $PACKAGES; do
    if [ -z "$(cached "${pv%%=*}" "${pv#*=}")" ]; then
        missing="$missing ${pv%%=*}"
        size=$(apt-cache show --no-all-versions "$pv" 2>/dev/null | sed -n 's/^Size: //p' | head -n1)
        bytes=$((bytes + ${size:-0}))
    fi
done
ROOT=$EMU_DIR/root/$ABI-$KVER
if [ -n "$missing" ] && [ ! -f "$ROOT/.unpacked" ]; then
    say "downloading$missing from the Debian mirror: $(( (bytes + 524288) / 1048576 )) MB, once, into $EMU_DIR/debs"
fi
fetch() { # name:arch version
    name=${1%%:*}
    file=$(cached "$1" "$2")
    if [ -z "$file" ]; then
        (cd "$EMU_DIR/debs" && apt-get download "$1=$2" >/dev/null 2>&1) ||
            (cd "$EMU_DIR/debs" && apt-get download "$1=$2") || die "apt-get download $1=$2 failed"
        file=$(ls "$EMU_DIR/debs/${name}_"*"$(echo "$2" | sed 's/^[0-9]*://')"_*.deb | head -n1)
    fi
    echo "$file"
}
if [ ! -f "$ROOT/.unpacked" ]; then
    rm -rf "$ROOT"
    mkdir -p "$ROOT"
    for pkg_ver in "linux-image-$ABI:armhf $KVER" "linux-headers-$ABI:armhf $KVER" "linux-headers-$COMMON $KVER" \
                "$KBUILD $KVER" "busybox-static:armhf $BUSYBOX_VER"; do
        # shellcheck disable=SC2086
        deb=$(fetch $pkg_ver)
        dpkg-deb -x "$deb" "$ROOT"
    done
    # Of the kernel package's modules (160 MB, most of what is unpacked) only
    # those the guest loads are kept.
    mkdir -p "$ROOT/kept"
    for ko in $GUEST_KOS; do
        mkdir -p "$ROOT/kept/$(dirname "$ko")"
        mv "$ROOT/lib/modules/$ABI/kernel/$ko" "$ROOT/kept/$ko"
    done
    rm -rf "$ROOT/lib/modules/$ABI/kernel"
    mv "$ROOT/kept" "$ROOT/lib/modules/$ABI/kernel"
    # The headers name their common half by its installed path.
    sed -i "s|/usr/src/linux-headers-$COMMON/|$ROOT/usr/src/linux-headers-$COMMON/|" \
        "$ROOT/usr/src/linux-headers-$ABI/Makefile"
    touch "$ROOT/.unpacked"
fi
KDIR=$ROOT/usr/src/linux-headers-$ABI

# ---- 2. the device drivers ----------------------------------------------------
MODDIR=$EMU_DIR/modules/$ABI
mkdir -p "$MODDIR"
cp "$SRC/emu/kernel/emu_log.h" "$MODDIR/"
for m in $MODULES; do
    mkdir -p "$MODDIR/$m"
    # Build a copy: kbuild writes its objects beside the sources.
    for f in "$SRC/emu/kernel/$m/"*; do
        cmp -s "$f" "$MODDIR/$m/$(basename "$f")" || cp "$f" "$MODDIR/$m/"
    done
    make -s -C "$KDIR" ARCH=arm CROSS_COMPILE=arm-linux-gnueabihf- M="$MODDIR/$m" modules >"$MODDIR/$m.log" 2>&1 ||
        { cat "$MODDIR/$m.log" >&2; die "building the $m module failed"; }
    if grep -q 'warning:' "$MODDIR/$m.log"; then cat "$MODDIR/$m.log" >&2; die "the $m module has warnings"; fi
done
say "modules built for $ABI: $MODULES"

# ---- 3. device trees ------------------------------------------------------------
if [ ! -f "$EMU_DIR/virt-adc.dtb" ] || [ "$0" -nt "$EMU_DIR/virt-adc.dtb" ]; then
    # shellcheck disable=SC2086
    qemu-system-arm $QEMU_MACHINE -machine dumpdtb="$EMU_DIR/virt.dtb" -display none >/dev/null 2>&1
    dtc -q -I dtb -O dts -o "$EMU_DIR/virt.dts" "$EMU_DIR/virt.dtb"
    # The ADC's register page sits inside the RAM qemu gives the machine:
    # reserved without a mapping, /dev/mem may map it (STRICT_DEVMEM refuses RAM).
    cat "$EMU_DIR/virt.dts" - >"$EMU_DIR/virt-adc.dts" <<EOF

/ {
	reserved-memory {
		#address-cells = <0x02>;
		#size-cells = <0x02>;
		ranges;

		adc@${ADC_PAGE#0x} {
			reg = <0x00 $ADC_PAGE 0x00 0x1000>;
			no-map;
		};
	};
};
EOF
    dtc -q -I dts -O dtb -o "$EMU_DIR/virt-adc.dtb" "$EMU_DIR/virt-adc.dts"
fi

# ---- 4. the initramfs -------------------------------------------------------------
INITRD=$EMU_DIR/initrd
rm -rf "$INITRD"
mkdir -p "$INITRD/bin" "$INITRD/lib/modules" "$INITRD/dev" "$INITRD/proc" "$INITRD/sys" "$INITRD/tmp" \
         "$INITRD/share" "$INITRD/record"
cp "$ROOT/bin/busybox" "$INITRD/bin/busybox"
cp "$ARM_DIR/nrxbrikfall" "$INITRD/bin/nrxbrikfall"
cp "$ARM_DIR/tools/bridge/brikfall-bridge" "$INITRD/bin/brikfall-bridge"
cp "$ARM_DIR/emu/brikfall-emu-play" "$INITRD/bin/emu-play"
for ko in $GUEST_KOS; do
    cp "$ROOT/lib/modules/$ABI/kernel/$ko" "$INITRD/lib/modules/"
done
for m in $MODULES; do
    cp "$MODDIR/$m/$m.ko" "$INITRD/lib/modules/"
done
cp "$SRC/emu/guest/init" "$INITRD/init"
chmod 755 "$INITRD/init"
(cd "$INITRD" && find . | LC_ALL=C sort | cpio -o -H newc --quiet --owner 0:0) | gzip -1 >"$EMU_DIR/initrd.gz"

cat >"$EMU_DIR/machine.env" <<EOF
EMU_ABI=$ABI
EMU_KERNEL=$ROOT/boot/vmlinuz-$ABI
EMU_INITRD=$EMU_DIR/initrd.gz
EMU_DTB_ADC=$EMU_DIR/virt-adc.dtb
EMU_QEMU_MACHINE="$QEMU_MACHINE"
EOF
say "machine ready: $EMU_DIR/machine.env"
