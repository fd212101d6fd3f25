// GL side of the camera: loads the projection, camera and overlay matrices
// of a view state into the GL context current on the calling thread.
//
// REQUIRES: called by the paint only, on the painting thread, with the
// widget's context current. View operations on other threads update the
// double mirrors (view_camera.h) and never touch GL.
#pragma once

#include "engine/view_state.h"

void camera_gl_viewport(const ViewSize& size);
// glFrustumf with bottom > top, so screen y runs downward.
void camera_gl_perspective(const stMapStatus_t& s, const ViewSize& size);
void camera_gl_view(const stMapStatus_t& s);
// Screen-pixel projections around the view centre (y down), each followed
// by an identity model-view.
void camera_gl_skybmp(const stMapStatus_t& s, const ViewSize& size);
void camera_gl_distance_text(const stMapStatus_t& s, const ViewSize& size);
