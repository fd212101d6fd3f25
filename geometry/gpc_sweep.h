// The scanbeam sweep of the polygon clipper, as a template over its output
// (strips, gpc_strip.cpp; contours, gpc_contour.cpp).
//
// Out provides:
//   void start_boundary();   before the edges of each scanbeam bottom
//   void boundary(int vclass, Edge* edge, float yb);
//   void crossing(int vclass, Edge* e0, Edge* e1, float ix, float iy);
// and sets the edges' outp[kAbove] as it goes. The sweep keeps the active
// edge table, the bundles and the parities.
//
// At each scanbeam bottom yb: the bounds of the local minimum at yb join the
// active edge table; coincident edges (equal x and slope, not ending at yb)
// are bundled, the last one of a run being the bundle head that carries the
// run's presence per polygon; each bundle is classified from the parities
// left of it, its presence above and below, and the horizontal-edge states;
// edges ending at yb leave. The beam's top yt is the next local minimum or
// the lowest top of an active edge, whichever comes first, so every vertex
// y bounds a beam without the vertices being sorted. Inside the beam the
// crossings are taken in ascending y, each swapping its two bundles. At the
// beam's top each edge that ends there hands its output and bundle state to
// its successor along the bound.
//
// The sweep is instantiated per operation, so the quadrant tests compile to
// plain bit operations.
#pragma once

#include <math.h>

#include "geometry/gpc_impl.h"

