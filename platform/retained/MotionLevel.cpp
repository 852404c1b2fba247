// platform/retained: simplified copies of large meshes for drawing in motion, made on a worker
// thread.
#include "platform/retained/MotionLevel.h"

#include "platform/render/MeshPack.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <meshoptimizer.h>
#include <mutex>
#include <thread>

#if defined(__linux__)
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace rm::internal
{

namespace
{
// The simplifier may move the surface this far (relative to the mesh's extent) to reach the
// target: a moving picture needs the count, not the last bit of shape.
constexpr float kAnyError = 1.0f;
// A copy that keeps more than this share of the triangles is not worth drawing instead.
constexpr double kUsefulShare = 0.75;
// The worker yields to the thread that draws (niceness, where the system has it).
constexpr int kWorkerNiceness = 10;

std::atomic<uint64_t> minTriangles{MotionLevelSizes{}.minTriangles};
std::atomic<uint64_t> targetTriangles{MotionLevelSizes{}.targetTriangles};
} // namespace

struct MotionLevels::Job
{
    // Input, copied from the view on the drawing thread and freed by the worker.
    std::vector<float> positions;
    std::vector<float> texCoords;
    std::vector<uint32_t> indices;       // three per triangle of the full mesh
    std::vector<uint32_t> triangleFaces; // the face each of those triangles came from
    uint64_t target = 0;

    // Output, written by the worker before `done` is set and only read after.
    std::unique_ptr<SimplifiedMesh> result;
    std::atomic<bool> done{false};
    std::atomic<bool> cancelled{false};

    void Run();
};

// One worker thread per device, started with the first job and ending once the device is gone
// and its queue is empty. The thread holds the worker too, so nothing waits for it.
struct MotionLevels::Worker
{
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::shared_ptr<Job>> queue;
    bool stop = false;

    static void Loop(std::shared_ptr<Worker> self)
    {
#if defined(__linux__)
        // Per thread on Linux: the drawing thread keeps its share of a small machine.
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kWorkerNiceness);
#endif
        for (;;)
        {
            std::shared_ptr<Job> job;
            {
                std::unique_lock lock(self->mutex);
                self->wake.wait(lock, [&] { return self->stop || !self->queue.empty(); });
                if (self->queue.empty())
                {
                    return;
                }
                job = std::move(self->queue.front());
                self->queue.pop_front();
            }
            if (!job->cancelled.load(std::memory_order_relaxed))
            {
                job->Run();
            }
            job->done.store(true, std::memory_order_release);
        }
    }
};

void MotionLevels::Job::Run()
{
    const size_t vertexCount = positions.size() / 3;
    const size_t triangles = indices.size() / 3;
    std::vector<uint32_t> kept(indices.size());
    kept.resize(meshopt_simplify(kept.data(), indices.data(), indices.size(), positions.data(),
                                 vertexCount, 3 * sizeof(float), target * 3, kAnyError, 0,
                                 nullptr));
    if (kept.empty() || double(kept.size() / 3) > kUsefulShare * double(triangles))
    {
        return;
    }
    // Each kept triangle takes the face of a full-mesh triangle that used its first vertex.
    std::vector<uint32_t> faceOfVertex(vertexCount, 0);
    for (size_t t = triangles; t-- > 0;)
    {
        for (int c = 0; c < 3; ++c)
        {
            faceOfVertex[indices[t * 3 + c]] = triangleFaces[t];
        }
    }
    indices = {};
    triangleFaces = {};

    // The copy is drawn from its first frame in motion, so it is ordered here, off the drawing
    // thread, for the software rasteriser's vertex reuse (the order the renderer gives a mesh
    // after a few draws; each triangle keeps its corner order, hence its apex).
    render::OptimizeTriangleOrder(kept.data(), kept.size(), vertexCount);

    // Only the vertices the copy uses, in the order it first uses them.
    std::vector<uint32_t> remap(vertexCount);
    const size_t used =
        meshopt_optimizeVertexFetchRemap(remap.data(), kept.data(), kept.size(), vertexCount);
    auto mesh = std::make_unique<SimplifiedMesh>();
    mesh->positions.resize(used * 3);
    meshopt_remapVertexBuffer(mesh->positions.data(), positions.data(), vertexCount,
                              3 * sizeof(float), remap.data());
    if (texCoords.size() == vertexCount * 2)
    {
        mesh->texCoords.resize(used * 2);
        meshopt_remapVertexBuffer(mesh->texCoords.data(), texCoords.data(), vertexCount,
                                  2 * sizeof(float), remap.data());
    }
    mesh->corners.reserve(kept.size());
    mesh->sourceFaces.reserve(kept.size() / 3);
    for (size_t i = 0; i < kept.size(); i += 3)
    {
        mesh->sourceFaces.push_back(faceOfVertex[kept[i]]);
        for (size_t c = 0; c < 3; ++c)
        {
            mesh->corners.push_back({remap[kept[i + c]], render::kNoIndex});
        }
    }
    positions = {};
    texCoords = {};
    result = std::move(mesh);
}

