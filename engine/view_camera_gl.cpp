// GL side of the camera (painting thread only).
#include "engine/view_camera_gl.h"

#include <GLES/gl.h>

#include "engine/view_camera.h"

void camera_gl_viewport(const ViewSize& size) {
  glViewport(0, 0, static_cast<GLsizei>(size.width), static_cast<GLsizei>(size.height));
}

void camera_gl_perspective(const stMapStatus_t& s, const ViewSize& size) {
  CameraFrustum f;
  // Taking the sides and near plane from the function that also feeds camera_config_perspective
  // keeps the drawn map in step with the double mirror used for screen-to-ground conversions.
  camera_frustum(s, size, &f);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glFrustumf(static_cast<GLfloat>(f.left), static_cast<GLfloat>(f.right), static_cast<GLfloat>(f.bottom),
             static_cast<GLfloat>(f.top), static_cast<GLfloat>(f.near_plane), kCameraFar);
}

void camera_gl_view(const stMapStatus_t& s) {
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // GL post-multiplies, so a map point is turned by -angle_z first, then tilted, then moved 700
  // back; camera_config_view must keep the same order.
  glTranslatef(0, 0, -static_cast<GLfloat>(kCameraEyeDistance));
  glRotatef(s.tilt, 1, 0, 0);
  glRotatef(-s.angle_z, 0, 0, 1);
}

void camera_gl_skybmp(const stMapStatus_t& s, const ViewSize& size) {
  double oy = size.half_height + s.origin_offset_y;
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // Only the vertical offset counts here: x = 0 stays mid-viewport whatever origin_offset_x is.
  glOrthof(static_cast<GLfloat>(-size.width / 2), static_cast<GLfloat>(size.width / 2),
           static_cast<GLfloat>(size.height - oy), static_cast<GLfloat>(-oy), -1000, 1000);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

void camera_gl_distance_text(const stMapStatus_t& s, const ViewSize& size) {
  double ox = size.half_width + s.origin_offset_x;
  double oy = size.half_height + s.origin_offset_y;
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // With width 800, half_width 400 and origin_offset_x 100, x runs from -500 to 300, putting x = 0
  // at column 500.
  glOrthof(static_cast<GLfloat>(-ox), static_cast<GLfloat>(size.width - ox),
           static_cast<GLfloat>(size.height - oy), static_cast<GLfloat>(-oy), -1000, 1000);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}
