/* A playback device for the audio tests that plays in real time: it takes
 * frames as fast as a sound card would, writes them to a file, and wakes its
 * poll descriptor once a period. ALSA loads it as PCM type "paced".
 * Optional: `failafter` n makes every transfer beyond n frames fail with an
 * I/O error (a card that vanishes mid-stream); `exclusive` 1 makes it busy
 * (EBUSY) while anyone holds an flock on its file, as a sound card held by
 * another program is; `opendelay` ms makes every open take that long, as a
 * sound server that is slow to answer; `clockstop` ms stops the device's
 * clock once it has played that long since it was opened, as a card that
 * stops playing without reporting an error. */
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

typedef struct {
    snd_pcm_ioplug_t io;
    int timer;
    FILE *out;
    struct timespec start;
    double played_before;     /* seconds played in earlier runs since the open */
    double clock_stop;        /* seconds of playing after which the clock stands; < 0: never */
    int running;
    snd_pcm_uframes_t played; /* frames the device has played since start */
    snd_pcm_uframes_t taken;  /* frames handed to the device */
    long fail_after;          /* frames after which transfers fail; < 0: never */
    unsigned long total;      /* frames taken since the device was opened */
    int lock;                 /* descriptor holding the flock, or -1 */
} paced_t;

static double seconds_since(const struct timespec *t)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)(now.tv_sec - t->tv_sec) + (double)(now.tv_nsec - t->tv_nsec) / 1e9;
}

static void advance(paced_t *p)
{
    if (!p->running)
        return;
    double seconds = seconds_since(&p->start);
    if (p->clock_stop >= 0 && p->played_before + seconds > p->clock_stop)
        seconds = p->clock_stop > p->played_before ? p->clock_stop - p->played_before : 0;
    snd_pcm_uframes_t clock = (snd_pcm_uframes_t)(seconds * p->io.rate);
    p->played = clock < p->taken ? clock : p->taken;
}

static int paced_start(snd_pcm_ioplug_t *io)
{
    paced_t *p = io->private_data;
    clock_gettime(CLOCK_MONOTONIC, &p->start);
    p->played = 0;
    p->taken = io->appl_ptr - io->hw_ptr; /* already queued before the start */
    p->running = 1;
    long ns = (long)((double)io->period_size * 1e9 / io->rate);
    struct itimerspec its = {{ns / 1000000000, ns % 1000000000}, {ns / 1000000000, ns % 1000000000}};
    timerfd_settime(p->timer, 0, &its, NULL);
    return 0;
}

static int paced_stop(snd_pcm_ioplug_t *io)
{
    paced_t *p = io->private_data;
    struct itimerspec off = {{0, 0}, {0, 0}};
    timerfd_settime(p->timer, 0, &off, NULL);
    if (p->running)
        p->played_before += seconds_since(&p->start);
    p->running = 0;
    return 0;
}

static int paced_prepare(snd_pcm_ioplug_t *io)
{
    paced_t *p = io->private_data;
    p->played = 0;
    p->taken = 0;
    p->running = 0;
    return 0;
}

static snd_pcm_sframes_t paced_pointer(snd_pcm_ioplug_t *io)
{
    paced_t *p = io->private_data;
    advance(p);
    return (snd_pcm_sframes_t)(p->played % io->buffer_size);
}

static snd_pcm_sframes_t paced_transfer(snd_pcm_ioplug_t *io, const snd_pcm_channel_area_t *areas,
                                        snd_pcm_uframes_t offset, snd_pcm_uframes_t size)
{
    paced_t *p = io->private_data;
    if (p->fail_after >= 0 && p->total + size > (unsigned long)p->fail_after)
        return -EIO;
    p->total += size;
    const size_t frame = (size_t)(areas[0].step / 8);
    const char *data = (const char *)areas[0].addr + (areas[0].first / 8) + offset * frame;
    if (p->out)
        fwrite(data, frame, size, p->out);
    p->taken += size;
    return (snd_pcm_sframes_t)size;
}

static int paced_poll_revents(snd_pcm_ioplug_t *io, struct pollfd *pfd, unsigned int nfds,
                              unsigned short *revents)
{
    paced_t *p = io->private_data;
    uint64_t ticks;
    if (pfd[0].revents & POLLIN) {
        ssize_t n = read(p->timer, &ticks, sizeof ticks);
        (void)n;
        *revents = POLLOUT;
    } else {
        *revents = 0;
    }
    return 0;
}

