// bench/x_load: time and peak memory of reading a 1M-face X file (text and binary) with our
// reader, the root's Load, the whole viewer (`vistel --info`, start and exit included) and
// assimp's X importer (no post-processing). Each measurement runs in a fresh process, so that
// peak resident memory belongs to that reader alone.
//
//   x_load [--runs N] [FOLDER] writes the files into FOLDER (default: the system temp folder)
//                              unless they exist, then prints a table of medians over N runs
//                              (default 5), the readers taking turns round by round
//   x_load --run KIND FILE     one measurement: KIND is parse, load or assimp
#include "platform/retained/Retained.h"
#include "platform/xfile/XFile.h"

#include <algorithm>
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

constexpr int kGrid = 709; // 708 x 708 quads, two triangles each: 1,002,528 faces

// A height-field grid with normals, texture coordinates and one material, as exporters write.
bool WriteTextFile(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
    {
        return false;
    }
    const int n = kGrid;
    const int vertices = n * n;
    const int faces = (n - 1) * (n - 1) * 2;
    std::fprintf(f,
                 "xof 0303txt 0032\n\nFrame Terrain {\n FrameTransformMatrix {\n"
                 "  1.000000,0.000000,0.000000,0.000000,0.000000,1.000000,0.000000,0.000000,"
                 "0.000000,0.000000,1.000000,0.000000,0.000000,0.000000,0.000000,1.000000;;\n"
                 " }\n Mesh TerrainMesh {\n  %d;\n",
                 vertices);
    auto height = [](int x, int z)
    { return 0.5f * std::sin(float(x) * 0.05f) * std::cos(float(z) * 0.07f); };
    for (int z = 0; z < n; ++z)
    {
        for (int x = 0; x < n; ++x)
        {
            std::fprintf(f, "  %f;%f;%f;%s\n", double(x) * 0.01, double(height(x, z)),
                         double(z) * 0.01, z == n - 1 && x == n - 1 ? ";" : ",");
        }
    }
    std::fprintf(f, "  %d;\n", faces);
    int written = 0;
    auto faceList = [&](std::FILE* out)
    {
        written = 0;
        for (int z = 0; z + 1 < n; ++z)
        {
            for (int x = 0; x + 1 < n; ++x)
            {
                int a = z * n + x, b = a + 1, c = a + n, d = c + 1;
                ++written;
                std::fprintf(out, "  3;%d,%d,%d;,\n", a, c, b);
                ++written;
                std::fprintf(out, "  3;%d,%d,%d;%s\n", b, c, d, written == faces ? ";" : ",");
            }
        }
    };
    faceList(f);
    std::fprintf(f, "  MeshNormals {\n   %d;\n", vertices);
    for (int i = 0; i < vertices; ++i)
    {
        std::fprintf(f, "   0.000000;1.000000;0.000000;%s\n", i == vertices - 1 ? ";" : ",");
    }
    std::fprintf(f, "   %d;\n", faces);
    faceList(f);
    std::fprintf(f, "  }\n  MeshTextureCoords {\n   %d;\n", vertices);
    for (int z = 0; z < n; ++z)
    {
        for (int x = 0; x < n; ++x)
        {
            std::fprintf(f, "   %f;%f;%s\n", double(x) / (n - 1), double(z) / (n - 1),
                         z == n - 1 && x == n - 1 ? ";" : ",");
        }
    }
    std::fprintf(f, "  }\n  MeshMaterialList {\n   1;\n   %d;\n", faces);
    for (int i = 0; i < faces; ++i)
    {
        std::fprintf(f, "   0%s\n", i == faces - 1 ? ";" : ",");
    }
    std::fprintf(f, "   Material {\n    0.6;0.5;0.3;1.0;;\n    10.0;\n    0.2;0.2;0.2;;\n"
                    "    0.0;0.0;0.0;;\n   }\n  }\n }\n}\n");
    return std::fclose(f) == 0;
}

