// SPDX-License-Identifier: GPL-2.0
/*
 * goggle_adc: the converter behind the goggles' key line, for the emulated
 * goggles.
 *
 * Every goggle key puts its own voltage on one line that an ADC converts.
 * The converter's registers sit in one 4096-byte page at 0x60632000, which
 * the game maps through /dev/mem; in the emulated machine the page is
 * ordinary memory kept out of the kernel's map (a reserved-memory node with
 * no-map), so nothing reacts to an access by itself. This module is the
 * converter: a kernel thread watches the page every few hundred microseconds
 * and answers as the converter does:
 *
 *   0x018  set-up: must hold 6 (low byte) for a conversion; the converter
 *          leaves it alone unless a conversion fails, when it resets it to 0
 *   0x038  mode: 0 at power-up; must hold 6 (low byte) when the result is
 *          taken
 *   0x040  start: 140 written here starts a conversion with the set-up of
 *          that moment; the converter takes the value and clears the register
 *   0x800  channel: must hold 6 when the conversion starts; taken and cleared
 *          by the start, so it has to be written again before each one
 *   0x810  result, raw counts (1020 for 1800 mV)
 *
 * The result register follows the line through the sample-and-hold, which
 * has not settled yet: it reads track_percent (70) per cent of the line's
 * counts (or, while a scenario sets unsettled_counts, that many counts
 * whenever the line is above 0 V). settle_us (3000) after a start the settled
 * conversion of the line is there, held for hold_us (16000), after which the
 * register follows the line again. A reader that takes the value at once,
 * too early or too late gets the unsettled one; at 70 % every key's
 * unsettled value lies in another key's window (or in none), and every key's
 * is above the 115 counts at which the game looks again. A start whose
 * set-up is not the one above makes no conversion: the register keeps
 * following the line.
 *
 * Times are the game's, not the host's. The watcher runs on CPU 0, ahead of
 * every ordinary task there (SCHED_FIFO), and the scenario player pins the
 * game's main thread, which polls the keys, to the same CPU: when a busy
 * host holds that virtual CPU up, it holds up the game and the converter
 * alike, and when it runs again the watcher runs first. A start is dated at
 * the watcher's look before the one that saw it (it came after that look),
 * so a stall between the start and the next look counts towards the settle
 * time, as it does for the game's wait; the hold counts only the time the
 * watcher ran (each gap between two looks at most HOLD_GAP_NS), so a stall
 * after the result does not end it under the game's feet. A correct reader
 * therefore meets the settled value however the host stalls, with some
 * 5.6 ms of the game's own time to spare before its 9 ms re-read, and a
 * wrong one meets the unsettled value in every poll a stall does not hit.
 *
 * The line's voltage is set through debugfs by the scenario player (a key
 * pressed is its nominal voltage, none is 0 V). With fail set, every
 * conversion fails: its result comes as usual but the converter resets the
 * set-up register 0x018 to 0, as a converter whose set-up was lost during
 * the sample; a reader that checks 0x018 after the sample sees it.
 *
 * Under /sys/kernel/debug/goggle_adc/:
 *   line_mv      read and write: the line's voltage in millivolts
 *   fail         read and write: 1 makes every conversion fail, 0 none
 *   unsettled_counts  read and write: N makes the unsettled reading N counts
 *                whenever the line is above 0 V (the game's 115-count
 *                threshold is met at 115 and not at 114); 0 tracks the line
 *   conversions  every start, result, failure and refusal, time-stamped:
 *                "T start setup=S channel=C clock=K", "T result counts=N
 *                line_mv=V mode=M", "T failed counts=N line_mv=V mode=M",
 *                "T no_conversion setup=S channel=C clock=K mode=M",
 *                "T line mv=V"
 */
#include <linux/debugfs.h>
#include <linux/delay.h>
#include <linux/init.h>
#include <linux/io.h>
#include <linux/kthread.h>
#include <linux/module.h>
#include <linux/sched.h>

#include "emu_log.h"

#define ADC_PAGE_PHYS 0x60632000
#define ADC_PAGE_SIZE 4096
#define ADC_SETUP 0x018
#define ADC_MODE 0x038
#define ADC_START 0x040
#define ADC_CHANNEL 0x800
#define ADC_RESULT 0x810
#define ADC_SETUP_WANTED 6
#define ADC_MODE_WANTED 6
#define ADC_START_WANTED 140
#define ADC_CHANNEL_WANTED 6
#define ADC_FULL_COUNTS 1020
#define ADC_FULL_MV 1800
#define ADC_LOG_ENTRIES 65536u

static unsigned int settle_us = 3000;
module_param(settle_us, uint, 0444);
MODULE_PARM_DESC(settle_us, "microseconds from a start to the settled result");

static unsigned int hold_us = 16000;
module_param(hold_us, uint, 0444);
MODULE_PARM_DESC(hold_us, "microseconds the settled result is held");

