// bench/obj_load: fast_obj (single-threaded, streaming), from the peer folder beside the source
// tree.
#include "Loaders.h"

#include <fast_obj.h>

LoadCounts LoadFastObj(const char* path)
{
    LoadCounts counts;
    fastObjMesh* mesh = fast_obj_read(path);
    if (mesh == nullptr)
    {
        return counts;
    }
    counts.ok = true;
    counts.vertices = mesh->position_count > 0 ? mesh->position_count - 1 : 0; // slot 0 is a dummy
    counts.faces = mesh->face_count;
    fast_obj_destroy(mesh);
    return counts;
}
