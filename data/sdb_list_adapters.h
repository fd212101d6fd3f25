// Growable-array adapters through which the map database fills a caller's
// std::vector: one instantiation of each callback per element type, placed
// in an SdbList_t by sdb_list_over().
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "platform/sdb/sdb_types.h"

// The cast in these adapters is unchecked: container must point to a std::vector of exactly this
// T, so the callbacks of one SdbList_t must share one element type.
template <typename T>
int32_t vector_get_count(void* container) {
  return (int32_t) static_cast<std::vector<T>*>(container)->size();
}

template <typename T>
int32_t vector_get_item_size(void* container) {
  (void)container;
  return (int32_t)sizeof(T);
}

template <typename T>
int32_t vector_get_at(void* container, int32_t index, void* out) {
  auto* v = static_cast<std::vector<T>*>(container);
  // With three elements, indexes 0 to 2 pass, while 3 and -1 return -1 and leave out unwritten.
  // The element is copied out, so later growth of the vector cannot invalidate what the caller
  // holds.
  if (index < 0 || (size_t)index >= v->size() || !out) return -1;
  *static_cast<T*>(out) = (*v)[(size_t)index];
  return 0;
}

template <typename T>
int32_t vector_put_at(void* container, int32_t index, const void* in) {
  auto* v = static_cast<std::vector<T>*>(container);
  // Overwrites an existing element only; an index equal to the size fails here, where
  // vector_insert_at would append.
  if (index < 0 || (size_t)index >= v->size() || !in) return -1;
  (*v)[(size_t)index] = *static_cast<const T*>(in);
  return 0;
}

template <typename T>
int32_t vector_insert_at(void* container, int32_t index, const void* in) {
  auto* v = static_cast<std::vector<T>*>(container);
  // The bound is > and not >=, because an index equal to the size is a valid place to insert: with
  // three elements, index 3 appends and 4 fails.
  if (index < 0 || (size_t)index > v->size() || !in) return -1;
  v->insert(v->begin() + index, *static_cast<const T*>(in));
  return 0;
}

template <typename T>
int32_t vector_push_back(void* container, const void* in) {
  if (!in) return -1;
  static_cast<std::vector<T>*>(container)->push_back(*static_cast<const T*>(in));
  return 0;
}

template <typename T>
int32_t vector_remove_at(void* container, int32_t index, void* out) {
  auto* v = static_cast<std::vector<T>*>(container);
  if (index < 0 || (size_t)index >= v->size()) return -1;
  // The copy must come before the erase, which moves the later elements down over this place. A
  // null out is allowed and just discards the element.
  if (out) *static_cast<T*>(out) = (*v)[(size_t)index];
  v->erase(v->begin() + index);
  return 0;
}

template <typename T>
int32_t vector_clear(void* container) {
  static_cast<std::vector<T>*>(container)->clear();
  return 0;
}

// An SdbList_t over a vector, with the eight adapters in their word order.
template <typename T>
SdbList_t sdb_list_over(std::vector<T>* v) {
  // The list borrows the vector and keeps a raw pointer to it, so the vector must outlive every
  // use of the list. Elements are added to the vector itself, and the caller reads the results
  // there.
  SdbList_t l;
  l.container = v;
  l.get_count = &vector_get_count<T>;
  l.get_at = &vector_get_at<T>;
  l.put_at = &vector_put_at<T>;
  l.insert_at = &vector_insert_at<T>;
  l.push_back = &vector_push_back<T>;
  l.remove_at = &vector_remove_at<T>;
  l.get_item_size = &vector_get_item_size<T>;
  l.clear = &vector_clear<T>;
  return l;
}

// The instances the engine exports (defined in sdb_list_adapters.cpp).
#define WM_SDB_LIST_EXTERN(T)                                          \
  extern template int32_t vector_get_count<T>(void*);                  \
  extern template int32_t vector_get_item_size<T>(void*);              \
  extern template int32_t vector_get_at<T>(void*, int32_t, void*);     \
  extern template int32_t vector_put_at<T>(void*, int32_t, const void*); \
  extern template int32_t vector_insert_at<T>(void*, int32_t, const void*); \
  extern template int32_t vector_push_back<T>(void*, const void*);     \
  extern template int32_t vector_remove_at<T>(void*, int32_t, void*);  \
  extern template int32_t vector_clear<T>(void*);                      \
  extern template SdbList_t sdb_list_over<T>(std::vector<T>*);
// These declarations stop including files from instantiating the adapters themselves. A type added
// here needs its matching line in the .cpp file, or its uses may fail to link.
WM_SDB_LIST_EXTERN(SdbMeshId_t)
WM_SDB_LIST_EXTERN(SdbPoiMeshId_t)
WM_SDB_LIST_EXTERN(SdbMeshBlkId_t)
WM_SDB_LIST_EXTERN(SdbChangingPileSpl_t)
WM_SDB_LIST_EXTERN(GeoLocation_t)