bool WriteBinaryFile(const std::string& text, const std::string& path)
{
    xfile::Document doc;
    std::vector<uint8_t> bytes;
    if (!xfile::ParseFile(text.c_str(), doc) || !xfile::WriteBinary(doc, false, bytes))
    {
        return false;
    }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
    {
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

void CountLoaded(rm::IDirect3DRMObject* object, rm::REFIID, void* arg)
{
    ++*static_cast<int*>(arg);
    object->Release();
}

// One measurement in this process; prints the seconds taken and a check figure.
int RunOne(const char* kind, const char* path)
{
    auto start = std::chrono::steady_clock::now();
    long check = 0;
    if (std::strcmp(kind, "parse") == 0)
    {
        xfile::Document doc;
        std::string error;
        if (!xfile::ParseFile(path, doc, &error))
        {
            std::fprintf(stderr, "parse failed: %s\n", error.c_str());
            return 1;
        }
        check = long(doc.objects.size());
    }
    else if (std::strcmp(kind, "load") == 0)
    {
        rm::IDirect3DRM* first = nullptr;
        rm::IDirect3DRM3* root = nullptr;
        if (win::Failed(rm::Direct3DRMCreate(&first)) ||
            win::Failed(
                first->QueryInterface(rm::IID_IDirect3DRM3, reinterpret_cast<void**>(&root))))
        {
            std::fprintf(stderr, "no retained-mode root\n");
            return 1;
        }
        int count = 0;
        rm::HRESULT hr =
            root->Load(const_cast<char*>(path), nullptr, nullptr, 0, rm::D3DRMLOAD_FROMFILE,
                       CountLoaded, &count, nullptr, nullptr, nullptr);
        if (win::Failed(hr))
        {
            std::fprintf(stderr, "Load failed: 0x%08x\n", unsigned(hr));
            return 1;
        }
        check = count;
        root->Release();
        first->Release();
    }
    else
    {
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(path, 0);
        if (!scene)
        {
            std::fprintf(stderr, "assimp failed: %s\n", importer.GetErrorString());
            return 1;
        }
        check = scene->mNumMeshes ? long(scene->mMeshes[0]->mNumFaces) : 0;
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.4f %ld\n", seconds, check);
    return 0;
}

struct Result
{
    double seconds = 0;
    long peakKiB = 0;
    bool ok = false;
};

// `vistel --info FILE` timed from here, its output thrown away.
Result MeasureViewer(const std::string& path)
{
    Result result;
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0)
    {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execl(VISTEL_VIEWER_PATH, "vistel", "--info", path.c_str(), (char*)nullptr);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
    {
        return result;
    }
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.peakKiB = usage.ru_maxrss;
    result.ok = true;
    return result;
}

// One measurement in a fresh process of this program (of the viewer for "info").
Result MeasureOnce(const char* kind, const std::string& path)
{
    if (std::strcmp(kind, "info") == 0)
    {
        return MeasureViewer(path);
    }
    Result result;
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
    {
        return result;
    }
    pid_t pid = fork();
    if (pid == 0)
    {
        dup2(pipeFds[1], 1);
        close(pipeFds[0]);
        execl("/proc/self/exe", "x_load", "--run", kind, path.c_str(), (char*)nullptr);
        _exit(127);
    }
    close(pipeFds[1]);
    char buffer[128] = {};
    ssize_t got = read(pipeFds[0], buffer, sizeof buffer - 1);
    close(pipeFds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (got <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(buffer, "%lf", &result.seconds) != 1)
    {
        return result;
    }
    result.peakKiB = usage.ru_maxrss;
    result.ok = true;
    return result;
}

// The median of the runs' times and of their peaks; not ok when any run failed.
Result Median(std::vector<Result> runs)
{
    Result median;
    if (runs.empty())
    {
        return median;
    }
    median.ok = std::all_of(runs.begin(), runs.end(), [](const Result& r) { return r.ok; });
    const std::size_t middle = runs.size() / 2;
    std::sort(runs.begin(), runs.end(),
              [](const Result& a, const Result& b) { return a.seconds < b.seconds; });
    median.seconds = runs[middle].seconds;
    std::sort(runs.begin(), runs.end(),
              [](const Result& a, const Result& b) { return a.peakKiB < b.peakKiB; });
    median.peakKiB = runs[middle].peakKiB;
    return median;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--run") == 0)
    {
        return RunOne(argv[2], argv[3]);
    }
    int runs = 5;
    int argi = 1;
    if (argc > 2 && std::strcmp(argv[1], "--runs") == 0)
    {
        runs = std::max(1, std::atoi(argv[2]));
        argi = 3;
    }
    std::filesystem::path folder =
        argc > argi ? std::filesystem::path(argv[argi]) : std::filesystem::temp_directory_path();
    std::string text = (folder / "x_load_1m.x").string();
    std::string binary = (folder / "x_load_1m_bin.x").string();
    std::error_code ec;
    if (!std::filesystem::exists(text, ec) && !WriteTextFile(text))
    {
        std::fprintf(stderr, "cannot write %s\n", text.c_str());
        return 1;
    }
    if (!std::filesystem::exists(binary, ec) && !WriteBinaryFile(text, binary))
    {
        std::fprintf(stderr, "cannot write %s\n", binary.c_str());
        return 1;
    }
    std::printf("%-8s %-7s %10s %10s %10s %12s   (medians of %d runs, readers taking turns)\n",
                "file", "reader", "MB", "seconds", "x assimp", "peak MiB", runs);
    const char* kinds[] = {"parse", "load", "info", "assimp"};
    const std::size_t assimpKind = std::size(kinds) - 1;
    for (const std::string& file : {text, binary})
    {
        double megabytes = double(std::filesystem::file_size(file, ec)) / 1e6;
        std::vector<std::vector<Result>> results(std::size(kinds));
        for (int round = 0; round < runs; ++round)
        {
            for (std::size_t k = 0; k < std::size(kinds); ++k)
            {
                results[k].push_back(MeasureOnce(kinds[k], file));
            }
        }
        const Result assimp = Median(results[assimpKind]);
        for (std::size_t k = 0; k < std::size(kinds); ++k)
        {
            const char* kind = kinds[k];
            Result r = Median(results[k]);
            if (!r.ok)
            {
                std::printf("%-8s %-7s %10.1f %10s %10s %12s\n", file == text ? "text" : "binary",
                            kind, megabytes, "failed", "-", "-");
                continue;
            }
            char ratio[16] = "-";
            if (assimp.ok && assimp.seconds > 0)
            {
                std::snprintf(ratio, sizeof ratio, "%.2f", r.seconds / assimp.seconds);
            }
            std::printf("%-8s %-7s %10.1f %10.3f %10s %12.1f\n", file == text ? "text" : "binary",
                        kind, megabytes, r.seconds, ratio, double(r.peakKiB) / 1024.0);
        }
    }
    return 0;
}
