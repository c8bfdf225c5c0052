/*
 * Auxilo: the helper library (libAuxilo.so) of the program and the plug-ins.
 * Plain C; texts are 8-bit, NUL-terminated. Every function may be called
 * from any thread.
 */
#ifndef KORVEL_AUXILO_H
#define KORVEL_AUXILO_H

#include <stdint.h>

#ifdef __cplusplus
#define AUXILO_API extern "C" __attribute__((visibility("default")))
#define AUXILO_NOEXCEPT noexcept
#else
#define AUXILO_API __attribute__((visibility("default")))
#define AUXILO_NOEXCEPT
#endif

/* size > 0: a new zero-filled, page-granular read-write block of `size`
 * bytes, holding the first bytes of `p` (as many as both blocks hold); `p` is
 * released, also when the new block could not be made. size <= 0: `p` is
 * released and the answer is nil. A `p` that this function did not make is
 * refused: the answer is nil and nothing changes. */
AUXILO_API void *VirtualReAlloc(void *p, int32_t size) AUXILO_NOEXCEPT;

/* The user's private temporary folder (made with mode 0700, owned by the
 * user), with a trailing '/', into `buf` of `len` bytes; answers its length.
 * len below 2 or no buffer: answers 0 and writes nothing. When the folder
 * cannot be made or safely used, or its name does not fit: answers 0 with
 * the empty text. */
AUXILO_API int32_t GetTempDirectory(char *buf, int32_t len) AUXILO_NOEXCEPT;

/* Copies `src` into `dst` up to the first byte equal to the low byte of
 * `delim` (or the end), zero-terminated; answers the position just past that
 * delimiter in `src`, nil when the end was reached without one. */
AUXILO_API const char *StrGetTok(const char *src, char *dst, int32_t delim) AUXILO_NOEXCEPT;

/* Removes tabs, line feeds, carriage returns and blanks from both ends of
 * `s` in place; answers `s` (nil for nil). */
AUXILO_API char *StrTrim(char *s) AUXILO_NOEXCEPT;

/* Writes the `len` bytes of `src` as upper-case hexadecimal pairs and a zero
 * into `dst` (room for 2 * len + 1 bytes); answers 2 * len. A count of 0 or
 * below writes only the zero. */
AUXILO_API int32_t DecToHexBuff(const void *src, char *dst, int32_t len) AUXILO_NOEXCEPT;

/* The level of the operating system: 3 here, since this platform reports
 * keyboard and mouse input outside the program's focus. */
AUXILO_API int32_t GetOSLevel(void) AUXILO_NOEXCEPT;

#endif /* KORVEL_AUXILO_H */
