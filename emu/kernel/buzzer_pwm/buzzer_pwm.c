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
 */
#include <linux/debugfs.h>
#include <linux/init.h>
#include <linux/module.h>
#include <linux/platform_device.h>
#include <linux/pwm.h>

#include "emu_log.h"

#define BUZZER_PWM_CHANNELS 8
#define BUZZER_LOG_ENTRIES 65536u

enum buzzer_event_kind { BUZZER_EV_REQUEST, BUZZER_EV_FREE, BUZZER_EV_APPLY };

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
	if (state->period > U32_MAX)
		return -EINVAL;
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
	}
}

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
