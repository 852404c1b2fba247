// bench/obj_load: load-time benchmark of the OBJ reader.
//   obj_load [--runs N] [--loader vistel|tinyobj|floor|all] FILE.obj
// Prints, per loader, one line: vertices=N faces=M seconds=S mbps=X (S the median of N loads,
// default 5). peak_mb is the process's peak resident memory so far, so measure memory with
// one loader per process.
#include "readers/obj/MeshDocument.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <vector>

#if VISTEL_HAVE_TINYOBJLOADER
#include <tiny_obj_loader.h>
#endif

namespace
{

struct Counts
{
    std::size_t vertices = 0;
    std::size_t faces = 0;
    bool ok = false;
};

Counts LoadVistel(const char* path)
{
    Counts c;
    auto* doc = new MeshDocument(path);
    c.ok = doc->Load(path) == 1;
    c.vertices = doc->vertexCount;
    c.faces = doc->faceCount;
    delete doc;
    return c;
}

#if VISTEL_HAVE_TINYOBJLOADER
Counts LoadTiny(const char* path)
{
    Counts c;
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warn;
    std::string err;
    std::string folder = path;
    const std::size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
    c.ok = tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, path,
                            folder.empty() ? nullptr : folder.c_str(), false);
    c.vertices = attrib.vertices.size() / 3;
    for (const auto& shape : shapes)
    {
        c.faces += shape.mesh.num_face_vertices.size();
    }
    return c;
}
#endif

// The floor: read the whole file into memory (the buffer left uninitialised) and count its
// newlines.
Counts ReadAndCount(const char* path)
{
    Counts c;
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
    {
        return c;
    }
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    const std::size_t bytes = static_cast<std::size_t>(size > 0 ? size : 0);
    std::unique_ptr<char[]> data(new char[bytes + 1]);
    const std::size_t got = std::fread(data.get(), 1, bytes, file);
    std::fclose(file);
    const char* p = data.get();
    const char* end = p + got;
    while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))))
    {
        ++c.faces; // lines, reported in the faces column
        ++p;
    }
    c.ok = true;
    return c;
}

double PeakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

int Run(const char* name, Counts (*load)(const char*), const char* path, int runs, double bytes)
{
    std::vector<double> seconds;
    Counts counts;
    for (int i = 0; i < runs; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        counts = load(path);
        const auto stop = std::chrono::steady_clock::now();
        seconds.push_back(std::chrono::duration<double>(stop - start).count());
    }
    std::sort(seconds.begin(), seconds.end());
    const double median = seconds[seconds.size() / 2];
    std::printf("%-8s vertices=%zu faces=%zu seconds=%.4f mbps=%.1f peak_mb=%.1f%s\n", name,
                counts.vertices, counts.faces, median, bytes / 1e6 / median, PeakMegabytes(),
                counts.ok ? "" : " FAILED");
    return counts.ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 5;
    std::string loader = "vistel";
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
        {
            runs = std::max(1, std::atoi(argv[++i]));
        }
        else if (std::strcmp(argv[i], "--loader") == 0 && i + 1 < argc)
        {
            loader = argv[++i];
        }
        else if (argv[i][0] != '-' && path == nullptr)
        {
            path = argv[i];
        }
        else
        {
            path = nullptr;
            break;
        }
    }
    if (path == nullptr)
    {
        std::fprintf(stderr, "usage: obj_load [--runs N] [--loader vistel|tinyobj|floor|all] "
                             "FILE.obj\n");
        return 2;
    }
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
    {
        std::perror(path);
        return 1;
    }
    std::fseek(file, 0, SEEK_END);
    const double bytes = static_cast<double>(std::ftell(file));
    std::fclose(file);
    std::printf("file=%s bytes=%.0f runs=%d\n", path, bytes, runs);

    int failures = 0;
    const bool all = loader == "all";
    if (all || loader == "floor")
    {
        failures += Run("floor", ReadAndCount, path, runs, bytes);
    }
    if (all || loader == "vistel")
    {
        failures += Run("vistel", LoadVistel, path, runs, bytes);
    }
#if VISTEL_HAVE_TINYOBJLOADER
    if (all || loader == "tinyobj")
    {
        failures += Run("tinyobj", LoadTiny, path, runs, bytes);
    }
#else
    if (loader == "tinyobj")
    {
        std::fprintf(stderr, "obj_load: built without tinyobjloader\n");
        return 1;
    }
#endif
    return failures == 0 ? 0 : 1;
}
