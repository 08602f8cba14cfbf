# A framebuffer with a single 1080-line page as its virtual height: the layout
# check refuses it before any change, status 1, nothing mapped or panned.
ARFB="panel=1080 yres_virtual=1080"

play() {
    echo "wait-exit"
}

check() {
    expect_status 1
    expect_lines \
        "fb0: stride=7680 smem=24883200 yres=1080 yvirt=1080 yoff=0" \
        "unsupported fb0 layout: id=arfb 1920x1080 virt=1920x1080 bpp=32 stride=7680 smem=24883200 (need arfb, 1280x720 or 1920x1080, stride=7680, yvirt>=2160, ARGB8888)"
    expect_fb_probed
}
