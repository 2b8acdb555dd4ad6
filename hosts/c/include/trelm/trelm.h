/* libtrelm: fill in and draw region files from C.
 *
 * A region file holds a prepared graphic layout: a canvas size, text boxes, shapes and an effect
 * layer. Open it, list and replace the texts of its text boxes, and draw it into a buffer of your
 * own as 32-bit BGRA (blue, green, red, alpha; colour not premultiplied).
 *
 *     trelm_region *region;
 *     if (trelm_open("lower-third.rgn", &region) != TRELM_OK) ...
 *     trelm_set_text_by_id(region, "name", "Jonas Lindqvist");
 *     trelm_draw(region, pixels, size, stride, TRELM_ROWS_TOP_DOWN);
 *     trelm_close(region);
 *
 * Results. Every function that can fail returns a trelm_result; TRELM_OK is 0.
 * trelm_strerror() names the cause in a sentence; trelm_last_error_message() gives the details of
 * the calling thread's last failure ("the stream ... is damaged: reading stopped at offset 120").
 * Output parameters are written only on success.
 *
 * Strings. Paths, text box IDs and texts are UTF-8, NUL-terminated; text that is not well-formed
 * UTF-8 is refused with TRELM_E_INVALID_UTF8. A text may hold line breaks (CR LF or LF). Strings
 * handed out are the caller's, freed with trelm_free().
 *
 * Threads. The library starts no thread of its own; everything runs on the calling thread. A
 * region may be used from any thread; calls on one region are serialised (one waits for the other
 * to finish), and separate regions may be used on separate threads at the same time. A render
 * engine's callbacks run on the thread that called trelm_open_with_engine() or trelm_draw(), while
 * that call holds the region: a callback must not call into the same region (such a call fails
 * with TRELM_E_BUSY). trelm_strerror() and trelm_last_error_message() may be called from any
 * thread.
 *
 * Ownership. trelm_open() gives a region the caller owns and releases with trelm_close(). A render
 * engine's context stays the host's; the library calls the engine's release callback exactly once
 * when it no longer needs the engine.
 */
#ifndef TRELM_TRELM_H
#define TRELM_TRELM_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define TRELM_API __attribute__((visibility("default")))
#else
#define TRELM_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef enum trelm_result {
  TRELM_OK = 0,
  TRELM_E_INVALID_ARGUMENT = 1,  /* a NULL region or pointer, an empty path, a bad row order */
  TRELM_E_NO_SUCH_FILE = 2,      /* nothing exists under the path */
  TRELM_E_NOT_COMPOUND_FILE = 3, /* the file is not a compound file */
  TRELM_E_NOT_REGION_FILE = 4,   /* a compound file without the storage and streams of a region */
  TRELM_E_DAMAGED_FILE = 5,      /* the compound file's structure is damaged or cannot be read */
  TRELM_E_DAMAGED_STREAM = 6,    /* a stream of the region holds records that cannot be read */
  TRELM_E_OUT_OF_MEMORY = 7,
  TRELM_E_ENGINE = 8, /* the render engine could not be created or refused the file */
  TRELM_E_INVALID_UTF8 = 9,
  TRELM_E_NO_TEXT_BOX = 10,      /* no text box has that index or ID */
  TRELM_E_BAD_STRIDE = 11,       /* the stride is smaller than a row of the image */
  TRELM_E_BUFFER_TOO_SMALL = 12, /* the buffer is smaller than the rows the stride spans */
  TRELM_E_BUSY = 13,             /* called from a render engine callback of the same region */
  TRELM_E_FAILED = 14,           /* anything else the component refused */
  /* Not a result: makes every int a value of the type, so that a code from elsewhere may be
   * passed to trelm_strerror. */
  TRELM_RESULT_RANGE = 0x7FFFFFFF
} trelm_result;

/* The cause of `result` as a sentence ("not a compound file"); never NULL, also for values that
 * are no trelm_result. The string is static. */
TRELM_API const char* trelm_strerror(trelm_result result);

/* The details of the calling thread's last failed call: the sentence of trelm_strerror() or a
 * more precise one naming the stream, the offset or the argument. "" before any failure. Valid
 * until the thread's next call into the library. */
TRELM_API const char* trelm_last_error_message(void);

/* Frees a string the library handed out; NULL is allowed. */
TRELM_API void trelm_free(void* pointer);

typedef struct trelm_region trelm_region;

/* A rectangle in pixels; right and bottom are exclusive. */
typedef struct trelm_rect {
  int32_t left, top, right, bottom;
} trelm_rect;

