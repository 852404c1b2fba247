// bench/obj_load: rapidobj (multi-threaded), from the peer folder beside the source tree.
#include "Loaders.h"

#include <rapidobj.hpp>

LoadCounts LoadRapidobj(const char* path)
{
    LoadCounts counts;
    rapidobj::Result result = rapidobj::ParseFile(path);
    counts.ok = !result.error;
    counts.vertices = result.attributes.positions.size() / 3;
    for (const rapidobj::Shape& shape : result.shapes)
    {
        counts.faces += shape.mesh.num_face_vertices.size();
    }
    return counts;
}
