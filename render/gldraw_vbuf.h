// How the map layers feed GL: record by record from client arrays (the
// first way, kept as a switch until the batched way is proven to give the
// same frames everywhere), or batched, with the blocks' vertex data in
// buffer objects where the context has them (GLES 1.1) and in client
// arrays where it does not (GLES 1.0).
//
// Buffer objects are kept per GL context (the minor widget paints in the
// host's context), keyed by the batch set's serial, uploaded on first use
// and deleted once unused for a few frames. Render thread only, with the
// context current.
#pragma once

#include <stdint.h>

struct wdBlockBatches;

namespace wd_vbuf {

enum Path {
  kRecords = 0,      // one draw per primitive, from client arrays
  kBatchedClient = 1,  // batched runs from client arrays
  kBatched = 2,      // batched runs from buffer objects where the context has them
};

// The path of the map layers: the test-control choice, else the
// environment variable WM_GLDRAW_PATH ("records", "client", "batched"),
// else batched.
Path path();
inline bool batched() { return path() != kRecords; }

// Points the vertex array at a batch set's vertices: binds its buffer
// (uploading it the first time) or sets the client pointer. Draws then
// address the set's vertices by index.
void bind(const wdBlockBatches* set);
// Unbinds the array buffer (the other layers draw from client arrays).
void unbind();
// Once per frame (the background pass): deletes the current context's
// buffers that no frame has used for a while.
void frame_tick();
// A context set up again: forget its buffers (they are the old context's);
// drop: delete them first (the context is still current and alive).
void reset_context(bool drop);

// Counters for the tests and benchmarks.
struct Stats {
  uint64_t uploads;       // buffers created
  uint64_t upload_bytes;
  uint64_t deletes;
  uint32_t live;          // buffers of the current context
};
Stats stats();

}  // namespace wd_vbuf
