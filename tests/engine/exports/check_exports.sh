#!/usr/bin/env bash
# check_exports.sh LIB CC INCLUDE_DIR: the dynamic symbols of LIB are the
# host's interface. Every C function and variable declared in the public
# headers (INCLUDE_DIR/worldmap/*.h) is exported, every exported C name is
# declared there, and no internal C++ name is exported.
set -euo pipefail
lib=$1 cc=$2 inc=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

# Exported names: C symbols as they are, C++ ones demangled.
nm -D --defined-only "$lib" | awk '{ print $3 }' | grep -v '^_Z' | sort -u >"$work/exported_c"
nm -DC --defined-only "$lib" | awk '{ $1 = ""; $2 = ""; sub(/^  /, ""); print }' >"$work/exported_all"

# Declared names: every C function prototype of the public headers (the
# compiler's own list of them), and their extern variables.
: >"$work/all.c"
for h in "$inc"/worldmap/*.h; do
  n=$(basename "$h" .h)
  grep -q '^// C++ only' "$h" && continue
  echo "#include <worldmap/$n.h>" >>"$work/all.c"
done
"$cc" -I"$inc" -fsyntax-only -aux-info "$work/aux" "$work/all.c"
grep -F "$inc/worldmap/" "$work/aux" | sed -E 's/^.*\*\/ *//; s/\(.*//; s/.*[ *]([A-Za-z_][A-Za-z0-9_]*) *$/\1/' >"$work/declared"
grep -hoE '^(WM_EXPORT )?extern [^;(]*' "$inc"/worldmap/*.h | grep -v 'extern "C"' |
  sed -E 's/\[.*//; s/.*[ *]([A-Za-z_][A-Za-z0-9_]*) *$/\1/' >>"$work/declared"
sort -u -o "$work/declared" "$work/declared"

if missing=$(comm -23 "$work/declared" "$work/exported_c") && [ -n "$missing" ]; then
  echo "declared in a public header but not exported:"; echo "$missing"; status=1
fi
# The C++ groups (the canvases, the host render surface, the thick lines and
# the path transformer) have no public header yet; their C-linkage entry
# points are listed here.
cxx_groups='^(wd_attach_hmi_render_surface|wd_release_hmi_render_surface|wd_hmi_render_surface_draw_icon)$'
# (AddressSanitizer adds an __odr_asan.<name> indicator beside each exported
# global.)
if extra=$(comm -13 "$work/declared" "$work/exported_c" | grep -vE '^(_init|_fini|_edata|_end|__bss_start)$' |
           grep -vE '^__odr_asan[.]' |
           grep -vE "$cxx_groups") &&
   [ -n "$extra" ]; then
  echo "exported but declared in no public header:"; echo "$extra"; status=1
fi

# The widget functions with C++ signatures are declared in worldmap.h.
for f in $(grep -oE '^WM_EXPORT int (wd_[a-z_]+)\(' "$inc/worldmap/worldmap.h" | sed -E 's/.* (wd_[a-z_]+)\(/\1/'); do
  grep -q "^$f(" "$work/exported_all" || { echo "missing C++ widget export: $f"; status=1; }
done

# Functions the library exports for hosts beyond the public headers, by
# their full signatures, and the 40 list adapters (eight for each of the
# five element types).
while IFS= read -r want; do
  [ -n "$want" ] || continue
  grep -qxF "$want" "$work/exported_all" || { echo "missing export: $want"; status=1; }
done <<'NAMES'
egl_proc
_g2u(char*, unsigned int, char*, unsigned int)
_u2g(char*, int, char*, int)
wd_gldraw_texture_resource_uninit()
wd_bind_test_alpha()
wd_gldraw_test_alpha(glDrawParam_t*)
wd_gldraw_user_eeye(glDrawParam_t*)
UserSettingEEyeFilter(tagEEye_t const*, void*)
wd_frustum_to_ortho(glDrawParam_t*, glm::vec<2, double, (glm::qualifier)0>*)
_calc_tile_center(glm::vec<2, double, (glm::qualifier)0> const*, double)
wd_gldraw_sky_bmp(glDrawParam_t*, glm::vec<3, double, (glm::qualifier)0>, double)
MapUtils::isScaling(double) const
MapUtils::isScaleHigher(int, float) const
MapUtils::pixelXYToTileXY(int, int, int&, int&) const
MapUtils::tileXYToPixelXY(int, int, int&, int&) const
tevraWrapper::_draw_3dbuilding(tevraWrapper::Frame&)
tevraWrapper::_draw_bg_text(bool)
tevraWrapper::_draw_roadname(bool)
tevraWrapper::_pre_request_db_when_scaling(stMapStatus_t const&)
VASEr::backend::vah_draw(VASEr::VASErin::vertex_array_holder const&)
VASEr::backend::vah_storate_triangles(VASEr::VASErin::vertex_array_holder const&, std::vector<VASEr::polyline_record, std::allocator<VASEr::polyline_record> >*)
VASEr::VASErin::RGBtoHSV(float, float, float, float&, float&, float&)
VASEr::VASErin::curve4_div(double, double, double, double, double, double, double, double, double, double, double, void (*)(void*, double, double), void*)
NAMES
adapters=$(grep -cE '^int vector_(get_count|get_item_size|get_at|put_at|insert_at|push_back|remove_at|clear)<(SdbMeshId_t|SdbPoiMeshId_t|SdbMeshBlkId_t|SdbChangingPileSpl_t|GeoLocation_t)>\(' "$work/exported_all" || true)
if [ "$adapters" -ne 40 ]; then
  echo "list adapters exported: $adapters of 40"; status=1
fi
# Those names may carry engine classes and standard types; every other name
# of that kind stays inside.
named='^(MapUtils::(isScaling|isScaleHigher|pixelXYToTileXY|tileXYToPixelXY)\(|tevraWrapper::(_draw_3dbuilding|_draw_bg_text|_draw_roadname|_pre_request_db_when_scaling)\(|VASEr::backend::vah_storate_triangles\(|int vector_[a-z_]+<[A-Za-z_]+>\(|(wd_frustum_to_ortho|_calc_tile_center|wd_gldraw_sky_bmp)\()'
grep -vE "$named" "$work/exported_all" >"$work/exported_rest" || true

if grep -E 'CDataCacheProvider|CDataProvider|CMapIter|CDBIter|CPoiIter|tevraWrapper|WdTimeLine|MapUtils|CacheCharge|std::|__gnu_cxx' "$work/exported_rest"; then
  echo "internal names exported (above)"
  status=1
fi
# Every exported C++ name belongs to a class a host drives; a new exported
# class adds its prefix here.
if grep -E '::' "$work/exported_rest" | grep -vE '^(void )?(world_map::(wd_render_context|wd_pgl_surface|wd_trans_single_path)|world_map::wd_pgl_(un)?init\(|world_map::wd_get_angle\(|world_map::wd_get_render_context_instance\(|VASEr::|wdSinglePathTran)'; then
  echo "unexpected C++ exports (above)"
  status=1
fi
exit $status
