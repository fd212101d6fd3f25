// The GLU tessellator as a benchmark peer of the polygon clipper's
// triangulation: odd winding, one contour per polygon, output vertices
// counted (and kept as x, y floats when asked).
#pragma once

#include <GL/glu.h>

#include <cstddef>
#include <vector>

class GluTessPeer {
 public:
  explicit GluTessPeer(bool keep_vertices) : keep_(keep_vertices) {
    tess_ = gluNewTess();
    gluTessProperty(tess_, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_ODD);
    gluTessNormal(tess_, 0, 0, 1);
    gluTessCallback(tess_, GLU_TESS_BEGIN_DATA, reinterpret_cast<_GLUfuncptr>(begin));
    gluTessCallback(tess_, GLU_TESS_END_DATA, reinterpret_cast<_GLUfuncptr>(end));
    gluTessCallback(tess_, GLU_TESS_VERTEX_DATA, reinterpret_cast<_GLUfuncptr>(vertex));
    gluTessCallback(tess_, GLU_TESS_COMBINE_DATA, reinterpret_cast<_GLUfuncptr>(combine));
  }
  ~GluTessPeer() {
    free_combined();
    gluDeleteTess(tess_);
  }
  GluTessPeer(const GluTessPeer&) = delete;
  GluTessPeer& operator=(const GluTessPeer&) = delete;

  // Tessellates one contour of x, y, 0 triples (GLU reads them in place).
  void tessellate(std::vector<double>& xyz) {
    xy_.clear();
    gluTessBeginPolygon(tess_, this);
    gluTessBeginContour(tess_);
    for (size_t k = 0; k + 2 < xyz.size(); k += 3) gluTessVertex(tess_, &xyz[k], &xyz[k]);
    gluTessEndContour(tess_);
    gluTessEndPolygon(tess_);
    free_combined();
  }

  size_t vertices() const { return verts_; }            // all calls so far
  const std::vector<float>& last_xy() const { return xy_; }  // kept vertices

 private:
  static void begin(GLenum, void*) {}
  static void end(void*) {}
  static void vertex(void* v, void* user) {
    auto* self = static_cast<GluTessPeer*>(user);
    ++self->verts_;
    if (self->keep_) {
      const double* d = static_cast<const double*>(v);
      self->xy_.push_back(static_cast<float>(d[0]));
      self->xy_.push_back(static_cast<float>(d[1]));
    }
  }
  static void combine(GLdouble c[3], void*[4], GLfloat[4], void** out, void* user) {
    auto* self = static_cast<GluTessPeer*>(user);
    double* d = new double[3]{c[0], c[1], c[2]};
    self->extra_.push_back(d);
    *out = d;
  }
  void free_combined() {
    for (double* d : extra_) delete[] d;
    extra_.clear();
  }

  GLUtesselator* tess_;
  bool keep_;
  size_t verts_ = 0;
  std::vector<float> xy_;
  std::vector<double*> extra_;
};
