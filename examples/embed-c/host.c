/* A host that embeds holostage through its C interface, as a phone app's native layer would:
 * create, start free mode, tick frames, tap the model button, read the view into a PNG, destroy.
 *
 *   embed_host OUT.png
 *
 * Prints each event the system sends and exits 0 when it saw "UnityReady", the "selectMaterial"
 * request that the tap causes, and a view with something drawn in it. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <holostage.h>

/* Flags that on_event raises and main polls between ticks. The struct sits on main's stack, so the
   app that holds its address has to be destroyed before main returns. */
struct host {
    int ready;
    int asked_for_material;
};

/* Searches the argument for the quoted name instead of parsing it, so a match at any depth counts.
   Flags are set and never cleared. */
static void on_event(void* user, const char* method, const char* argument) {
    struct host* host = (struct host*)user;
    printf("event %s %s\n", method, argument ? argument : "(none)");
    if (argument && strstr(argument, "\"UnityReady\""))
        host->ready = 1;
    if (argument && strstr(argument, "\"selectMaterial\""))
        host->asked_for_material = 1;
}

static void on_log(void* user, int level, const char* text) {
    static const char* const names[] = {"info", "warning", "error"};
    (void)user;
    /* Clamps the level to 0..2 so that an unexpected value cannot index past the names. */
    fprintf(stderr, "holostage %s: %s\n", names[level < 0 ? 0 : level > 2 ? 2 : level], text);
}

/* --- A PNG writer with stored (uncompressed) deflate blocks: no library needed. --- */

static uint32_t crc_table[256];

/* Each entry is the CRC effect of one byte, worked out by eight shifts with the reflected
   polynomial. Has to run before the first write_chunk, since crc_update only looks values up. */
static void crc_init(void) {
    uint32_t n, k;
    for (n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
        crc_table[n] = c;
    }
}

/* Leaves the starting value and final inversion to the caller, so calls can be chained over
   separate buffers. */
static uint32_t crc_update(uint32_t crc, const uint8_t* data, size_t size) {
    size_t i;
    for (i = 0; i < size; ++i) crc = crc_table[(crc ^ data[i]) & 0xff] ^ (crc >> 8);
    return crc;
}

/* Big-endian, as PNG lengths, sizes and checksums and the zlib trailer need. */
static void put32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

static int write_chunk(FILE* f, const char* type, const uint8_t* data, uint32_t size) {
    uint8_t head[8], tail[4];
    uint32_t crc;
    put32(head, size);
    memcpy(head + 4, type, 4);
    /* The CRC covers the type and the data but not the length, hence the start at head + 4. */
    crc = crc_update(0xffffffffu, head + 4, 4);
    crc = crc_update(crc, data, size) ^ 0xffffffffu;
    put32(tail, crc);
    /* An empty chunk such as IEND passes NULL data, so the size test skips that fwrite. */
    return fwrite(head, 1, 8, f) == 8 && (size == 0 || fwrite(data, 1, size, f) == size) &&
           fwrite(tail, 1, 4, f) == 4;
}

/* Expects tightly packed RGBA rows, top row first. Returns 1 on success and 0 on any allocation or
   write failure. */
static int write_png(const char* path, const uint8_t* rgba, int width, int height) {
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    /* The extra byte is the filter type that PNG puts before each row. */
    const size_t row = (size_t)width * 4 + 1;
    const size_t raw_size = row * (size_t)height;
    /* Rounds up, as a stored block holds at most 65535 bytes. For 540 x 960, a row is 2161 bytes
       and raw_size 2074560, which takes 32 blocks. */
    const size_t blocks = (raw_size + 65534) / 65535;
    /* Two bytes of zlib header, five of header per block, the data, and four of Adler-32. The
       writes below rely on this exact sum. */
    const size_t z_size = 2 + blocks * 5 + raw_size + 4;
    uint8_t header[13];
    uint8_t* z = (uint8_t*)malloc(z_size);
    uint8_t* raw = (uint8_t*)malloc(raw_size);
    uint32_t a = 1, b = 0;
    size_t i, at = 0, done = 0;
    int y, ok;
    FILE* f;
    if (!z || !raw) {
        free(z);
        free(raw);
        return 0;
    }
    for (y = 0; y < height; ++y) {
        raw[row * y] = 0; /* no filter */
        memcpy(raw + row * y + 1, rgba + (size_t)width * 4 * y, (size_t)width * 4);
    }
    z[at++] = 0x78;
    z[at++] = 0x01;
    while (done < raw_size) {
        const size_t n = raw_size - done < 65535 ? raw_size - done : 65535;
        /* Bit 0 marks the final block; the zero type bits above it mean stored. */
        z[at++] = done + n == raw_size ? 1 : 0;
        /* The length goes low byte first, followed by its one's complement, which inflaters check. */
        z[at++] = (uint8_t)(n & 0xff);
        z[at++] = (uint8_t)(n >> 8);
        z[at++] = (uint8_t)(~n & 0xff);
        z[at++] = (uint8_t)((~n >> 8) & 0xff);
        memcpy(z + at, raw + done, n);
        at += n;
        done += n;
    }
    /* Adler-32 runs over the unpacked bytes, filter bytes included, not over the block headers.
       Reducing at each step keeps both sums below 65521, so they fit in 16 bits each. */
    for (i = 0; i < raw_size; ++i) {
        a = (a + raw[i]) % 65521;
        b = (b + a) % 65521;
    }
    put32(z + at, (b << 16) | a);
    at += 4;
    put32(header, (uint32_t)width);
    put32(header + 4, (uint32_t)height);
    header[8] = 8; /* bits per channel */
    header[9] = 6; /* RGBA */
    header[10] = header[11] = header[12] = 0;
    crc_init();
    f = fopen(path, "wb");
    /* The && chain stops at the first failure, and a failed fopen leaves ok at 0 without touching
       f. */
    ok = f && fwrite(signature, 1, 8, f) == 8 && write_chunk(f, "IHDR", header, 13) &&
         write_chunk(f, "IDAT", z, (uint32_t)at) && write_chunk(f, "IEND", NULL, 0);
    /* Buffered data may reach the disk only at close, so a failing fclose also counts as a failed
       write. */
    if (f && fclose(f) != 0)
        ok = 0;
    free(z);
    free(raw);
    return ok;
}

