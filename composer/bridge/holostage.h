/* The C interface a phone host (JNI, Swift) or a desktop host uses to embed holostage.
 * Every call happens on the host's main thread, the one that created the instance.
 * Events arrive through the callback as (method name, argument text or NULL). */
#ifndef HOLOSTAGE_H
#define HOLOSTAGE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct holostage_app holostage_app;

typedef void (*holostage_event_fn)(void* user, const char* method, const char* argument);

typedef struct holostage_config {
    const char* assets_dir;      /* NULL: the default search */
    const char* deployment_file; /* NULL: HOLOSTAGE_DEPLOYMENT or assets/deployment.json */
    double frame_delta;          /* seconds per simulated frame; 0 follows the real clock */
    int debug;                   /* the debug switch */
    int render;                  /* create a GL device */
    int window;                  /* a desktop window instead of headless */
    int screen_width, screen_height;
} holostage_config;

enum holostage_touch_phase { HOLOSTAGE_TOUCH_DOWN = 0, HOLOSTAGE_TOUCH_MOVE = 1, HOLOSTAGE_TOUCH_UP = 2, HOLOSTAGE_TOUCH_CANCEL = 3 };

/* NULL config: defaults. NULL result: the instance could not start (logged). */
holostage_app* holostage_create(const holostage_config* config);
void holostage_destroy(holostage_app* app);
void holostage_set_event_callback(holostage_app* app, holostage_event_fn fn, void* user);
/* One command text, handed to the command entry as it stands. */
void holostage_accept_command(holostage_app* app, const char* text);
void holostage_tick(holostage_app* app);
/* Screen pixels, origin at the lower left. */
void holostage_touch(holostage_app* app, int finger, int phase, float x, float y);
/* The screen's safe area in pixels. */
void holostage_set_safe_area(holostage_app* app, float x, float y, float width, float height);
/* Copies the last drawn screen as RGBA rows, top row first; returns 0 on success. */
int holostage_read_view(holostage_app* app, uint8_t* rgba, int width, int height);

#ifdef __cplusplus
}
#endif

#endif
