/* holostage: a 3D content composer for holographic displays, embedded in a host application.
 *
 * This is the whole public interface of libholostage. It is plain C (C89 to C17, clean under
 * -pedantic) so that a phone host can wrap it with JNI or Swift and a desktop host can call it
 * directly. The host sends JSON command texts; the system answers with JSON events.
 * Every command and event, with its fields, values and journeys: docs/host-protocol.md (schema:
 * schemas/host-protocol.schema.json).
 *
 * Threading. The thread that calls holostage_create is the main thread: every other call on
 * that instance happens on it. Events arrive synchronously, inside holostage_tick or
 * holostage_accept_command, on that thread; a callback may call holostage_accept_command again
 * (re-entrant commands are handled in order). Internal workers (downloads, the video encoder,
 * model import) never call the host, except the log callback, see below.
 *
 * One instance per process. The system keeps process-wide state (screens, caches, the command
 * receiver), so while one instance exists a second holostage_create returns NULL and logs why.
 * After holostage_destroy a new instance may be created.
 *
 * Lifetime. holostage_destroy finishes the system: a recording whose video is still being
 * written is waited for, at most 30 seconds, then the instance and everything it owns go.
 * Every function accepts a NULL instance and then does nothing (or returns
 * HOLOSTAGE_ERROR_NO_APP).
 *
 * Commands and when to send them. A host may send commands at any time after holostage_create,
 * also before its first tick. The settings "resourcePath", "server", "token" and "layout" take
 * effect at once. Every other command needs start-up to have finished (it ends by sending
 * {"message":"UnityReady"}); until then it waits, in the order they came, and runs at the end of
 * the tick that sent "UnityReady", before any command sent later. None is dropped: past 256
 * waiting commands a further one is refused with a warning log line that names it. A usual
 * start sends "resourcePath", "server", "token", "language" and "layout", then
 * "unityStartMode"; the safe area (holostage_set_safe_area) goes before "unityStartMode".
 * Every command, its keys and every event are described in docs/host-protocol.md.
 *
 * Files. Working files (model packages being unpacked, the recording, the cover picture) live
 * in a folder of the system's temporary folder unique to the process and instance,
 * holostage-cache/run-<pid>-<n>, removed when the instance is destroyed; download caches live
 * under the "resourcePath" command's folder, and so do the files whose paths the host is given
 * (the "save" clips, a video whose upload did not finish), in its "Output" folder, which nothing
 * but the host deletes. Two instances on one machine never touch each other's files. */
#ifndef HOLOSTAGE_H
#define HOLOSTAGE_H

#include <stddef.h>
#include <stdint.h>

#define HOLOSTAGE_VERSION_MAJOR 0
#define HOLOSTAGE_VERSION_MINOR 1
#define HOLOSTAGE_VERSION_PATCH 0
#define HOLOSTAGE_VERSION_STRING "0.1.0"

#if defined(HOLOSTAGE_BUILDING_LIBRARY) && defined(__GNUC__)
#define HOLOSTAGE_API __attribute__((visibility("default")))
#else
#define HOLOSTAGE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct holostage_app holostage_app;

/* Return codes of the calls that report one. */
enum holostage_result {
    HOLOSTAGE_OK = 0,
    HOLOSTAGE_ERROR_NO_APP = -1,   /* the instance is NULL */
    HOLOSTAGE_ERROR_SIZE = -2,     /* the buffer's size is not the view's (holostage_view_size) */
    HOLOSTAGE_ERROR_ARGUMENT = -3, /* a NULL buffer or output pointer */
    HOLOSTAGE_ERROR_NO_VIEW = -4   /* the instance draws nothing (created with render = 0) */
};

/* Host events: method is always "ReceiveUnityMessage"; argument is the event's JSON text, for
 * example {"message":"UnityReady"}, or NULL for an event without one. Both texts are valid only
 * during the call. */
typedef void (*holostage_event_fn)(void* user, const char* method, const char* argument);

/* Settings of a new instance. Start from HOLOSTAGE_CONFIG_INIT and change what you need:
 *     holostage_config config = HOLOSTAGE_CONFIG_INIT;
 *     config.render = 0;
 * struct_size lets the struct grow: fields beyond the size the host was compiled with take
 * their defaults. A struct_size of 0 (a zero-filled struct) is refused: create returns NULL. */
