// SPDX-License-Identifier: GPL-2.0
/*
 * buzzer_pwm: the goggles' PWM controller, for the emulated goggles.
 *
 * A PWM provider with eight channels registered with the kernel's PWM core,
 * so that it appears as /sys/class/pwm/pwmchip0 (the first PWM chip of the
 * machine) and export, period, duty_cycle and enable are the core's own
 * sysfs files with the core's own rules: a second export is EBUSY, a state
 * with period 0 or with the duty cycle above the period is EINVAL, and a
 * write that changes nothing never reaches the driver. The goggles' buzzer
 * hangs on channel 7; every channel behaves alike.
 *
 * There is no hardware behind it: every state the core applies is recorded
 * with its time stamp in /sys/kernel/debug/buzzer_pwm/states, one line
 * "T request|free|apply CH [PERIOD DUTY ENABLED]" each, so a test can play
 * back what the buzzer sounded.
 *
 * A scenario can make one attribute store slow, as a controller that is
 * busy: "MS PERIOD DUTY ENABLED before|after" written to the debugfs file
 * stall (each of PERIOD, DUTY, ENABLED a number or "*" for any) arms it, and
 * the next state the core applies that matches sleeps MS milliseconds before
 * it takes effect, or takes effect at once and its store returns MS
 * milliseconds later. Either way the writer stays inside its sysfs write all
 * that time, a fatal signal or not, and holds the channel's lock in the core,
 * so every other store on the channel waits behind it. The stall is
 * recorded as "T stall CH MS" when it begins; the file stalling reads 1
 * while the store sleeps, so the scenario player can send a signal into it.
 */
#include <linux/debugfs.h>
#include <linux/delay.h>
#include <linux/init.h>
#include <linux/module.h>
#include <linux/platform_device.h>
#include <linux/pwm.h>

#include "emu_log.h"

#define BUZZER_PWM_CHANNELS 8
#define BUZZER_LOG_ENTRIES 65536u

#define BUZZER_ANY U64_MAX
#define BUZZER_STALL_MAX_MS 5000

enum buzzer_event_kind { BUZZER_EV_REQUEST, BUZZER_EV_FREE, BUZZER_EV_APPLY, BUZZER_EV_STALL };

/* The armed stall: the next matching state sleeps ms; ms 0 is nothing armed. */
static DEFINE_SPINLOCK(stall_lock);
static unsigned int stall_ms;
static bool stall_after;
static u64 stall_period, stall_duty, stall_enabled;
static atomic_t stalling = ATOMIC_INIT(0);

static struct emu_log buzzer_log;
static struct platform_device *buzzer_pdev;
static struct pwm_chip buzzer_chip;
static struct dentry *buzzer_debug_dir;

static int buzzer_request(struct pwm_chip *chip, struct pwm_device *pwm)
{
	emu_log_add(&buzzer_log, BUZZER_EV_REQUEST, pwm->hwpwm, 0, 0);
	return 0;
}

static void buzzer_free(struct pwm_chip *chip, struct pwm_device *pwm)
{
	emu_log_add(&buzzer_log, BUZZER_EV_FREE, pwm->hwpwm, 0, 0);
}

static int buzzer_apply(struct pwm_chip *chip, struct pwm_device *pwm, const struct pwm_state *state)
{
	/* The core has validated the state; periods of a buzzer fit in 32 bits. */
	unsigned int ms = 0;
	bool after = false;

	if (state->period > U32_MAX)
		return -EINVAL;
	spin_lock(&stall_lock);
	if (stall_ms != 0 && (stall_period == BUZZER_ANY || stall_period == state->period) &&
	    (stall_duty == BUZZER_ANY || stall_duty == state->duty_cycle) &&
	    (stall_enabled == BUZZER_ANY || stall_enabled == (state->enabled ? 1 : 0))) {
		ms = stall_ms;
		after = stall_after;
		stall_ms = 0;
	}
	spin_unlock(&stall_lock);
	if (after)
		emu_log_add(&buzzer_log, BUZZER_EV_APPLY, pwm->hwpwm | (state->enabled ? 0x100 : 0),
			    (u32)state->period, (u32)state->duty_cycle);
	if (ms != 0) {
		emu_log_add(&buzzer_log, BUZZER_EV_STALL, pwm->hwpwm, ms, 0);
		atomic_set(&stalling, 1);
		msleep(ms);
		atomic_set(&stalling, 0);
	}
	if (!after)
		emu_log_add(&buzzer_log, BUZZER_EV_APPLY, pwm->hwpwm | (state->enabled ? 0x100 : 0),
			    (u32)state->period, (u32)state->duty_cycle);
	return 0;
}

static const struct pwm_ops buzzer_ops = {
	.request = buzzer_request,
	.free = buzzer_free,
	.apply = buzzer_apply,
	.owner = THIS_MODULE,
};