/* --- The host --- */

static void tap(holostage_app* app, float x, float y) {
    holostage_touch(app, 0, HOLOSTAGE_TOUCH_DOWN, x, y);
    /* Puts a frame between press and release so that they do not arrive in the same one. */
    holostage_tick(app);
    holostage_touch(app, 0, HOLOSTAGE_TOUCH_UP, x, y);
    holostage_tick(app);
}

int main(int argc, char** argv) {
    struct host host = {0, 0};
    holostage_config config = HOLOSTAGE_CONFIG_INIT;
    holostage_app* app;
    uint8_t* rgba;
    int width = 0, height = 0, i, lit = 0;
    long p;

    if (argc != 2) {
        fprintf(stderr, "usage: embed_host OUT.png\n");
        return 2;
    }
    /* Installed before holostage_create so that the reason for a failed start can reach stderr. */
    holostage_set_log_callback(on_log, NULL);
    holostage_set_log_level(HOLOSTAGE_LOG_WARNING);
    printf("holostage %s\n", holostage_version());

    /* A phone-sized portrait screen; everything else as the defaults. */
    config.screen_width = 540;
    config.screen_height = 960;
#ifdef EMBED_ASSETS_DIR
    config.assets_dir = EMBED_ASSETS_DIR;
#endif
    app = holostage_create(&config);
    if (!app) {
        fprintf(stderr, "embed_host: holostage could not start (see the log)\n");
        return 1;
    }
    holostage_set_event_callback(app, on_event, &host);
    /* Ends early once on_event sets ready. Running out of the 120 frames is not fatal here: the
       run continues and the missing event is reported at the end. */
    for (i = 0; i < 120 && !host.ready; ++i) holostage_tick(app);

    /* What a host sends before opening a mode: language and the screen's insets. */
    holostage_accept_command(app, "{\"message\":\"language\",\"language\":\"en\"}");
    holostage_accept_command(
        app, "{\"message\":\"layout\",\"layout\":{\"inset\":{\"top\":\"0\",\"bottom\":\"0\"}}}");
    holostage_accept_command(app, "{\"message\":\"unityStartMode\",\"mode\":\"free\"}");
    for (i = 0; i < 30; ++i) holostage_tick(app);

    /* The model button of the free creation screen, in screen pixels from the lower left
     * (the bottom bar's first button: x 100, y 108 on a 1080 x 1920 screen). */
    tap(app, 100.0f * config.screen_width / 1080, 108.0f * config.screen_height / 1920);
    /* tap already ran two frames, so the request may have come by now and the loop then does
       nothing. */
    for (i = 0; i < 5 && !host.asked_for_material; ++i) holostage_tick(app);

    if (holostage_view_size(app, &width, &height) != HOLOSTAGE_OK) {
        fprintf(stderr, "embed_host: no view to read\n");
        holostage_destroy(app);
        return 1;
    }
    /* The cast comes first so that the whole product is computed in size_t. */
    rgba = (uint8_t*)malloc((size_t)width * height * 4);
    if (!rgba || holostage_read_view(app, rgba, width, height) != HOLOSTAGE_OK ||
        !write_png(argv[1], rgba, width, height)) {
        fprintf(stderr, "embed_host: the view could not be read or written\n");
        free(rgba);
        holostage_destroy(app);
        return 1;
    }
    /* A pixel is lit when red, green or blue exceeds 10; alpha is ignored. (10, 10, 10) does not
       count, (11, 0, 0) does. */
    for (p = 0; p < (long)width * height; ++p)
        if (rgba[p * 4] > 10 || rgba[p * 4 + 1] > 10 || rgba[p * 4 + 2] > 10)
            ++lit;
    free(rgba);
    holostage_destroy(app);
    /* Cleared after the destroy, so messages logged during shutdown still reach on_log. */
    holostage_set_log_callback(NULL, NULL);

    /* The percentage is cut to a whole number, so a few lit pixels can print 0% and still pass the
       lit > 0 test. */
    printf("view %dx%d, %ld%% lit, written to %s\n", width, height,
           lit * 100L / ((long)width * height), argv[1]);
    if (!host.ready)
        fprintf(stderr, "embed_host: no \"UnityReady\"\n");
    if (!host.asked_for_material)
        fprintf(stderr, "embed_host: the tap asked for no material\n");
    if (lit == 0)
        fprintf(stderr, "embed_host: the view is black\n");
    /* Each missing result has been reported by now, so one run shows them all before the single
       exit code. */
    return host.ready && host.asked_for_material && lit > 0 ? 0 : 1;
}
