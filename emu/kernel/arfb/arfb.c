// SPDX-License-Identifier: GPL-2.0
/*
 * arfb: the goggles' overlay framebuffer, for the emulated goggles.
 *
 * The overlay is a 32-bit ARGB plane above the goggles' video with lines of
 * 1920 pixels (7680 bytes) whatever the panel, a 1280x720 or 1920x1080 panel,
 * and memory for three 1080-line pages. It scans out from any line: panning
 * moves the start line (ypanstep 1), there is no horizontal panning and no
 * wrap. The virtual height can be set with FBIOPUT_VSCREENINFO up to the
 * three pages; the panel size cannot change.
 *
 * Registered with the kernel's framebuffer core as an ordinary fbdev driver,
 * so that the core's own checks (FBIOPUT_VSCREENINFO through check_var and
 * set_par, FBIOPAN_DISPLAY against the virtual size and the pan steps) run
 * exactly as on the goggles. The memory is vmalloc'ed and mapped to user
 * space page by page.
 *
 * Page 0 is the goggles' own picture: it is filled with ARFB_HOME_WORD at
 * load, so a test can tell whether anybody drew into it.
 *
 * For the tests, under /sys/kernel/debug/arfb/:
 *   events       every open, release, mmap, set_par and pan, time-stamped; a
 *                pan names the line asked for and the line on show when it
 *                was asked ("pan Y from=F"), a refused one is "pan_refused";
 *                the core's own pan that follows a set_par is "set_par_pan"
 *                and is not counted as a pan; a write() is "write len=N pos=P"
 *   pans         the number of pans asked for since load, refused ones
 *                included (the frames the game has finished)
 *   capture      write anything: the page of the next pan is copied away;
 *                read: "idle", "armed" or "done pan=N yoffset=Y t=NS"
 *   snapshot     the copied page: yres lines of 7680 bytes
 *   shown        the page on show now: yres lines from the current yoffset
 *   home_intact  "1" while every word of page 0 still holds ARFB_HOME_WORD
 *
 * Module parameters: panel (720 or 1080), yres_virtual (virtual height at
 * load, 2160 like the goggles after boot), yoffset (start line at load), and
 * for the failed-flip paths refuse_from=N refuse_count=M: the pans asked for
 * from the Nth on (1 is the first) are refused with EBUSY, as a display
 * engine still busy with the last flip refuses, M of them (0: every one
 * from the Nth on). refuse_from=0, the default, refuses none.
 */
#include <linux/debugfs.h>
#include <linux/fb.h>
#include <linux/init.h>
#include <linux/mm.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/string.h>
#include <linux/uaccess.h>
#include <linux/vmalloc.h>

#include "emu_log.h"

#define ARFB_LINE_LENGTH 7680u
#define ARFB_LINE_PIXELS 1920u
#define ARFB_PAGE_LINES 1080u
#define ARFB_PAGES 3u
#define ARFB_MAX_LINES (ARFB_PAGE_LINES * ARFB_PAGES)
#define ARFB_MEM_SIZE (ARFB_LINE_LENGTH * ARFB_MAX_LINES)
#define ARFB_HOME_WORD 0x01a0b0c0u
#define ARFB_LOG_ENTRIES 65536u

enum arfb_event_kind {
	ARFB_EV_OPEN,
	ARFB_EV_RELEASE,
	ARFB_EV_MMAP,
	ARFB_EV_SET_PAR,
	ARFB_EV_PAN,
	ARFB_EV_SET_PAR_PAN,
	ARFB_EV_PAN_REFUSED,
	ARFB_EV_WRITE,
};

static unsigned int panel = 720;
module_param(panel, uint, 0444);
MODULE_PARM_DESC(panel, "panel height: 720 (1280x720) or 1080 (1920x1080)");

static unsigned int yres_virtual = 2160;
module_param(yres_virtual, uint, 0444);
MODULE_PARM_DESC(yres_virtual, "virtual height at load, panel height to 3240");

static unsigned int yoffset;
module_param(yoffset, uint, 0444);
MODULE_PARM_DESC(yoffset, "start line of the page on show at load");