MotionLevels::MotionLevels() = default;

MotionLevels::~MotionLevels()
{
    if (!worker)
    {
        return;
    }
    {
        std::lock_guard lock(worker->mutex);
        worker->stop = true;
        worker->queue.clear();
    }
    worker->wake.notify_one();
}

const SimplifiedMesh* MotionLevels::Ready(const GeometryView& view) const
{
    const auto found = entries.find(view.key);
    if (found == entries.end() || found->second.shapeVersion != view.shapeVersion ||
        !found->second.job || !found->second.job->done.load(std::memory_order_acquire))
    {
        return nullptr;
    }
    return found->second.job->result.get();
}

void MotionLevels::Request(const GeometryView& view)
{
    Entry& entry = entries[view.key];
    if (entry.job && entry.shapeVersion == view.shapeVersion)
    {
        return;
    }
    if (entry.job)
    {
        entry.job->cancelled.store(true, std::memory_order_relaxed);
    }
    entry.job.reset();
    entry.shapeVersion = view.shapeVersion;

    // Polygons as fans, as the renderer draws them; faces it would skip are left out.
    const size_t vertexCount = view.positions.size() / 3;
    uint64_t triangles = 0;
    for (const render::Face& face : view.faces)
    {
        if (face.cornerCount >= 3 && face.firstCorner <= view.corners.size() &&
            face.cornerCount <= view.corners.size() - face.firstCorner)
        {
            triangles += face.cornerCount - 2;
        }
    }
    const uint64_t target = targetTriangles.load(std::memory_order_relaxed);
    if (triangles <= minTriangles.load(std::memory_order_relaxed) || triangles <= target ||
        triangles > UINT32_MAX / 3)
    {
        return;
    }
    auto job = std::make_shared<Job>();
    job->target = target;
    job->indices.reserve(triangles * 3);
    job->triangleFaces.reserve(triangles);
    for (size_t f = 0; f < view.faces.size(); ++f)
    {
        const render::Face& face = view.faces[f];
        if (face.cornerCount < 3 || face.firstCorner > view.corners.size() ||
            face.cornerCount > view.corners.size() - face.firstCorner)
        {
            continue;
        }
        const render::Corner* corners = view.corners.data() + face.firstCorner;
        bool inside = true;
        for (uint32_t c = 0; c < face.cornerCount; ++c)
        {
            inside = inside && corners[c].position < vertexCount;
        }
        if (!inside)
        {
            continue;
        }
        for (uint32_t c = 2; c < face.cornerCount; ++c)
        {
            job->indices.insert(job->indices.end(), {corners[0].position, corners[c - 1].position,
                                                     corners[c].position});
            job->triangleFaces.push_back(static_cast<uint32_t>(f));
        }
    }
    job->positions.assign(view.positions.begin(), view.positions.begin() + vertexCount * 3);
    if (view.texCoords.size() >= vertexCount * 2)
    {
        job->texCoords.assign(view.texCoords.begin(), view.texCoords.begin() + vertexCount * 2);
    }
    if (!worker)
    {
        worker = std::make_shared<Worker>();
        std::thread(Worker::Loop, worker).detach();
    }
    {
        std::lock_guard lock(worker->mutex);
        worker->queue.push_back(job);
    }
    worker->wake.notify_one();
    entry.job = std::move(job);
}

void MotionLevels::Forget(uint64_t key)
{
    const auto found = entries.find(key);
    if (found == entries.end())
    {
        return;
    }
    if (found->second.job)
    {
        found->second.job->cancelled.store(true, std::memory_order_relaxed);
    }
    entries.erase(found);
}

int MotionLevels::ReadyCount() const
{
    int ready = 0;
    for (const auto& [key, entry] : entries)
    {
        ready += entry.job && entry.job->done.load(std::memory_order_acquire) && entry.job->result
                     ? 1
                     : 0;
    }
    return ready;
}

void MotionLevels::SetSizes(const MotionLevelSizes& sizes)
{
    minTriangles.store(sizes.minTriangles, std::memory_order_relaxed);
    targetTriangles.store(sizes.targetTriangles, std::memory_order_relaxed);
}

} // namespace rm::internal