static unsigned int track_percent = 70;
module_param(track_percent, uint, 0444);
MODULE_PARM_DESC(track_percent, "the unsettled reading, per cent of the line's");

static unsigned int tick_us = 250;
module_param(tick_us, uint, 0444);
MODULE_PARM_DESC(tick_us, "microseconds between two looks at the registers");

/* The CPU the watcher runs on; the scenario player pins the game's key poll there. */
#define ADC_WATCH_CPU 0
/* A longer gap between two looks is a stall of the machine: the hold counts no more of it. */
#define HOLD_GAP_NS (2 * NSEC_PER_MSEC)

enum adc_event_kind { ADC_EV_START, ADC_EV_RESULT, ADC_EV_FAILED, ADC_EV_NO_CONVERSION, ADC_EV_LINE };

static void __iomem *page;
static struct task_struct *watcher;
static struct emu_log adc_log;
static struct dentry *adc_debug_dir;
static atomic_t line_mv = ATOMIC_INIT(0);
static atomic_t fail = ATOMIC_INIT(0);
static atomic_t fixed_unsettled = ATOMIC_INIT(0); /* counts; 0: track the line */

static u32 mv_to_counts(u32 mv)
{
	return (mv * ADC_FULL_COUNTS + ADC_FULL_MV / 2) / ADC_FULL_MV;
}

static u32 unsettled_counts(u32 mv)
{
	const u32 fixed = atomic_read(&fixed_unsettled);

	if (fixed != 0)
		return mv == 0 ? 0 : fixed;
	return mv_to_counts(mv * track_percent / 100);
}

static int adc_watch(void *unused)
{
	bool converting = false, holding = false;
	u64 started = 0, held_ns = 0, last_look = ktime_get_ns();
	u32 setup = 0, channel = 0, clock = 0, following = U32_MAX, unsettled_fixed = 0;

	while (!kthread_should_stop()) {
		const u64 now = ktime_get_ns();
		const u64 gap = now - last_look;
		const u32 mv = atomic_read(&line_mv);
		const u32 start = readl(page + ADC_START);
		const u32 fixed = atomic_read(&fixed_unsettled);

		if (start != 0) {
			/* The start takes the start and channel registers' values and clears them. */
			setup = readl(page + ADC_SETUP);
			channel = readl(page + ADC_CHANNEL);
			clock = start;
			writel(0, page + ADC_START);
			writel(0, page + ADC_CHANNEL);
			emu_log_add(&adc_log, ADC_EV_START, setup, channel, clock);
			converting = true;
			holding = false;
			started = last_look; /* written after the last look, or it would have been seen */
			following = U32_MAX;
		}
		if (converting && now - started >= (u64)settle_us * 1000) {
			const u32 mode = readl(page + ADC_MODE);

			converting = false;
			if ((setup & 0xff) == ADC_SETUP_WANTED && channel == ADC_CHANNEL_WANTED &&
			    clock == ADC_START_WANTED && (mode & 0xff) == ADC_MODE_WANTED) {
				const u32 counts = mv_to_counts(mv);

				writel(counts, page + ADC_RESULT);
				if (atomic_read(&fail)) {
					writel(0, page + ADC_SETUP);
					emu_log_add4(&adc_log, ADC_EV_FAILED, counts, mv, mode, 0);
				} else {
					emu_log_add4(&adc_log, ADC_EV_RESULT, counts, mv, mode, 0);
				}
				holding = true;
				held_ns = 0;
				following = U32_MAX; /* after the hold: the line again */
			} else {
				emu_log_add4(&adc_log, ADC_EV_NO_CONVERSION, setup, channel, clock, mode);
			}
		} else if (holding) {
			held_ns += min_t(u64, gap, HOLD_GAP_NS);
			if (held_ns >= (u64)hold_us * 1000)
				holding = false;
		}
		if (!holding && (following != mv || unsettled_fixed != fixed)) {
			/* Not settled (or nothing converted): the register follows the line. */
			writel(unsettled_counts(mv), page + ADC_RESULT);
			following = mv;
			unsettled_fixed = fixed;
		}
		last_look = now;
		usleep_range(tick_us, tick_us + tick_us / 2);
	}
	return 0;
}

static void adc_show_event(struct seq_file *m, const struct emu_log_entry *e)
{
	switch (e->kind) {
	case ADC_EV_START:
		seq_printf(m, "%llu start setup=%u channel=%u clock=%u\n", e->t_ns, e->a, e->b, e->c);
		break;
	case ADC_EV_RESULT:
		seq_printf(m, "%llu result counts=%u line_mv=%u mode=%u\n", e->t_ns, e->a, e->b, e->c);
		break;
	case ADC_EV_FAILED:
		seq_printf(m, "%llu failed counts=%u line_mv=%u mode=%u\n", e->t_ns, e->a, e->b, e->c);
		break;
	case ADC_EV_NO_CONVERSION:
		seq_printf(m, "%llu no_conversion setup=%u channel=%u clock=%u mode=%u\n", e->t_ns, e->a, e->b, e->c,
			   e->d);
		break;
	case ADC_EV_LINE:
		seq_printf(m, "%llu line mv=%u\n", e->t_ns, e->a);
		break;
	}
}

