// SPDX-License-Identifier: GPL-2.0
/*
 * remote_i2c: the goggles' remote I2C transport, for the emulated goggles.
 *
 * A misc device, /dev/remote_i2c, that carries I2C transfers for user space:
 * one request record per transfer through the REMOTE_I2C_IOC_XFER ioctl. The
 * record is {op, length, payload address}, three 32-bit words; the payload
 * starts with 32-bit words naming the bus, the 7-bit address and the byte
 * counts, followed by the bytes to write and room for the bytes to read:
 *
 *   op 1 target      bus, 0, address, 0                           length 16
 *   op 2 write       bus, address, count, count bytes             length 12 + count
 *   op 3 write-read  bus, address, wcount, rcount, wcount bytes,
 *                    rcount bytes filled by the device            length 16 + wcount + rcount
 *
 * Behind it sits a model of the goggles' video chip, an LT8668 on bus 1 at
 * address 0x43: 8-bit registers in banks of 256, the bank chosen by writing
 * register 0xFF. A write sets the register pointer from its first byte and
 * stores the rest from there on; a read continues from the pointer. In bank
 * 0xE0, registers 0xB7, 0xAD and 0xAC tell the video mode:
 *
 *   mode=normal   B7=01 AD=00 AC=00
 *   mode=hdmi     B7=02 AD=00 AC=00
 *   mode=av       B7=02 AD=02 AC=01
 *   mode=unknown  B7=00 AD=00 AC=00
 *
 * mode may be a list ("unknown,normal"): each target announcement (op 1,
 * which starts every reading of the program's gate) takes the next mode of
 * the list, the last one staying.
 *
 * A record whose lengths do not add up, or a target payload whose words 1
 * and 3 are not 0, is refused with EINVAL. Nothing else answers: another
 * bus or address fails with ENXIO, as a transfer without an acknowledge does. fail=all makes every transfer fail
 * with EIO, fail=reads only the write-reads, fail=read:N,M,... only the Nth,
 * the Mth ... write-read since load (1 is the first), the others answering.
 *
 * For the tests, /sys/kernel/debug/remote_i2c/transfers lists every open
 * (with its flags), release, write() (the device takes none: EINVAL) and
 * transfer with its result and every field of its payload's header: a
 * target its words 1 and 3 ("pad=0,0"), a write its byte count ("count=2")
 * and the register its first byte selects and the byte written there
 * ("reg=0xff value=0xe0"), a write-read its two counts ("counts=1,1"), the
 * register and the byte read back ("value=none" when it failed).
 */
#include <linux/debugfs.h>
#include <linux/fs.h>
#include <linux/init.h>
#include <linux/miscdevice.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/slab.h>
#include <linux/string.h>
#include <linux/uaccess.h>

#include "emu_log.h"

struct remote_i2c_request {
	__u32 op;
	__u32 length;
	__u32 payload; /* user address: the goggles run a 32-bit kernel */
};

#define REMOTE_I2C_IOC_XFER _IOWR('A', 0x10, struct remote_i2c_request)
#define RI2C_OP_TARGET 1
#define RI2C_OP_WRITE 2
#define RI2C_OP_WRITE_READ 3
#define RI2C_MAX_PAYLOAD 4096u
#define RI2C_LOG_ENTRIES 4096u

#define LT8668_BUS 1
#define LT8668_ADDR 0x43
#define LT8668_BANK_SELECT 0xFF
#define LT8668_MODE_BANK 0xE0

static_assert(sizeof(struct remote_i2c_request) == 12);
static_assert(REMOTE_I2C_IOC_XFER == 0xC00C4110);

enum ri2c_event_kind { RI2C_EV_OPEN, RI2C_EV_RELEASE, RI2C_EV_XFER, RI2C_EV_WRITE };

static char *mode = "normal";
module_param(mode, charp, 0444);
MODULE_PARM_DESC(mode, "video mode the chip reports: normal, hdmi, av or unknown, or a list of them by reading");

static char *fail = "none";
module_param(fail, charp, 0444);
MODULE_PARM_DESC(fail, "failing transfers: none, all or reads");

struct lt8668 {
	u8 regs[256][256]; /* [bank][register] */
	u8 bank;
	u8 pointer;
};

#define RI2C_MAX_MODES 8

/* B7, AD, AC of bank 0xE0 for one mode. */
struct lt8668_mode {
	u8 b7, ad, ac;
};