static unsigned int refuse_from;
module_param(refuse_from, uint, 0444);
MODULE_PARM_DESC(refuse_from, "first pan refused (1: the first pan asked for; 0: none)");

static unsigned int refuse_count = 1;
module_param(refuse_count, uint, 0444);
MODULE_PARM_DESC(refuse_count, "pans refused from refuse_from on (0: all of them)");

enum arfb_capture_state { ARFB_CAPTURE_IDLE, ARFB_CAPTURE_ARMED, ARFB_CAPTURE_DONE };

struct arfb {
	struct fb_info *info;
	u8 *mem;
	u8 *snapshot;
	u32 snapshot_len;
	struct mutex capture_lock;
	enum arfb_capture_state capture;
	u64 capture_pan, capture_t_ns;
	u32 capture_yoffset;
	u64 pans;
	bool set_par_pan; /* the core pans once right after set_par */
	struct emu_log log;
	struct dentry *debug_dir;
};

static struct arfb arfb;

/* Every field the overlay hardware fixes, whatever the caller asked for. */
static void arfb_fixed_fields(struct fb_var_screeninfo *var)
{
	var->xres = panel == 1080 ? 1920 : 1280;
	var->yres = panel;
	var->xres_virtual = ARFB_LINE_PIXELS;
	var->xoffset = 0;
	var->bits_per_pixel = 32;
	var->grayscale = 0;
	var->red = (struct fb_bitfield){ .offset = 16, .length = 8 };
	var->green = (struct fb_bitfield){ .offset = 8, .length = 8 };
	var->blue = (struct fb_bitfield){ .offset = 0, .length = 8 };
	var->transp = (struct fb_bitfield){ .offset = 24, .length = 8 };
	var->nonstd = 0;
	var->vmode = FB_VMODE_NONINTERLACED;
}

static int arfb_check_var(struct fb_var_screeninfo *var, struct fb_info *info)
{
	/* The panel's size and the pixel format are the hardware's. */
	if (var->xres != info->var.xres || var->yres != info->var.yres)
		return -EINVAL;
	if (var->bits_per_pixel != 32)
		return -EINVAL;
	if (var->yres_virtual < var->yres || var->yres_virtual > ARFB_MAX_LINES)
		return -EINVAL;
	if (var->vmode & FB_VMODE_YWRAP)
		return -EINVAL;
	arfb_fixed_fields(var);
	if (var->yoffset > var->yres_virtual - var->yres)
		return -EINVAL;
	return 0;
}

static int arfb_set_par(struct fb_info *info)
{
	/* Nothing to program: the scan-out follows yoffset at every pan. */
	info->fix.line_length = ARFB_LINE_LENGTH;
	emu_log_add(&arfb.log, ARFB_EV_SET_PAR, info->var.xres, info->var.yres, info->var.yres_virtual);
	arfb.set_par_pan = true;
	return 0;
}

static int arfb_pan_display(struct fb_var_screeninfo *var, struct fb_info *info)
{
	/* The core has checked the offsets against the virtual size and the steps. */
	bool refused;

	if (arfb.set_par_pan) {
		/* The core's own pan to the current offset after a mode set: no caller's pan. */
		arfb.set_par_pan = false;
		emu_log_add(&arfb.log, ARFB_EV_SET_PAR_PAN, var->yoffset, 0, 0);
		return 0;
	}
	mutex_lock(&arfb.capture_lock);
	arfb.pans++;
	refused = refuse_from > 0 && arfb.pans >= refuse_from &&
		  (refuse_count == 0 || arfb.pans < (u64)refuse_from + refuse_count);
	/* info->var still holds the line on show: the core updates it after a pan succeeds. */
	emu_log_add(&arfb.log, refused ? ARFB_EV_PAN_REFUSED : ARFB_EV_PAN, var->yoffset, (u32)arfb.pans,
		    info->var.yoffset);
	if (arfb.capture == ARFB_CAPTURE_ARMED) {
		memcpy(arfb.snapshot, arfb.mem + (size_t)var->yoffset * ARFB_LINE_LENGTH, arfb.snapshot_len);
		arfb.capture_pan = arfb.pans;
		arfb.capture_yoffset = var->yoffset;
		arfb.capture_t_ns = ktime_get_ns();
		arfb.capture = ARFB_CAPTURE_DONE;
	}
	mutex_unlock(&arfb.capture_lock);
	return refused ? -EBUSY : 0;
}

