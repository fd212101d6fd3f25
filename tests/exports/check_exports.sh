#!/usr/bin/env bash
# check_exports.sh LIB: the dynamic symbols of LIB hold the host's C
# interface and none of the engine's internal C++ names.
set -euo pipefail
lib=$1
syms=$(nm -DC --defined-only "$lib" | awk '{ $1 = ""; $2 = ""; sub(/^  /, ""); print }')
status=0
for want in wd_init wd_uninit wd_start wd_stop wd_opengl_init wd_set_pelto_path \
            wd_mapwrapper_dopaint wd_mapwrapper_widget_set_geometry \
            pglInit pglCreateCtx pglDrawArrays Raster_drawLinesToRGB565 Raster_drawTrianglesToARGB8888 \
            RasterTable PixelTable PixelParam _pixelFormats g_scaletable \
            LnkMap_SetMode LnkTermMap_PutResult LnkSvcMap_PutWork gpc_polygon_to_tristrip \
            wd_attach_hmi_render_surface wd_release_hmi_render_surface wd_hmi_render_surface_draw_icon; do
  if ! grep -qx "$want" <<<"$syms"; then
    echo "missing export: $want"
    status=1
  fi
done
if grep -E 'CDataCacheProvider|CDataProvider|CMapIter|CDBIter|CPoiIter|tevraWrapper|WdTimeLine|MapUtils|CacheCharge|std::|__gnu_cxx' <<<"$syms"; then
  echo "internal names exported (above)"
  status=1
fi
# Every exported C++ name belongs to a class a host drives; a new exported
# class adds its prefix here.
if grep -E '::' <<<"$syms" | grep -vE '^(void )?(world_map::(wd_render_context|wd_pgl_surface|wd_trans_single_path)|world_map::wd_pgl_(un)?init\(|world_map::wd_get_angle\(|world_map::wd_get_render_context_instance\(|VASEr::|wdSinglePathTran)'; then
  echo "unexpected C++ exports (above)"
  status=1
fi
exit $status