static struct lt8668 chip;
static struct lt8668_mode modes[RI2C_MAX_MODES];
static unsigned int mode_count, readings;
static DEFINE_MUTEX(chip_lock);
static struct emu_log ri2c_log;
static struct dentry *ri2c_debug_dir;
static bool fail_all, fail_reads;
#define RI2C_MAX_FAILING 8
static u32 failing_reads[RI2C_MAX_FAILING];
static unsigned int failing_read_count, write_reads;

/* Register and value of a transfer for the record: reg | value << 8 | 1 << 16 when a value is known. */
#define RI2C_REG_KNOWN (1u << 16)
#define RI2C_VALUE_KNOWN (1u << 17)

static u32 word_at(const u8 *p, u32 index)
{
	u32 w;

	memcpy(&w, p + 4 * index, 4);
	return w;
}

static void lt8668_write(const u8 *bytes, u32 count)
{
	u32 i;

	if (count == 0)
		return;
	chip.pointer = bytes[0];
	for (i = 1; i < count; i++) {
		if (chip.pointer == LT8668_BANK_SELECT)
			chip.bank = bytes[i];
		else
			chip.regs[chip.bank][chip.pointer] = bytes[i];
		chip.pointer++;
	}
}

static void lt8668_read(u8 *bytes, u32 count)
{
	u32 i;

	for (i = 0; i < count; i++) {
		bytes[i] = chip.pointer == LT8668_BANK_SELECT ? chip.bank : chip.regs[chip.bank][chip.pointer];
		chip.pointer++;
	}
}

/* A new reading: the chip shows the next mode of the list. */
static void lt8668_next_reading(void)
{
	const struct lt8668_mode *m = &modes[min(readings, mode_count - 1)];
	u8 *bank = chip.regs[LT8668_MODE_BANK];

	bank[0xB7] = m->b7;
	bank[0xAD] = m->ad;
	bank[0xAC] = m->ac;
	readings++;
}

static bool lt8668_at(u32 bus, u32 address)
{
	return bus == LT8668_BUS && address == LT8668_ADDR;
}

static bool ri2c_read_fails(unsigned int nth)
{
	unsigned int i;

	for (i = 0; i < failing_read_count; i++)
		if (failing_reads[i] == nth)
			return true;
	return false;
}

/* Carries out one decoded transfer on the payload copied in; 0 or -errno. */
static int ri2c_transfer(u32 op, u8 *p, u32 length, u32 *bus, u32 *address, u32 *regval, u32 *h1, u32 *h2)
{
	u32 wcount, rcount;

	switch (op) {
	case RI2C_OP_TARGET:
		if (length != 16)
			return -EINVAL;
		*bus = word_at(p, 0);
		*address = word_at(p, 2);
		*h1 = word_at(p, 1);
		*h2 = word_at(p, 3);
		if (*h1 != 0 || *h2 != 0)
			return -EINVAL;
		if (fail_all)
			return -EIO;
		if (!lt8668_at(*bus, *address))
			return -ENXIO;
		lt8668_next_reading();
		return 0;
	case RI2C_OP_WRITE:
		if (length < 12)
			return -EINVAL;
		*bus = word_at(p, 0);
		*address = word_at(p, 1);
		wcount = word_at(p, 2);
		*h1 = wcount;
		if (wcount != length - 12)
			return -EINVAL;
		if (wcount >= 1)
			*regval = p[12] | RI2C_REG_KNOWN;
		if (wcount >= 2)
			*regval |= (u32)p[13] << 8 | RI2C_VALUE_KNOWN;
		if (fail_all)
			return -EIO;
		if (!lt8668_at(*bus, *address))
			return -ENXIO;
		lt8668_write(p + 12, wcount);
		return 0;
	case RI2C_OP_WRITE_READ:
		if (length < 16)
			return -EINVAL;
		*bus = word_at(p, 0);
		*address = word_at(p, 1);
		wcount = word_at(p, 2);
		rcount = word_at(p, 3);
		*h1 = wcount;
		*h2 = rcount;
		if (wcount > length - 16 || rcount != length - 16 - wcount)
			return -EINVAL;
		if (wcount >= 1)
			*regval = p[16] | RI2C_REG_KNOWN;
		write_reads++;
		if (fail_all || fail_reads || ri2c_read_fails(write_reads))
			return -EIO;
		if (!lt8668_at(*bus, *address))
			return -ENXIO;
		lt8668_write(p + 16, wcount);
		lt8668_read(p + 16 + wcount, rcount);
		if (rcount >= 1)
			*regval |= (u32)p[16 + wcount] << 8 | RI2C_VALUE_KNOWN;
		return 0;
	}
	return -EINVAL;
}

