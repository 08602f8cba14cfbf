/* SPDX-License-Identifier: GPL-2.0 */
/*
 * A record of what a device was asked to do, for the emulated goggles' tests:
 * a fixed ring of time-stamped entries (CLOCK_MONOTONIC nanoseconds, the
 * clock the game's own monotonic milliseconds come from), read as text
 * through debugfs. Each driver defines its entry kinds and prints them.
 *
 * When the ring is full the oldest entries are overwritten and the text
 * starts with a "lost N" line, so a reader can tell a short record from a
 * complete one.
 */
#ifndef EMU_LOG_H
#define EMU_LOG_H

#include <linux/ktime.h>
#include <linux/log2.h>
#include <linux/seq_file.h>
#include <linux/spinlock.h>
#include <linux/types.h>
#include <linux/vmalloc.h>

struct emu_log_entry {
	u64 t_ns;
	u32 kind;
	u32 a, b, c, d, e, f;
};

struct emu_log {
	spinlock_t lock;
	struct emu_log_entry *ring;
	u32 capacity;
	u64 written; /* entries ever added */
};

/* `capacity` is a power of two. */
static inline int emu_log_init(struct emu_log *log, u32 capacity)
{
	if (!is_power_of_2(capacity))
		return -EINVAL;
	spin_lock_init(&log->lock);
	log->ring = vzalloc(array_size(capacity, sizeof(*log->ring)));
	if (!log->ring)
		return -ENOMEM;
	log->capacity = capacity;
	log->written = 0;
	return 0;
}

static inline void emu_log_free(struct emu_log *log)
{
	vfree(log->ring);
	log->ring = NULL;
}

static inline void emu_log_add6(struct emu_log *log, u32 kind, u32 a, u32 b, u32 c, u32 d, u32 e2, u32 f)
{
	unsigned long flags;
	struct emu_log_entry *e;

	spin_lock_irqsave(&log->lock, flags);
	e = &log->ring[log->written & (log->capacity - 1)];
	e->t_ns = ktime_get_ns();
	e->kind = kind;
	e->a = a;
	e->b = b;
	e->c = c;
	e->d = d;
	e->e = e2;
	e->f = f;
	log->written++;
	spin_unlock_irqrestore(&log->lock, flags);
}

static inline void emu_log_add4(struct emu_log *log, u32 kind, u32 a, u32 b, u32 c, u32 d)
{
	emu_log_add6(log, kind, a, b, c, d, 0, 0);
}

static inline void emu_log_add(struct emu_log *log, u32 kind, u32 a, u32 b, u32 c)
{
	emu_log_add4(log, kind, a, b, c, 0);
}

/*
 * Prints every entry still in the ring, oldest first, one line each through
 * `show`. Entries added while printing are left for the next read.
 */
static inline void emu_log_print(struct emu_log *log, struct seq_file *m,
				 void (*show)(struct seq_file *m, const struct emu_log_entry *e))
{
	unsigned long flags;
	u64 first, end, i;
	struct emu_log_entry e;

	spin_lock_irqsave(&log->lock, flags);
	end = log->written;
	spin_unlock_irqrestore(&log->lock, flags);
	first = end > log->capacity ? end - log->capacity : 0;
	if (first > 0)
		seq_printf(m, "lost %llu\n", first);
	for (i = first; i < end; i++) {
		spin_lock_irqsave(&log->lock, flags);
		e = log->ring[i & (log->capacity - 1)];
		spin_unlock_irqrestore(&log->lock, flags);
		show(m, &e);
	}
}

#endif /* EMU_LOG_H */