static int adc_conversions_show(struct seq_file *m, void *unused)
{
	emu_log_print(&adc_log, m, adc_show_event);
	return 0;
}
DEFINE_SHOW_ATTRIBUTE(adc_conversions);

static int adc_line_get(void *data, u64 *val)
{
	*val = atomic_read(&line_mv);
	return 0;
}

static int adc_line_set(void *data, u64 val)
{
	if (val > 3300)
		return -EINVAL;
	atomic_set(&line_mv, (int)val);
	emu_log_add(&adc_log, ADC_EV_LINE, (u32)val, 0, 0);
	return 0;
}
DEFINE_DEBUGFS_ATTRIBUTE(adc_line_fops, adc_line_get, adc_line_set, "%llu\n");

static int adc_fail_get(void *data, u64 *val)
{
	*val = atomic_read(&fail);
	return 0;
}

static int adc_fail_set(void *data, u64 val)
{
	atomic_set(&fail, val ? 1 : 0);
	return 0;
}
DEFINE_DEBUGFS_ATTRIBUTE(adc_fail_fops, adc_fail_get, adc_fail_set, "%llu\n");

static int adc_unsettled_get(void *data, u64 *val)
{
	*val = atomic_read(&fixed_unsettled);
	return 0;
}

static int adc_unsettled_set(void *data, u64 val)
{
	if (val > ADC_FULL_COUNTS)
		return -EINVAL;
	atomic_set(&fixed_unsettled, (int)val);
	return 0;
}
DEFINE_DEBUGFS_ATTRIBUTE(adc_unsettled_fops, adc_unsettled_get, adc_unsettled_set, "%llu\n");

static int __init adc_init(void)
{
	int err;
	unsigned int off;

	if (settle_us == 0 || settle_us >= hold_us || track_percent > 100 || tick_us == 0) {
		pr_err("goggle_adc: settle_us=%u hold_us=%u track_percent=%u tick_us=%u do not fit\n", settle_us,
		       hold_us, track_percent, tick_us);
		return -EINVAL;
	}
	/* The page is reserved without a mapping in the device tree; a device mapping like the game's. */
	page = ioremap(ADC_PAGE_PHYS, ADC_PAGE_SIZE);
	if (!page) {
		pr_err("goggle_adc: cannot map 0x%x (no reserved page in the device tree?)\n", ADC_PAGE_PHYS);
		return -ENOMEM;
	}
	/* Power-up: every register 0. */
	for (off = 0; off < ADC_PAGE_SIZE; off += 4)
		writel(0, page + off);
	err = emu_log_init(&adc_log, ADC_LOG_ENTRIES);
	if (err)
		goto fail_map;
	watcher = kthread_create(adc_watch, NULL, "goggle_adc");
	if (IS_ERR(watcher)) {
		err = PTR_ERR(watcher);
		goto fail_log;
	}
	/*
	 * A converter does not wait for the CPU: ahead of every ordinary task
	 * (the game drawing, the player reading the records), so that a result
	 * is there when a reader looks for it.
	 */
	sched_set_fifo(watcher);
	kthread_bind(watcher, ADC_WATCH_CPU);
	wake_up_process(watcher);
	adc_debug_dir = debugfs_create_dir("goggle_adc", NULL);
	debugfs_create_file("conversions", 0444, adc_debug_dir, NULL, &adc_conversions_fops);
	debugfs_create_file_unsafe("line_mv", 0644, adc_debug_dir, NULL, &adc_line_fops);
	debugfs_create_file_unsafe("fail", 0644, adc_debug_dir, NULL, &adc_fail_fops);
	debugfs_create_file_unsafe("unsettled_counts", 0644, adc_debug_dir, NULL, &adc_unsettled_fops);
	pr_info("goggle_adc: converter at 0x%x, settled %u us after a start, held %u us\n", ADC_PAGE_PHYS,
		settle_us, hold_us);
	return 0;

fail_log:
	emu_log_free(&adc_log);
fail_map:
	iounmap(page);
	return err;
}

static void __exit adc_exit(void)
{
	debugfs_remove_recursive(adc_debug_dir);
	kthread_stop(watcher);
	emu_log_free(&adc_log);
	iounmap(page);
}

module_init(adc_init);
module_exit(adc_exit);

MODULE_DESCRIPTION("Converter of the goggles' key line, for the emulated goggles");
MODULE_LICENSE("GPL");