static long ri2c_ioctl(struct file *file, unsigned int cmd, unsigned long arg)
{
	struct remote_i2c_request req;
	void __user *payload;
	u32 bus = 0, address = 0, regval = 0, h1 = 0, h2 = 0;
	u8 *p;
	int err;

	if (cmd != REMOTE_I2C_IOC_XFER)
		return -ENOTTY;
	if (copy_from_user(&req, (void __user *)arg, sizeof(req)))
		return -EFAULT;
	if (req.length == 0 || req.length > RI2C_MAX_PAYLOAD)
		return -EINVAL;
	payload = (void __user *)(uintptr_t)req.payload;
	p = memdup_user(payload, req.length);
	if (IS_ERR(p))
		return PTR_ERR(p);

	mutex_lock(&chip_lock);
	err = ri2c_transfer(req.op, p, req.length, &bus, &address, &regval, &h1, &h2);
	mutex_unlock(&chip_lock);
	if (err == 0 && req.op == RI2C_OP_WRITE_READ && copy_to_user(payload, p, req.length))
		err = -EFAULT;
	emu_log_add6(&ri2c_log, RI2C_EV_XFER, req.op | (bus << 8) | (address << 16), req.length, (u32)err, regval, h1,
		     h2);
	kfree(p);
	return err;
}

static int ri2c_open(struct inode *inode, struct file *file)
{
	emu_log_add(&ri2c_log, RI2C_EV_OPEN, file->f_flags, 0, 0);
	return 0;
}

/* The transport takes transfers only; a write() (log text on a descriptor it was given) is recorded and refused. */
static ssize_t ri2c_write(struct file *file, const char __user *buf, size_t len, loff_t *off)
{
	emu_log_add(&ri2c_log, RI2C_EV_WRITE, (u32)min_t(size_t, len, U32_MAX), 0, 0);
	return -EINVAL;
}

static int ri2c_release(struct inode *inode, struct file *file)
{
	emu_log_add(&ri2c_log, RI2C_EV_RELEASE, 0, 0, 0);
	return 0;
}

static const struct file_operations ri2c_fops = {
	.owner = THIS_MODULE,
	.open = ri2c_open,
	.release = ri2c_release,
	.write = ri2c_write,
	.unlocked_ioctl = ri2c_ioctl,
	.llseek = noop_llseek,
};

static struct miscdevice ri2c_misc = {
	.minor = MISC_DYNAMIC_MINOR,
	.name = "remote_i2c",
	.fops = &ri2c_fops,
	.mode = 0600,
};

static void ri2c_show_event(struct seq_file *m, const struct emu_log_entry *e)
{
	switch (e->kind) {
	case RI2C_EV_OPEN:
		seq_printf(m, "%llu open flags=0x%x\n", e->t_ns, e->a);
		break;
	case RI2C_EV_RELEASE:
		seq_printf(m, "%llu release\n", e->t_ns);
		break;
	case RI2C_EV_WRITE:
		seq_printf(m, "%llu write length=%u\n", e->t_ns, e->a);
		break;
	case RI2C_EV_XFER:
		seq_printf(m, "%llu xfer op=%u bus=%u addr=0x%02x length=%u result=%d", e->t_ns, e->a & 0xff,
			   (e->a >> 8) & 0xff, e->a >> 16, e->b, (int)e->c);
		switch (e->a & 0xff) {
		case RI2C_OP_TARGET:
			seq_printf(m, " pad=%u,%u", e->e, e->f);
			break;
		case RI2C_OP_WRITE:
			seq_printf(m, " count=%u", e->e);
			break;
		case RI2C_OP_WRITE_READ:
			seq_printf(m, " counts=%u,%u", e->e, e->f);
			break;
		}
		if (e->d & RI2C_REG_KNOWN)
			seq_printf(m, " reg=0x%02x", e->d & 0xff);
		if (e->d & RI2C_VALUE_KNOWN)
			seq_printf(m, " value=0x%02x", (e->d >> 8) & 0xff);
		else if (e->d & RI2C_REG_KNOWN)
			seq_puts(m, " value=none");
		seq_putc(m, '\n');
		break;
	}
}

