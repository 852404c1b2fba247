// selection: the selection box, twelve thin eight-sided bars along a box's edges and an arrow
// along its Z axis, built into one white mesh builder.
#pragma once

#include "platform/retained/Retained.h"

// Face tables for AddFaces with normals: each face is its corner count and that many
// (vertex, normal) pairs; the table ends with 0.
// Tube: vertices 0-7 ring at the start point, 8-15 at the end; normal i = ring position i.
extern const win::DWORD tubeFaceData[107];
// Cone: vertices 0-7 the base ring, 8 the tip (which takes normal 1 in every side).
extern const win::DWORD coneFaceData[74];

// A new builder holding the box around `box` (in the visual's own coordinates): 13 tubes and a
// cone, 217 vertices, 139 faces, all white. With `place`, every point of the pieces is taken
// through that matrix (row vectors), from the visual's coordinates to those of the frame that
// will show the box; the radii stay in the latter's units. The caller receives the one
// reference; null only when the root cannot make a builder.
rm::IDirect3DRMMeshBuilder3* BuildSelectionBox(const rm::D3DRMBOX& box,
                                               const rm::D3DRMMATRIX4D* place = nullptr);

// Adds an eight-sided closed tube of inner radius `radius` from `start` to `end`.
void AddTube(rm::IDirect3DRMMeshBuilder3* builder, rm::D3DVALUE radius, rm::D3DVECTOR start,
             rm::D3DVECTOR end);

// Adds an eight-sided closed cone of base inner radius `radius` from `base` to `tip`.
void AddCone(rm::IDirect3DRMMeshBuilder3* builder, rm::D3DVALUE radius, rm::D3DVECTOR base,
             rm::D3DVECTOR tip);