/* A render engine of the host's own. The region draws nothing itself: text boxes, shapes, vector
 * lists and the effect layer are drawn by its engine, into the draw's working image: width x
 * height pixels of four uint16_t channels (blue, green, red, alpha), colour premultiplied, full
 * scale 0x7FFF, top row first, where width and height are those of `draw`.
 *
 * Every callback may be NULL (it then does nothing and succeeds). A callback returns 0 for
 * success; a nonzero result of set_region_file fails the open with TRELM_E_ENGINE, the results of
 * the others are ignored (the draw goes on). Strings are UTF-8 and valid during the call.
 *
 * Per text page: set_text_width, set_text_value3204, set_text_value3205, set_text_value3206,
 * set_text, render_text, end_text. Per draw: the elements in draw order, then
 * render_effect_layer once. The values are those of the region file's first paragraph of the
 * page (value3202 the size, value3203 the colour 0xAARRGGBB, value3204 the alignment, ...). */
typedef struct trelm_engine {
  void* context; /* handed to every callback */
  int (*set_region_file)(void* context, const char* path);
  int (*set_text_width)(void* context, int32_t width);
  int (*set_text_value3205)(void* context, int32_t value);
  int (*set_text_value3204)(void* context, int32_t value);
  int (*set_text_value3206)(void* context, int32_t value);
  int (*end_text)(void* context);
  int (*set_text)(void* context, const char* text, int32_t value3202, int32_t value3203);
  int (*render_text)(void* context, const trelm_rect* draw, const trelm_rect* box,
                     const trelm_rect* clip, uint16_t* pixels, size_t pixel_count);
  /* type: 2 rectangle, 3 rounded rectangle, 4 square, 5 rounded square, 6 oval, 7 circle,
   * 8 horizontal line, 9 vertical line. */
  int (*render_shape)(void* context, int32_t type, const trelm_rect* draw, const trelm_rect* rect,
                      const trelm_rect* clip, int32_t draw_id, uint16_t* pixels,
                      size_t pixel_count);
  int (*render_vector_list)(void* context, const trelm_rect* draw, const trelm_rect* rect,
                            const trelm_rect* clip, int32_t vector_id, int32_t draw_id,
                            uint16_t* pixels, size_t pixel_count);
  int (*render_effect_layer)(void* context, const trelm_rect* draw, uint16_t* pixels,
                             size_t pixel_count, const char* effect_path, int32_t mode);
  /* Called exactly once, when the library no longer needs the engine: at trelm_close(), or
   * before trelm_open_with_engine() returns a failure. */
  void (*release)(void* context);
} trelm_engine;

/* Opens the region file at `path`, drawn by the reference render engine. */
TRELM_API trelm_result trelm_open(const char* path, trelm_region** region);

/* Opens the region file at `path`, drawn by the host's `engine` (copied; its context is used
 * until its release callback). */
TRELM_API trelm_result trelm_open_with_engine(const char* path, const trelm_engine* engine,
                                              trelm_region** region);

/* Releases the region; NULL is allowed. */
TRELM_API void trelm_close(trelm_region* region);

/* The canvas size in pixels, as the file gives it. */
TRELM_API trelm_result trelm_get_size(trelm_region* region, int32_t* width, int32_t* height);

/* The number of text boxes; they are numbered from 0 in the order of the file. */
TRELM_API trelm_result trelm_text_count(trelm_region* region, size_t* count);

/* The ID of text box `index` (may be empty; IDs need not be unique). */
TRELM_API trelm_result trelm_text_id(trelm_region* region, size_t index, char** id);

/* The current text of text box `index` / of the first text box with the ID `id`. */
TRELM_API trelm_result trelm_get_text(trelm_region* region, size_t index, char** text);
TRELM_API trelm_result trelm_get_text_by_id(trelm_region* region, const char* id, char** text);

/* Replaces the text of text box `index` / of the first text box with the ID `id`; NULL text is
 * an empty one. An ID that no text box has gives TRELM_E_NO_TEXT_BOX and changes nothing. */
TRELM_API trelm_result trelm_set_text(trelm_region* region, size_t index, const char* text);
TRELM_API trelm_result trelm_set_text_by_id(trelm_region* region, const char* id, const char* text);

/* The fill grid: a light and dark checkerboard drawn behind the region, off at first. */
TRELM_API trelm_result trelm_set_fill_grid(trelm_region* region, int on);
TRELM_API trelm_result trelm_get_fill_grid(trelm_region* region, int* on);

typedef enum trelm_row_order {
  TRELM_ROWS_BOTTOM_UP = 0,     /* the bottom row first, as a bottom-up bitmap holds it */
  TRELM_ROWS_TOP_DOWN = 1,      /* the top row first */
  TRELM_ROWS_RANGE = 0x7FFFFFFF /* not an order: makes every int a value of the type */
} trelm_row_order;

/* Draws the region into `buffer`: height rows of width x 4 bytes BGRA, `stride` bytes from the
 * start of one row to the start of the next, in `order`. The bytes between rows are not written.
 * `buffer_size` must cover stride x (height - 1) + width x 4 bytes; a region without pixels
 * writes nothing. Nothing is written when the call fails. */
TRELM_API trelm_result trelm_draw(trelm_region* region, uint8_t* buffer, size_t buffer_size,
                                  size_t stride, trelm_row_order order);

#ifdef __cplusplus
}
#endif

#endif /* TRELM_TRELM_H */