static int ri2c_transfers_show(struct seq_file *m, void *unused)
{
	emu_log_print(&ri2c_log, m, ri2c_show_event);
	return 0;
}
DEFINE_SHOW_ATTRIBUTE(ri2c_transfers);

static int ri2c_parse_modes(void)
{
	static const struct {
		const char *name;
		struct lt8668_mode regs;
	} known[] = {
		{ "normal", { 0x01, 0x00, 0x00 } },
		{ "hdmi", { 0x02, 0x00, 0x00 } },
		{ "av", { 0x02, 0x02, 0x01 } },
		{ "unknown", { 0x00, 0x00, 0x00 } },
	};
	const char *p = mode;
	size_t i, len;

	mode_count = 0;
	while (*p) {
		len = strcspn(p, ",");
		for (i = 0; i < ARRAY_SIZE(known); i++)
			if (strlen(known[i].name) == len && !strncmp(p, known[i].name, len))
				break;
		if (i == ARRAY_SIZE(known) || mode_count == RI2C_MAX_MODES)
			return -EINVAL;
		modes[mode_count++] = known[i].regs;
		p += len;
		if (*p == ',')
			p++;
	}
	return mode_count > 0 ? 0 : -EINVAL;
}

/* "N,M,...": the numbers of the write-reads that fail. */
static int ri2c_parse_failing(const char *p)
{
	char number[12];
	size_t len;
	u32 n;

	failing_read_count = 0;
	while (*p) {
		len = strcspn(p, ",");
		if (len == 0 || len >= sizeof(number) || failing_read_count == RI2C_MAX_FAILING)
			goto bad;
		memcpy(number, p, len);
		number[len] = '\0';
		if (kstrtou32(number, 10, &n) || n == 0)
			goto bad;
		failing_reads[failing_read_count++] = n;
		p += len;
		if (*p == ',')
			p++;
	}
	if (failing_read_count > 0)
		return 0;
bad:
	pr_err("remote_i2c: fail=read:%s: up to %d read numbers from 1, by commas\n", p, RI2C_MAX_FAILING);
	return -EINVAL;
}

static int __init ri2c_init(void)
{
	int err;

	if (ri2c_parse_modes()) {
		pr_err("remote_i2c: mode=%s: normal, hdmi, av or unknown, or up to %d of them by commas\n", mode,
		       RI2C_MAX_MODES);
		return -EINVAL;
	}
	/* Before any reading the chip shows the first mode. */
	chip.regs[LT8668_MODE_BANK][0xB7] = modes[0].b7;
	chip.regs[LT8668_MODE_BANK][0xAD] = modes[0].ad;
	chip.regs[LT8668_MODE_BANK][0xAC] = modes[0].ac;
	if (!strcmp(fail, "all")) {
		fail_all = true;
	} else if (!strcmp(fail, "reads")) {
		fail_reads = true;
	} else if (!strncmp(fail, "read:", 5)) {
		err = ri2c_parse_failing(fail + 5);
		if (err)
			return err;
	} else if (strcmp(fail, "none")) {
		pr_err("remote_i2c: fail=%s: none, all, reads or read:N[,M...]\n", fail);
		return -EINVAL;
	}

	err = emu_log_init(&ri2c_log, RI2C_LOG_ENTRIES);
	if (err)
		return err;
	err = misc_register(&ri2c_misc);
	if (err) {
		emu_log_free(&ri2c_log);
		return err;
	}
	ri2c_debug_dir = debugfs_create_dir("remote_i2c", NULL);
	debugfs_create_file("transfers", 0444, ri2c_debug_dir, NULL, &ri2c_transfers_fops);
	pr_info("remote_i2c: LT8668 on bus %d at 0x%02x, mode %s, failing %s\n", LT8668_BUS, LT8668_ADDR, mode,
		fail);
	return 0;
}

static void __exit ri2c_exit(void)
{
	debugfs_remove_recursive(ri2c_debug_dir);
	misc_deregister(&ri2c_misc);
	emu_log_free(&ri2c_log);
}

module_init(ri2c_init);
module_exit(ri2c_exit);

MODULE_DESCRIPTION("Goggles' remote I2C transport with a model of the LT8668 video chip");
MODULE_LICENSE("GPL");
