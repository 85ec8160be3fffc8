// Event contexts (what kind of event the calling thread is handling, as a
// per-thread stack) and user gestures (changes of one mouse gesture, whose
// subscribers are told once when it ends).
#pragma once

#include "qor/qor_types.h"

QOR_BEGIN_C

// Event classes.
enum {
    EVENTCONTEXT_CLASS_UNKNOWN = 0,
    EVENTCONTEXT_CLASS_STARTUP = 1,
    EVENTCONTEXT_CLASS_UI = 2,
    EVENTCONTEXT_CLASS_QUEUE = 3,
    EVENTCONTEXT_CLASS_SCHEDULER = 4,
    EVENTCONTEXT_CLASS_SYSQUEUE = 5,
    EVENTCONTEXT_CLASS_AUDIO = 6,
    EVENTCONTEXT_CLASS_MIDI = 7,
    EVENTCONTEXT_CLASS_LOADING = 8,
};

// Variants.
enum {
    EVENTCONTEXT_VARIANT_NONE = 0,
    EVENTCONTEXT_VARIANT_COMMAND = 256,
    EVENTCONTEXT_VARIANT_MOUSE = 512,
    EVENTCONTEXT_VARIANT_KEYBOARD = 768,
    EVENTCONTEXT_VARIANT_ENTERTEXT = 769,
    EVENTCONTEXT_VARIANT_PAINT = 770,
    EVENTCONTEXT_VARIANT_WINDOW = 771,
    EVENTCONTEXT_VARIANT_CONSTRUCTION = 1024,
    EVENTCONTEXT_VARIANT_LOADBANG = 1025,
};

#define EVENTCONTEXT_POOLSIZE 32

typedef struct eventcontext {
    t_int64 ec_class;
    t_int64 ec_variant;
    void* ec_datum;
    t_object* ec_object;
    struct eventcontext* ec_previous;
    t_int32 ec_inuse;      // 1 while a pool record is claimed
} t_eventcontext;

struct linklist;
typedef struct usergesture {
    t_int64 ug_id;
    struct linklist* ug_subscribers;   // (function, data) pairs, made on first subscription
} t_usergesture;

typedef void (*t_usergesture_fn)(void* data);

QOR_API t_eventcontext* eventcontext_begin(t_int64 ec_class, t_int64 variant, void* datum, t_object* object);
QOR_API void eventcontext_end(void);
QOR_API t_eventcontext* eventcontext_get(void);
QOR_API t_eventcontext* eventcontext_set(t_eventcontext* context);

QOR_API t_usergesture* usergesture_begin(t_int64 id);
QOR_API void usergesture_end(void);
QOR_API long usergesture_add_live_undo_subscriber(method fn, void* data);

QOR_END_C

#ifdef __cplusplus
static_assert(sizeof(t_eventcontext) == 48 && offsetof(t_eventcontext, ec_datum) == 16 &&
              offsetof(t_eventcontext, ec_object) == 24 && offsetof(t_eventcontext, ec_previous) == 32 &&
              offsetof(t_eventcontext, ec_inuse) == 40);
static_assert(sizeof(t_usergesture) == 16);
#endif
