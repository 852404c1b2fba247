// fuzz: Poser geometry path resolution. Each input line is a geometry line ("objFileGeom 0 0
// :Runtime:Geometries:g.obj", "figureResFile ..."), resolved against a small content tree in
// the scratch folder; the first line may instead hold the Poser folder after "folder ".
#include "fuzz/FuzzSupport.h"
#include "readers/poser/PoserPath.h"

#include <cstring>

namespace
{
std::string gDocument;
std::string gContent;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const std::string& folder = fuzz::MakeScratchFolder("poserpath");
    std::error_code ec;
    std::filesystem::create_directories(folder + "/Content/Runtime/Geometries/Sub", ec);
    std::filesystem::create_directories(folder + "/Content/Scenes", ec);
    if (ec)
    {
        std::abort();
    }
    fuzz::WriteFile(folder + "/Content/Runtime/Geometries/Sub/Ball.OBJ", "v 0 0 0\n");
    fuzz::WriteFile(folder + "/Content/Runtime/Geometries/g.obz", "v 0 0 0\n");
    fuzz::WriteFile(folder + "/Content/Scenes/near.obj", "v 0 0 0\n");
    gDocument = folder + "/Content/Scenes/doc.pz3";
    fuzz::WriteFile(gDocument, "");
    char content[kPoserPathSize];
    if (FindContentFolder(gDocument.c_str(), content, sizeof content))
    {
        gContent = content;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    std::string poserFolder;
    bool first = true;
    while (!rest.empty())
    {
        size_t end = rest.find('\n');
        std::string_view text = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (first && text.substr(0, 7) == "folder ")
        {
            poserFolder.assign(text.substr(7));
            poserFolder.resize(std::strlen(poserFolder.c_str()));
            first = false;
            continue;
        }
        first = false;
        // Lines reach the reader zero-terminated and at most a path buffer long.
        char line[kPoserPathSize];
        const size_t length = std::min(text.size(), kPoserPathSize - 1);
        std::memcpy(line, text.data(), length);
        line[length] = '\0';

        char out[kPoserPathSize];
        PoserPathText(line, out, sizeof out);
        PoserPathText(line, out, 8); // a buffer too small for most paths
        FindGeometryFile(line, gDocument.c_str(), poserFolder.c_str(), out);
        FindGeometryFile(line, gDocument.c_str(), poserFolder.c_str(), out, gContent.c_str());
        if (PoserPathText(line, out, sizeof out))
        {
            char found[kPoserPathSize];
            FindFileIgnoringCase(out, found, sizeof found);
            FindContentFolder(out, found, sizeof found);
        }
        char resolved[kPoserPathSize];
        std::memcpy(resolved, line, length + 1);
        ResolvePoserPath(resolved, poserFolder.c_str());
    }
    return 0;
}