static int arfb_setcolreg(unsigned int regno, unsigned int red, unsigned int green, unsigned int blue,
			  unsigned int transp, struct fb_info *info)
{
	/* True colour: the 16 console entries of the pseudo palette. */
	u32 *palette = info->pseudo_palette;

	if (regno >= 16)
		return -EINVAL;
	palette[regno] = ((transp >> 8) << 24) | ((red >> 8) << 16) | ((green >> 8) << 8) | (blue >> 8);
	return 0;
}

static int arfb_mmap(struct fb_info *info, struct vm_area_struct *vma)
{
	int err = remap_vmalloc_range(vma, arfb.mem, vma->vm_pgoff);

	if (err == 0)
		emu_log_add(&arfb.log, ARFB_EV_MMAP, (u32)(vma->vm_end - vma->vm_start), (u32)vma->vm_pgoff, 0);
	return err;
}

static int arfb_open(struct fb_info *info, int user)
{
	if (user)
		emu_log_add(&arfb.log, ARFB_EV_OPEN, 0, 0, 0);
	return 0;
}

static int arfb_release(struct fb_info *info, int user)
{
	if (user)
		emu_log_add(&arfb.log, ARFB_EV_RELEASE, 0, 0, 0);
	return 0;
}

/* A write() to the device lands in the memory at the file position: recorded (log text on a descriptor it was given). */
static ssize_t arfb_write(struct fb_info *info, const char __user *buf, size_t count, loff_t *ppos)
{
	emu_log_add(&arfb.log, ARFB_EV_WRITE, (u32)min_t(size_t, count, U32_MAX), (u32)*ppos, 0);
	return fb_sys_write(info, buf, count, ppos);
}

static const struct fb_ops arfb_ops = {
	.owner = THIS_MODULE,
	.fb_open = arfb_open,
	.fb_release = arfb_release,
	.fb_read = fb_sys_read,
	.fb_write = arfb_write,
	.fb_check_var = arfb_check_var,
	.fb_set_par = arfb_set_par,
	.fb_setcolreg = arfb_setcolreg,
	.fb_pan_display = arfb_pan_display,
	.fb_fillrect = sys_fillrect,
	.fb_copyarea = sys_copyarea,
	.fb_imageblit = sys_imageblit,
	.fb_mmap = arfb_mmap,
};

/* ---- debugfs ------------------------------------------------------------ */

static void arfb_show_event(struct seq_file *m, const struct emu_log_entry *e)
{
	switch (e->kind) {
	case ARFB_EV_OPEN:
		seq_printf(m, "%llu open\n", e->t_ns);
		break;
	case ARFB_EV_RELEASE:
		seq_printf(m, "%llu release\n", e->t_ns);
		break;
	case ARFB_EV_MMAP:
		seq_printf(m, "%llu mmap len=%u pgoff=%u\n", e->t_ns, e->a, e->b);
		break;
	case ARFB_EV_SET_PAR:
		seq_printf(m, "%llu set_par xres=%u yres=%u yvirt=%u\n", e->t_ns, e->a, e->b, e->c);
		break;
	case ARFB_EV_PAN:
		seq_printf(m, "%llu pan %u from=%u\n", e->t_ns, e->a, e->c);
		break;
	case ARFB_EV_PAN_REFUSED:
		seq_printf(m, "%llu pan_refused %u from=%u\n", e->t_ns, e->a, e->c);
		break;
	case ARFB_EV_SET_PAR_PAN:
		seq_printf(m, "%llu set_par_pan %u\n", e->t_ns, e->a);
		break;
	case ARFB_EV_WRITE:
		seq_printf(m, "%llu write len=%u pos=%u\n", e->t_ns, e->a, e->b);
		break;
	}
}

static int arfb_events_show(struct seq_file *m, void *unused)
{
	emu_log_print(&arfb.log, m, arfb_show_event);
	return 0;
}
DEFINE_SHOW_ATTRIBUTE(arfb_events);

