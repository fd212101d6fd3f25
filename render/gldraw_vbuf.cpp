// Vertex data of the map layers' batches: buffer objects per GL context, or
// client arrays.
#include "render/gldraw_vbuf.h"

#include <EGL/egl.h>
#include <GLES/gl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <unordered_map>

#include "data/cmap_iter.h"
#include "render/gldraw_test_control.h"

namespace wd_vbuf {
namespace {

// Frames a buffer may stay unused before it is deleted.
enum { kKeepFrames = 8 };

int g_forced = -1;  // set_path; render thread (or set while no paint runs)

Path env_path() {
  static const Path p = [] {
    const char* e = getenv("WM_GLDRAW_PATH");
    if (e && strcmp(e, "records") == 0) return kRecords;
    if (e && strcmp(e, "client") == 0) return kBatchedClient;
    return kBatched;
  }();
  return p;
}

struct Buffer {
  GLuint name;
  uint64_t last_frame;
};

struct Context {
  bool probed = false;
  bool has_vbo = false;  // GLES 1.1 and later
  uint64_t frame = 0;
  std::unordered_map<uint64_t, Buffer> buffers;  // by batch serial
};

// The render thread's view of the contexts it has drawn in.
std::unordered_map<void*, Context>& contexts() {
  static std::unordered_map<void*, Context>* m = new std::unordered_map<void*, Context>();
  return *m;
}

Stats g_stats = {0, 0, 0, 0};

Context& current() {
  Context& c = contexts()[reinterpret_cast<void*>(eglGetCurrentContext())];
  if (!c.probed) {
    c.probed = true;
    // "OpenGL ES-CM 1.0" (or ES-CL) has no buffer objects; 1.1 has them.
    const char* v = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    int major = 0, minor = 0;
    char profile[3] = {0, 0, 0};
    c.has_vbo = v && sscanf(v, "OpenGL ES-%2c %d.%d", profile, &major, &minor) == 3 && (major > 1 || minor >= 1);
  }
  return c;
}

}  // namespace

void set_path(int p) { g_forced = p < kRecords || p > kBatched ? -1 : p; }

Path path() { return g_forced >= 0 ? static_cast<Path>(g_forced) : env_path(); }

void bind(const wdBlockBatches* set) {
  Context& c = current();
  if (path() != kBatched || !c.has_vbo) {
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glVertexPointer(2, GL_FLOAT, 0, set->verts);
    return;
  }
  auto it = c.buffers.find(set->serial);
  if (it == c.buffers.end()) {
    GLuint name = 0;
    glGenBuffers(1, &name);
    glBindBuffer(GL_ARRAY_BUFFER, name);
    const GLsizeiptr bytes = (GLsizeiptr)set->vert_count * 2 * (GLsizeiptr)sizeof(float);
    glBufferData(GL_ARRAY_BUFFER, bytes, set->verts, GL_STATIC_DRAW);
    if (glGetError() != GL_NO_ERROR) {
      // Out of buffer memory: this set draws from its client array.
      glBindBuffer(GL_ARRAY_BUFFER, 0);
      glDeleteBuffers(1, &name);
      glVertexPointer(2, GL_FLOAT, 0, set->verts);
      return;
    }
    ++g_stats.uploads;
    g_stats.upload_bytes += (uint64_t)bytes;
    it = c.buffers.emplace(set->serial, Buffer{name, c.frame}).first;
  } else {
    glBindBuffer(GL_ARRAY_BUFFER, it->second.name);
  }
  it->second.last_frame = c.frame;
  glVertexPointer(2, GL_FLOAT, 0, nullptr);
}

void unbind() {
  if (path() == kBatched) glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void frame_tick() {
  Context& c = current();
  ++c.frame;
  for (auto it = c.buffers.begin(); it != c.buffers.end();) {
    if (c.frame - it->second.last_frame > kKeepFrames) {
      glDeleteBuffers(1, &it->second.name);
      ++g_stats.deletes;
      it = c.buffers.erase(it);
    } else {
      ++it;
    }
  }
}

void reset_context(bool drop) {
  void* key = reinterpret_cast<void*>(eglGetCurrentContext());
  auto it = contexts().find(key);
  if (it == contexts().end()) return;
  if (drop) {
    for (auto& kv : it->second.buffers) {
      glDeleteBuffers(1, &kv.second.name);
      ++g_stats.deletes;
    }
  }
  contexts().erase(it);
}

Stats stats() {
  Stats s = g_stats;
  auto it = contexts().find(reinterpret_cast<void*>(eglGetCurrentContext()));
  s.live = it == contexts().end() ? 0 : (uint32_t)it->second.buffers.size();
  return s;
}

}  // namespace wd_vbuf
