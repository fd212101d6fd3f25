/* A map widget host: starts the engine (which opens its own window on the
 * Wayland display of WAYLAND_DISPLAY, e.g. the one wm-compositor serves),
 * opens a position, changes the scale, follows the car and stops.
 *
 *   widget-host [LON LAT]     (degrees; default 116.39 39.91)
 */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <worldmap/worldmap.h>

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t settled_cond = PTHREAD_COND_INITIALIZER;
static int settled;

/* Event slot 11: the first paint after an open or a move (painting thread). */
static int on_settled(void* user, void* arg) {
  (void)user;
  (void)arg;
  pthread_mutex_lock(&lock);
  ++settled;
  pthread_cond_broadcast(&settled_cond);
  pthread_mutex_unlock(&lock);
  return 0;
}

/* Waits up to seconds for the next settled frame; 0 when one came. */
static int wait_settled(int seconds) {
  struct timespec end;
  clock_gettime(CLOCK_REALTIME, &end);
  end.tv_sec += seconds;
  pthread_mutex_lock(&lock);
  int seen = settled, r = 0;
  while (settled == seen && r == 0) r = pthread_cond_timedwait(&settled_cond, &lock, &end);
  pthread_mutex_unlock(&lock);
  return settled == seen ? -1 : 0;
}

int main(int argc, char** argv) {
  double lon = 116.39, lat = 39.91;
  if (argc == 3) {
    lon = atof(argv[1]);
    lat = atof(argv[2]);
  } else if (argc != 1) {
    fprintf(stderr, "usage: %s [LON LAT]\n", argv[0]);
    return 2;
  }
  if (wd_init(NULL) != 0) {
    fprintf(stderr, "%s: the engine did not start (is a Wayland display running?)\n", argv[0]);
    return 1;
  }
  wd_iap_session_open();

  NotifyParam_t events[WD_NOTIFY_SLOTS] = {{0}};
  events[WD_NOTIFY_SETTLED].func = on_settled;
  wd_mapwrapper_set_notify_function(WD_FRAME_PROVIDER_MAIN, events);

  /* Positions are in 1/2560 arc-second. */
  GeoLocation_t centre = {(int32_t)(lon * 3600 * 2560), (int32_t)(lat * 3600 * 2560)};
  double step = 4;
  NaviMapControl_AzimuthEnum north = NaviMapControl_AzimuthNorthUp;
  int status = 0;
  if (wd_mapwrapper_open_point_with_params(WD_FRAME_PROVIDER_MAIN, &centre, &step, &north, NULL, NULL) != 0) {
    fprintf(stderr, "%s: %.5f %.5f is not a position on the Earth\n", argv[0], lon, lat);
    status = 1;
  } else {
    printf("opened %.5f %.5f at scale step 4: %s\n", lon, lat, wait_settled(20) ? "no frame" : "drawn");
    wd_mapwrapper_scale_change(WD_FRAME_PROVIDER_MAIN, 2.5);
    double now = 0;
    wd_mapwrapper_get_double_scale(WD_FRAME_PROVIDER_MAIN, &now);
    printf("scale step now %.2f\n", now);
    /* The view now follows the car's position from the positioning service. */
    wd_mapwrapper_follow_car(WD_FRAME_PROVIDER_MAIN);
    printf("following the car\n");
  }
  wd_iap_session_close();
  wd_uninit();
  return status;
}