static void buzzer_show_event(struct seq_file *m, const struct emu_log_entry *e)
{
	switch (e->kind) {
	case BUZZER_EV_REQUEST:
		seq_printf(m, "%llu request %u\n", e->t_ns, e->a);
		break;
	case BUZZER_EV_FREE:
		seq_printf(m, "%llu free %u\n", e->t_ns, e->a);
		break;
	case BUZZER_EV_APPLY:
		seq_printf(m, "%llu apply %u %u %u %u\n", e->t_ns, e->a & 0xff, e->b, e->c, (e->a >> 8) & 1);
		break;
	case BUZZER_EV_STALL:
		seq_printf(m, "%llu stall %u %u\n", e->t_ns, e->a, e->b);
		break;
	}
}

/* One field of the stall's pattern: a number, or "*" for any. */
static int buzzer_stall_field(const char *text, u64 *out)
{
	if (!strcmp(text, "*")) {
		*out = BUZZER_ANY;
		return 0;
	}
	return kstrtou64(text, 10, out);
}

static ssize_t buzzer_stall_write(struct file *file, const char __user *ubuf, size_t len, loff_t *off)
{
	char buf[96], f[4][24];
	unsigned int ms;
	u64 period, duty, enabled;

	if (len >= sizeof(buf))
		return -EINVAL;
	if (copy_from_user(buf, ubuf, len))
		return -EFAULT;
	buf[len] = '\0';
	if (sscanf(buf, "%u %23s %23s %23s %23s", &ms, f[0], f[1], f[2], f[3]) != 5 || ms == 0 ||
	    ms > BUZZER_STALL_MAX_MS || buzzer_stall_field(f[0], &period) || buzzer_stall_field(f[1], &duty) ||
	    buzzer_stall_field(f[2], &enabled) || (strcmp(f[3], "before") && strcmp(f[3], "after")))
		return -EINVAL;
	spin_lock(&stall_lock);
	stall_ms = ms;
	stall_period = period;
	stall_duty = duty;
	stall_enabled = enabled;
	stall_after = !strcmp(f[3], "after");
	spin_unlock(&stall_lock);
	return len;
}

static const struct file_operations buzzer_stall_fops = {
	.owner = THIS_MODULE,
	.write = buzzer_stall_write,
	.llseek = noop_llseek,
};

static int buzzer_stalling_get(void *data, u64 *val)
{
	*val = atomic_read(&stalling);
	return 0;
}
DEFINE_DEBUGFS_ATTRIBUTE(buzzer_stalling_fops, buzzer_stalling_get, NULL, "%llu\n");

static int buzzer_states_show(struct seq_file *m, void *unused)
{
	emu_log_print(&buzzer_log, m, buzzer_show_event);
	return 0;
}
DEFINE_SHOW_ATTRIBUTE(buzzer_states);

static int __init buzzer_init(void)
{
	int err;

	err = emu_log_init(&buzzer_log, BUZZER_LOG_ENTRIES);
	if (err)
		return err;
	/* The PWM core wants a parent device; the goggles' controller is a platform device. */
	buzzer_pdev = platform_device_register_simple("buzzer-pwm", PLATFORM_DEVID_NONE, NULL, 0);
	if (IS_ERR(buzzer_pdev)) {
		err = PTR_ERR(buzzer_pdev);
		goto fail_log;
	}
	buzzer_chip.dev = &buzzer_pdev->dev;
	buzzer_chip.ops = &buzzer_ops;
	buzzer_chip.base = -1;
	buzzer_chip.npwm = BUZZER_PWM_CHANNELS;
	err = pwmchip_add(&buzzer_chip);
	if (err)
		goto fail_pdev;
	buzzer_debug_dir = debugfs_create_dir("buzzer_pwm", NULL);
	debugfs_create_file("states", 0444, buzzer_debug_dir, NULL, &buzzer_states_fops);
	debugfs_create_file("stall", 0200, buzzer_debug_dir, NULL, &buzzer_stall_fops);
	debugfs_create_file_unsafe("stalling", 0444, buzzer_debug_dir, NULL, &buzzer_stalling_fops);
	pr_info("buzzer_pwm: %d channels\n", BUZZER_PWM_CHANNELS);
	return 0;

fail_pdev:
	platform_device_unregister(buzzer_pdev);
fail_log:
	emu_log_free(&buzzer_log);
	return err;
}

static void __exit buzzer_exit(void)
{
	debugfs_remove_recursive(buzzer_debug_dir);
	pwmchip_remove(&buzzer_chip);
	platform_device_unregister(buzzer_pdev);
	emu_log_free(&buzzer_log);
}

module_init(buzzer_init);
module_exit(buzzer_exit);

MODULE_DESCRIPTION("Goggles' PWM controller with the buzzer on channel 7, for the emulated goggles");
MODULE_LICENSE("GPL");