typedef struct holostage_config {
    uint32_t struct_size;        /* sizeof(holostage_config) */
    const char* assets_dir;      /* NULL: the assets installed with the library, then HOLO_ASSETS */
    const char* deployment_file; /* NULL: HOLOSTAGE_DEPLOYMENT, else the assets' deployment.json */
    double frame_delta;          /* seconds per frame; default 1/60; 0 follows the real clock */
    int debug;                   /* the debug switch; default 0 */
    int render;                  /* create a GL ES 3 device (headless unless window); default 1 */
    int window;                  /* a desktop window instead of headless; default 0 */
    int screen_width;            /* screen pixels; default 1080 */
    int screen_height;           /* default 1920 */
} holostage_config;

/* The defaults, the same as passing a NULL config to holostage_create. */
#define HOLOSTAGE_CONFIG_INIT \
    { (uint32_t)sizeof(holostage_config), NULL, NULL, 1.0 / 60.0, 0, 1, 0, 1080, 1920 }

enum holostage_touch_phase {
    HOLOSTAGE_TOUCH_DOWN = 0,
    HOLOSTAGE_TOUCH_MOVE = 1,
    HOLOSTAGE_TOUCH_UP = 2,
    HOLOSTAGE_TOUCH_CANCEL = 3
};

enum holostage_log_level {
    HOLOSTAGE_LOG_INFO = 0,
    HOLOSTAGE_LOG_WARNING = 1,
    HOLOSTAGE_LOG_ERROR = 2
};

/* Receives every log line: its level and its text (no time stamp; never a secret). Called on
 * the thread that logs, which may be a worker thread; calls never overlap. */
typedef void (*holostage_log_fn)(void* user, int level, const char* text);

/* "0.1.0": the library's version (HOLOSTAGE_VERSION_STRING of the library, not of this
 * header). */
HOLOSTAGE_API const char* holostage_version(void);

/* Log lines go to stderr by default. A callback takes them instead; NULL restores stderr.
 * Process-wide, and may be set before holostage_create so that its failures are seen. */
HOLOSTAGE_API void holostage_set_log_callback(holostage_log_fn fn, void* user);
/* Lines below this level are dropped; default HOLOSTAGE_LOG_INFO. */
HOLOSTAGE_API void holostage_set_log_level(int level);

/* A new instance, or NULL (the reason is logged) when: an instance already exists in this
 * process; the config's struct_size is 0; the assets cannot be found or their data tables
 * cannot be read; the system fails to start. NULL config: the defaults. The system starts up
 * during the first ticks and then sends {"message":"UnityReady"}. */
HOLOSTAGE_API holostage_app* holostage_create(const holostage_config* config);
HOLOSTAGE_API void holostage_destroy(holostage_app* app);

/* Where events go; NULL fn drops them. Set it before the first tick to see "UnityReady". */
HOLOSTAGE_API void holostage_set_event_callback(holostage_app* app, holostage_event_fn fn,
                                                void* user);

/* One command text, handed to the command entry as it stands (malformed texts are logged and
 * ignored; NULL is ignored). Before "UnityReady" it waits for start-up to finish (see
 * "Commands and when to send them" above). */
HOLOSTAGE_API void holostage_accept_command(holostage_app* app, const char* text);

/* One frame: commands' results, input, updates, animation, drawing. Call it once per display
 * frame. */
HOLOSTAGE_API void holostage_tick(holostage_app* app);

/* A touch in screen pixels with the origin at the LOWER left corner, y up; finger is any id
 * that stays the same from DOWN to UP. Note that holostage_read_view delivers rows top first,
 * so a host with a top-left origin passes y = screen_height - y_top. Applied on the next tick. */
HOLOSTAGE_API void holostage_touch(holostage_app* app, int finger, int phase, float x, float y);

/* The part of the screen not covered by notches or bars, in screen pixels, origin lower left.
 * Screens read it when they open, so send it before "unityStartMode". The host command
 * "layout" with a top inset above 0 takes precedence: its top and bottom insets are used
 * instead, and without either the whole screen is used. */
HOLOSTAGE_API void holostage_set_safe_area(holostage_app* app, float x, float y, float width,
                                           float height);

/* The size holostage_read_view needs: the screen size in pixels. Returns HOLOSTAGE_OK, or
 * HOLOSTAGE_ERROR_NO_VIEW (sizes set to 0) without a device, HOLOSTAGE_ERROR_NO_APP, or
 * HOLOSTAGE_ERROR_ARGUMENT for NULL outputs. */
HOLOSTAGE_API int holostage_view_size(const holostage_app* app, int* width, int* height);

/* Copies the last drawn screen into rgba (width * height * 4 bytes) as 8-bit RGBA rows, the
 * top row first. width and height must be the view's size. Returns HOLOSTAGE_OK or one of the
 * errors above. */
HOLOSTAGE_API int holostage_read_view(holostage_app* app, uint8_t* rgba, int width, int height);

#ifdef __cplusplus
}
#endif

#endif