static ssize_t arfb_pans_read(struct file *file, char __user *buf, size_t count, loff_t *ppos)
{
	char text[32];
	int len;

	mutex_lock(&arfb.capture_lock);
	len = scnprintf(text, sizeof(text), "%llu\n", arfb.pans);
	mutex_unlock(&arfb.capture_lock);
	return simple_read_from_buffer(buf, count, ppos, text, len);
}

static const struct file_operations arfb_pans_fops = {
	.owner = THIS_MODULE,
	.read = arfb_pans_read,
	.llseek = default_llseek,
};

static ssize_t arfb_capture_read(struct file *file, char __user *buf, size_t count, loff_t *ppos)
{
	char text[96];
	int len;

	mutex_lock(&arfb.capture_lock);
	switch (arfb.capture) {
	case ARFB_CAPTURE_IDLE:
		len = scnprintf(text, sizeof(text), "idle\n");
		break;
	case ARFB_CAPTURE_ARMED:
		len = scnprintf(text, sizeof(text), "armed\n");
		break;
	default:
		len = scnprintf(text, sizeof(text), "done pan=%llu yoffset=%u t=%llu\n", arfb.capture_pan,
				arfb.capture_yoffset, arfb.capture_t_ns);
		break;
	}
	mutex_unlock(&arfb.capture_lock);
	return simple_read_from_buffer(buf, count, ppos, text, len);
}

static ssize_t arfb_capture_write(struct file *file, const char __user *buf, size_t count, loff_t *ppos)
{
	mutex_lock(&arfb.capture_lock);
	arfb.capture = ARFB_CAPTURE_ARMED;
	mutex_unlock(&arfb.capture_lock);
	return count;
}

static const struct file_operations arfb_capture_fops = {
	.owner = THIS_MODULE,
	.read = arfb_capture_read,
	.write = arfb_capture_write,
	.llseek = default_llseek,
};

static ssize_t arfb_snapshot_read(struct file *file, char __user *buf, size_t count, loff_t *ppos)
{
	ssize_t n;

	mutex_lock(&arfb.capture_lock);
	n = simple_read_from_buffer(buf, count, ppos, arfb.snapshot, arfb.snapshot_len);
	mutex_unlock(&arfb.capture_lock);
	return n;
}

static const struct file_operations arfb_snapshot_fops = {
	.owner = THIS_MODULE,
	.read = arfb_snapshot_read,
	.llseek = default_llseek,
};

static ssize_t arfb_shown_read(struct file *file, char __user *buf, size_t count, loff_t *ppos)
{
	const u32 first = READ_ONCE(arfb.info->var.yoffset);

	return simple_read_from_buffer(buf, count, ppos, arfb.mem + (size_t)first * ARFB_LINE_LENGTH,
				       arfb.snapshot_len);
}

static const struct file_operations arfb_shown_fops = {
	.owner = THIS_MODULE,
	.read = arfb_shown_read,
	.llseek = default_llseek,
};

static ssize_t arfb_home_read(struct file *file, char __user *buf, size_t count, loff_t *ppos)
{
	const u32 *word = (const u32 *)arfb.mem;
	const size_t words = ARFB_PAGE_LINES * ARFB_LINE_LENGTH / 4;
	size_t i;
	char text[4] = "1\n";

	for (i = 0; i < words; i++) {
		if (READ_ONCE(word[i]) != ARFB_HOME_WORD) {
			text[0] = '0';
			break;
		}
	}
	return simple_read_from_buffer(buf, count, ppos, text, 2);
}

static const struct file_operations arfb_home_fops = {
	.owner = THIS_MODULE,
	.read = arfb_home_read,
	.llseek = default_llseek,
};

/* ---- load and unload ------------------------------------------------------ */

static u32 arfb_pseudo_palette[16];