namespace gpc_impl {

// Horizontal-edge state from the current state and (exists - 1) x 2 + parity.
constexpr int next_h_state[3][6] = {
    // above       below       cross
    // L     R     L     R     L     R
    {kBottomH, kTopH, kTopH, kBottomH, kNoH, kNoH},  // no horizontal
    {kNoH, kNoH, kNoH, kNoH, kTopH, kTopH},          // bottom horizontal
    {kNoH, kNoH, kNoH, kNoH, kBottomH, kBottomH},    // top horizontal
};

// The operation's inside test on the clip and subject states.
inline int inside(gpc_clip_op op, int c, int s) {
  switch (op) {
    case GPC_XOR:
      return c ^ s;
    case GPC_UNION:
      return c || s;
    default:  // difference (clip parity inverted) and intersection
      return c && s;
  }
}

// Inserts edge into the active edge table at or after *aet's position, by
// bottom x and then slope; prev is the edge before *aet.
inline Edge** add_edge_to_aet(Edge** aet, Edge* edge, Edge* prev) {
  while (*aet != nullptr &&
         !(edge->xb < (*aet)->xb ||
           (edge->xb == (*aet)->xb && edge->dx < (*aet)->dx))) {
    prev = *aet;
    aet = &(*aet)->next;
  }
  edge->prev = prev;
  edge->next = *aet;
  if (*aet != nullptr) (*aet)->prev = edge;
  *aet = edge;
  return aet;
}

inline bool eq(float a, float b) {
  return fabsf(a - b) <= 2.220446049250313e-16;
}

// True when bundle b follows bundle a in the active edge table (only b's
// tails lie between a and b).
inline bool adjacent(const Edge* a, const Edge* b) {
  const Edge* e = a->next;
  while (e != nullptr && e != b && e->bstate[kAbove] == kBundleTail) e = e->next;
  return e == b;
}

// Takes the edges ending at yb out of the active edge table and gives the
// others their x at the beam's top yt; those with something above yb go
// into the sorted edge table in table order, which finds the beam's
// crossings (all in one pass over the table).
inline void build_intersection_table(Edge** aet, IntersectionTable& itab,
                                     float yb, float yt, float dy,
                                     bool has_top) {
  if (has_top) itab.reset_it();
  Edge* next_edge;
  for (Edge* edge = *aet; edge != nullptr; edge = next_edge) {
    next_edge = edge->next;
    if (edge->top.y == yb) {
      Edge* prev_edge = edge->prev;
      if (prev_edge != nullptr) {
        prev_edge->next = next_edge;
      } else {
        *aet = next_edge;
      }
      if (next_edge != nullptr) next_edge->prev = prev_edge;
      // A leaving bundle head hands its output to the tail before it.
      if (edge->bstate[kBelow] == kBundleHead && prev_edge != nullptr &&
          prev_edge->bstate[kBelow] == kBundleTail) {
        prev_edge->outp[kBelow] = edge->outp[kBelow];
        prev_edge->bstate[kBelow] = kUnbundled;
        if (prev_edge->prev != nullptr &&
            prev_edge->prev->bstate[kBelow] == kBundleTail) {
          prev_edge->bstate[kBelow] = kBundleHead;
        }
      }
      continue;
    }
    if (edge->top.y == yt) {
      edge->xt = edge->top.x;
    } else {
      edge->xt = edge->bot.x + edge->dx * (yt - edge->bot.y);
    }
    if (edge->bstate[kAbove] == kBundleHead || edge->bundle[kAbove][kClip] ||
        edge->bundle[kAbove][kSubj]) {
      itab.add_st_edge(edge, dy);
    }
  }
}

template <class Out, gpc_clip_op op>
void sweep_op(Tables& t, Out& out) {
  IntersectionTable itab;
  Edge* aet = nullptr;
  int parity[2] = {kLeft, kLeft};
  if (op == GPC_DIFF) parity[kClip] = kRight;  // inverts the clip polygon
  const bool diff_or_int = op == GPC_DIFF || op == GPC_INT;
  LmtNode* local_min = t.lmt;
  float yb = t.sbt[0];
  for (;;) {
    // --- Scanbeam boundary ---
    if (local_min != nullptr && local_min->y == yb) {
      // The bounds ascend, so each goes in after the one before.
      Edge** at = &aet;
      Edge* prev = nullptr;
      for (Edge* edge = local_min->first_bound; edge != nullptr;
           edge = edge->next_bound) {
        at = add_edge_to_aet(at, edge, prev);
        prev = edge->prev;
      }
      local_min = local_min->next;
    }

    // The scanbeam's top: the next local minimum or the lowest top of an
    // active edge, whichever comes first.
    bool has_top = local_min != nullptr;
    float yt = has_top ? local_min->y : 0;

    // Bundles above the boundary.
    Edge* e0 = aet;
    for (Edge* next_edge = aet; next_edge != nullptr;
         next_edge = next_edge->next) {
      const int ty = next_edge->type;
      const int goes_up = next_edge->top.y != yb;
      next_edge->bundle[kAbove][ty] = goes_up;
      next_edge->bundle[kAbove][!ty] = 0;
      next_edge->bstate[kAbove] = kUnbundled;
      if (goes_up && (!has_top || next_edge->top.y < yt)) {
        yt = next_edge->top.y;
        has_top = true;
      }
      if (goes_up && next_edge != aet) {
        if (eq(e0->xb, next_edge->xb) && eq(e0->dx, next_edge->dx) &&
            e0->top.y != yb) {
          next_edge->bundle[kAbove][ty] ^= e0->bundle[kAbove][ty];
          next_edge->bundle[kAbove][!ty] = e0->bundle[kAbove][!ty];
          next_edge->bstate[kAbove] = kBundleHead;
          e0->bundle[kAbove][kClip] = 0;
          e0->bundle[kAbove][kSubj] = 0;
          e0->bstate[kAbove] = kBundleTail;
        }
        e0 = next_edge;
      }
    }

    int horiz[2] = {kNoH, kNoH};
    out.start_boundary();
    for (Edge* edge = aet; edge != nullptr; edge = edge->next) {
      int exists[2];
      exists[kClip] =
          edge->bundle[kAbove][kClip] + (edge->bundle[kBelow][kClip] << 1);
      exists[kSubj] =
          edge->bundle[kAbove][kSubj] + (edge->bundle[kBelow][kSubj] << 1);
      if (!exists[kClip] && !exists[kSubj]) continue;

      edge->bside[kClip] = parity[kClip];
      edge->bside[kSubj] = parity[kSubj];

      int contributing;
      if (op == GPC_XOR) {
        contributing = 1;
      } else {
        const int pc = diff_or_int ? parity[kClip] : !parity[kClip];
        const int ps = diff_or_int ? parity[kSubj] : !parity[kSubj];
        contributing = (exists[kClip] && (ps || horiz[kSubj])) ||
                       (exists[kSubj] && (pc || horiz[kClip])) ||
                       (exists[kClip] && exists[kSubj] &&
                        parity[kClip] == parity[kSubj]);
      }
      const int hc = horiz[kClip] != kNoH;
      const int hs = horiz[kSubj] != kNoH;
      const int br = inside(op, parity[kClip], parity[kSubj]);
      const int bl = inside(op, parity[kClip] ^ edge->bundle[kAbove][kClip],
                            parity[kSubj] ^ edge->bundle[kAbove][kSubj]);
      const int tr = inside(op, parity[kClip] ^ hc, parity[kSubj] ^ hs);
      const int tl =
          inside(op, parity[kClip] ^ hc ^ edge->bundle[kBelow][kClip],
                 parity[kSubj] ^ hs ^ edge->bundle[kBelow][kSubj]);

      parity[kClip] ^= edge->bundle[kAbove][kClip];
      parity[kSubj] ^= edge->bundle[kAbove][kSubj];
      // (An edge running on through the boundary leaves "no horizontal" as
      // it is: the common case, taken without the table.)
      for (int k = kClip; k <= kSubj; ++k) {
        if (exists[k] && (exists[k] != 3 || horiz[k] != kNoH)) {
          horiz[k] = next_h_state[horiz[k]][((exists[k] - 1) << 1) + parity[k]];
        }
      }
      if (contributing) {
        out.boundary(tr + (tl << 1) + (br << 2) + (bl << 3), edge, yb);
      }
    }

    const float dy = yt - yb;
    build_intersection_table(&aet, itab, yb, yt, dy, has_top);
    if (!has_top) break;

    // --- Scanbeam interior ---
    for (ItNode* in = itab.intersections(); in != nullptr; in = in->next) {
      // Crossings close to one point can come in an order (their y being
      // rounded) that swaps edges that are no longer neighbours, which
      // would break the table: the first later crossing of neighbours goes
      // first then.
      if (!adjacent(in->ie[0], in->ie[1])) {
        ItNode* m = in->next;
        while (m != nullptr && !adjacent(m->ie[0], m->ie[1])) m = m->next;
        if (m == nullptr) continue;
        const ItNode t = *in;
        in->ie[0] = m->ie[0];
        in->ie[1] = m->ie[1];
        in->point = m->point;
        m->ie[0] = t.ie[0];
        m->ie[1] = t.ie[1];
        m->point = t.point;
      }
      Edge* a = in->ie[0];
      Edge* b = in->ie[1];
      if ((a->bundle[kAbove][kClip] || a->bundle[kAbove][kSubj]) &&
          (b->bundle[kAbove][kClip] || b->bundle[kAbove][kSubj])) {
        int inside_at[2];
        for (int k = kClip; k <= kSubj; ++k) {
          inside_at[k] = (a->bundle[kAbove][k] && !a->bside[k]) ||
                         (b->bundle[kAbove][k] && b->bside[k]) ||
                         (!a->bundle[kAbove][k] && !b->bundle[kAbove][k] &&
                          a->bside[k] && b->bside[k]);
        }
        const int ic = inside_at[kClip], is = inside_at[kSubj];
        const int tr = inside(op, ic, is);
        const int tl = inside(op, ic ^ b->bundle[kAbove][kClip],
                              is ^ b->bundle[kAbove][kSubj]);
        const int br = inside(op, ic ^ a->bundle[kAbove][kClip],
                              is ^ a->bundle[kAbove][kSubj]);
        const int bl = inside(
            op, ic ^ b->bundle[kAbove][kClip] ^ a->bundle[kAbove][kClip],
            is ^ b->bundle[kAbove][kSubj] ^ a->bundle[kAbove][kSubj]);
        out.crossing(tr + (tl << 1) + (br << 2) + (bl << 3), a, b, in->point.x,
                     in->point.y + yb);
      }

      // Bundle sides swap as the edges cross.
      if (a->bundle[kAbove][kClip]) b->bside[kClip] = !b->bside[kClip];
      if (b->bundle[kAbove][kClip]) a->bside[kClip] = !a->bside[kClip];
      if (a->bundle[kAbove][kSubj]) b->bside[kSubj] = !b->bside[kSubj];
      if (b->bundle[kAbove][kSubj]) a->bside[kSubj] = !a->bside[kSubj];

      // Swap the two bundles in the active edge table: a's bundle (its tail
      // edges before it) and b.
      Edge* prev_edge = a->prev;
      Edge* next_edge = b->next;
      if (next_edge != nullptr) next_edge->prev = a;
      if (a->bstate[kAbove] == kBundleHead && prev_edge != nullptr) {
        do {
          prev_edge = prev_edge->prev;
        } while (prev_edge != nullptr &&
                 prev_edge->bstate[kAbove] == kBundleTail);
      }
      if (prev_edge == nullptr) {
        aet->prev = b;
        b->next = aet;
        aet = a->next;
      } else {
        prev_edge->next->prev = b;
        b->next = prev_edge->next;
        prev_edge->next = a->next;
      }
      a->next->prev = prev_edge;
      b->next->prev = b;
      a->next = next_edge;
    }

    // Prepare for the next scanbeam.
    Edge* next_edge;
    for (Edge* edge = aet; edge != nullptr; edge = next_edge) {
      next_edge = edge->next;
      Edge* succ_edge = edge->succ;
      if (edge->top.y == yt && succ_edge != nullptr) {
        // The edge's successor along the bound takes its place.
        succ_edge->outp[kBelow] = edge->outp[kAbove];
        succ_edge->bstate[kBelow] = edge->bstate[kAbove];
        succ_edge->bundle[kBelow][kClip] = edge->bundle[kAbove][kClip];
        succ_edge->bundle[kBelow][kSubj] = edge->bundle[kAbove][kSubj];
        Edge* prev_edge = edge->prev;
        if (prev_edge != nullptr) {
          prev_edge->next = succ_edge;
        } else {
          aet = succ_edge;
        }
        if (next_edge != nullptr) next_edge->prev = succ_edge;
        succ_edge->prev = prev_edge;
        succ_edge->next = next_edge;
      } else {
        edge->outp[kBelow] = edge->outp[kAbove];
        edge->bstate[kBelow] = edge->bstate[kAbove];
        edge->bundle[kBelow][kClip] = edge->bundle[kAbove][kClip];
        edge->bundle[kBelow][kSubj] = edge->bundle[kAbove][kSubj];
        edge->xb = edge->xt;
      }
      edge->outp[kAbove] = nullptr;
    }
    yb = yt;
  }
}

template <class Out>
void sweep(gpc_clip_op op, Tables& t, Out& out) {
  switch (op) {
    case GPC_DIFF:
      sweep_op<Out, GPC_DIFF>(t, out);
      break;
    case GPC_INT:
      sweep_op<Out, GPC_INT>(t, out);
      break;
    case GPC_XOR:
      sweep_op<Out, GPC_XOR>(t, out);
      break;
    case GPC_UNION:
      sweep_op<Out, GPC_UNION>(t, out);
      break;
  }
}

}  // namespace gpc_impl
