/* SPDX-License-Identifier: BSD-2-Clause */
/* The list of exit-handler registrations to fail, as the shim and
 * `process-demos fail` both read it: ordinals from 1, comma-separated, each
 * at most INT_MAX; an empty list names none. */
#ifndef REGISTRATION_LIST_H
#define REGISTRATION_LIST_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The first malformed item of list (an empty one, a non-digit, 0, or a
 * number past INT_MAX), with its length in *length, or NULL when every item
 * is well formed. */
const char *registration_list_bad_item(const char *list, size_t *length);

/* Whether a well-formed list names ordinal. */
int registration_list_names(const char *list, long ordinal);

#ifdef __cplusplus
}
#endif

#endif