static int __init arfb_init(void)
{
	struct fb_info *info;
	u32 *word;
	size_t i;
	int err;

	if (panel != 720 && panel != 1080) {
		pr_err("arfb: panel=%u: 720 or 1080\n", panel);
		return -EINVAL;
	}
	if (yres_virtual < panel || yres_virtual > ARFB_MAX_LINES || yoffset > yres_virtual - panel) {
		pr_err("arfb: yres_virtual=%u yoffset=%u do not fit the panel and the memory\n", yres_virtual,
		       yoffset);
		return -EINVAL;
	}

	mutex_init(&arfb.capture_lock);
	err = emu_log_init(&arfb.log, ARFB_LOG_ENTRIES);
	if (err)
		return err;
	arfb.mem = vmalloc_user(ARFB_MEM_SIZE);
	arfb.snapshot_len = panel * ARFB_LINE_LENGTH;
	arfb.snapshot = vzalloc(arfb.snapshot_len);
	if (!arfb.mem || !arfb.snapshot) {
		err = -ENOMEM;
		goto fail_mem;
	}
	word = (u32 *)arfb.mem;
	for (i = 0; i < ARFB_PAGE_LINES * ARFB_LINE_LENGTH / 4; i++)
		word[i] = ARFB_HOME_WORD;

	info = framebuffer_alloc(0, NULL);
	if (!info) {
		err = -ENOMEM;
		goto fail_mem;
	}
	arfb.info = info;
	info->fbops = &arfb_ops;
	info->flags = FBINFO_DEFAULT | FBINFO_VIRTFB | FBINFO_HWACCEL_YPAN;
	info->screen_base = (char __iomem *)arfb.mem;
	info->screen_size = ARFB_MEM_SIZE;
	info->pseudo_palette = arfb_pseudo_palette;

	strscpy(info->fix.id, "arfb", sizeof(info->fix.id));
	info->fix.smem_start = 0; /* not physically contiguous: mapped by arfb_mmap */
	info->fix.smem_len = ARFB_MEM_SIZE;
	info->fix.type = FB_TYPE_PACKED_PIXELS;
	info->fix.visual = FB_VISUAL_TRUECOLOR;
	info->fix.xpanstep = 0;
	info->fix.ypanstep = 1;
	info->fix.ywrapstep = 0;
	info->fix.line_length = ARFB_LINE_LENGTH;
	info->fix.accel = FB_ACCEL_NONE;

	arfb_fixed_fields(&info->var);
	info->var.yres_virtual = yres_virtual;
	info->var.yoffset = yoffset;
	info->var.activate = FB_ACTIVATE_NOW;
	info->var.height = -1;
	info->var.width = -1;

	err = fb_alloc_cmap(&info->cmap, 16, 0);
	if (err)
		goto fail_info;
	err = register_framebuffer(info);
	if (err)
		goto fail_cmap;

	arfb.debug_dir = debugfs_create_dir("arfb", NULL);
	debugfs_create_file("events", 0444, arfb.debug_dir, NULL, &arfb_events_fops);
	debugfs_create_file("pans", 0444, arfb.debug_dir, NULL, &arfb_pans_fops);
	debugfs_create_file("capture", 0644, arfb.debug_dir, NULL, &arfb_capture_fops);
	debugfs_create_file("snapshot", 0444, arfb.debug_dir, NULL, &arfb_snapshot_fops);
	debugfs_create_file("shown", 0444, arfb.debug_dir, NULL, &arfb_shown_fops);
	debugfs_create_file("home_intact", 0444, arfb.debug_dir, NULL, &arfb_home_fops);

	fb_info(info, "arfb: %ux%u overlay, %u-line virtual height, %u bytes\n", info->var.xres,
		info->var.yres, info->var.yres_virtual, ARFB_MEM_SIZE);
	return 0;

fail_cmap:
	fb_dealloc_cmap(&info->cmap);
fail_info:
	framebuffer_release(info);
fail_mem:
	vfree(arfb.snapshot);
	vfree(arfb.mem);
	emu_log_free(&arfb.log);
	return err;
}

static void __exit arfb_exit(void)
{
	debugfs_remove_recursive(arfb.debug_dir);
	unregister_framebuffer(arfb.info);
	fb_dealloc_cmap(&arfb.info->cmap);
	framebuffer_release(arfb.info);
	vfree(arfb.snapshot);
	vfree(arfb.mem);
	emu_log_free(&arfb.log);
}

module_init(arfb_init);
module_exit(arfb_exit);

MODULE_DESCRIPTION("Goggles' overlay framebuffer for the emulated goggles");
MODULE_LICENSE("GPL");