static int paced_close(snd_pcm_ioplug_t *io)
{
    paced_t *p = io->private_data;
    if (p->out)
        fclose(p->out);
    if (p->lock >= 0)
        close(p->lock);
    close(p->timer);
    free(p);
    return 0;
}

static const snd_pcm_ioplug_callback_t paced_callbacks = {
    .start = paced_start,
    .stop = paced_stop,
    .pointer = paced_pointer,
    .transfer = paced_transfer,
    .close = paced_close,
    .prepare = paced_prepare,
    .poll_revents = paced_poll_revents,
};

SND_PCM_PLUGIN_DEFINE_FUNC(paced)
{
    const char *file = NULL;
    long fail_after = -1;
    long exclusive = 0;
    long open_delay = 0;
    long clock_stop = -1;
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf) {
        snd_config_t *n = snd_config_iterator_entry(i);
        const char *id;
        if (snd_config_get_id(n, &id) < 0)
            continue;
        if (strcmp(id, "comment") == 0 || strcmp(id, "type") == 0 || strcmp(id, "hint") == 0)
            continue;
        if (strcmp(id, "file") == 0) {
            snd_config_get_string(n, &file);
            continue;
        }
        if (strcmp(id, "failafter") == 0) {
            snd_config_get_integer(n, &fail_after);
            continue;
        }
        if (strcmp(id, "exclusive") == 0) {
            snd_config_get_integer(n, &exclusive);
            continue;
        }
        if (strcmp(id, "opendelay") == 0) {
            snd_config_get_integer(n, &open_delay);
            continue;
        }
        if (strcmp(id, "clockstop") == 0) {
            snd_config_get_integer(n, &clock_stop);
            continue;
        }
        return -EINVAL;
    }
    if (stream != SND_PCM_STREAM_PLAYBACK)
        return -EINVAL;

    /* A server that does not answer keeps its client waiting also across
       signals: the delay is slept to its end, whatever interrupts it. */
    if (open_delay > 0) {
        struct timespec end;
        clock_gettime(CLOCK_MONOTONIC, &end);
        end.tv_sec += open_delay / 1000;
        end.tv_nsec += (open_delay % 1000) * 1000000L;
        if (end.tv_nsec >= 1000000000L) {
            end.tv_sec += 1;
            end.tv_nsec -= 1000000000L;
        }
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &end, NULL) == EINTR) {
        }
    }
    int lock = -1;
    if (exclusive && file) {
        lock = open(file, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lock < 0)
            return -errno;
        if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
            close(lock);
            return -EBUSY;
        }
    }
    paced_t *p = calloc(1, sizeof *p);
    if (!p) {
        if (lock >= 0)
            close(lock);
        return -ENOMEM;
    }
    p->lock = lock;
    p->fail_after = fail_after;
    p->clock_stop = clock_stop < 0 ? -1.0 : (double)clock_stop / 1000.0;
    p->timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    p->out = file ? fopen(file, "wb") : NULL;
    p->io.version = SND_PCM_IOPLUG_VERSION;
    p->io.name = "paced test device";
    p->io.callback = &paced_callbacks;
    p->io.private_data = p;
    p->io.poll_fd = p->timer;
    p->io.poll_events = POLLIN;
    int err = snd_pcm_ioplug_create(&p->io, name, stream, mode);
    if (err < 0) {
        if (p->out)
            fclose(p->out);
        if (p->lock >= 0)
            close(p->lock);
        close(p->timer);
        free(p);
        return err;
    }
    static const unsigned int formats[] = {
        SND_PCM_FORMAT_U8, SND_PCM_FORMAT_S16_LE, SND_PCM_FORMAT_S24_3LE,
        SND_PCM_FORMAT_S32_LE, SND_PCM_FORMAT_FLOAT_LE,
    };
    snd_pcm_ioplug_set_param_list(&p->io, SND_PCM_IOPLUG_HW_FORMAT, 5, formats);
    static const unsigned int access[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
    snd_pcm_ioplug_set_param_list(&p->io, SND_PCM_IOPLUG_HW_ACCESS, 1, access);
    snd_pcm_ioplug_set_param_minmax(&p->io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 8);
    snd_pcm_ioplug_set_param_minmax(&p->io, SND_PCM_IOPLUG_HW_RATE, 8000, 192000);
    snd_pcm_ioplug_set_param_minmax(&p->io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64, 1 << 20);
    snd_pcm_ioplug_set_param_minmax(&p->io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64);
    *pcmp = p->io.pcm;
    return 0;
}

SND_PCM_PLUGIN_SYMBOL(paced);
