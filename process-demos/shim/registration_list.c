/* SPDX-License-Identifier: BSD-2-Clause */
#include "shim/registration_list.h"

#include <limits.h>

/* The item at item, up to the next comma or the end; its value, or 0 when
 * it is not an ordinal. */
static long item_value(const char *item, size_t *length) {
  long value = 0;
  size_t at = 0;
  int well_formed = 1;
  for (; item[at] != '\0' && item[at] != ','; ++at) {
    if (item[at] < '0' || item[at] > '9') {
      well_formed = 0;
    } else if (well_formed) {
      value = value * 10 + (item[at] - '0');
      if (value > INT_MAX) well_formed = 0;
    }
  }
  *length = at;
  return well_formed && at > 0 ? value : 0;
}

const char *registration_list_bad_item(const char *list, size_t *length) {
  if (*list == '\0') return NULL;
  for (const char *item = list;; ++item) {
    if (item_value(item, length) == 0) return item;
    item += *length;
    if (*item == '\0') return NULL;
  }
}

int registration_list_names(const char *list, long ordinal) {
  if (*list == '\0') return 0;
  for (const char *item = list;; ++item) {
    size_t length;
    if (item_value(item, &length) == ordinal) return 1;
    item += length;
    if (*item == '\0') return 0;
  }
}
