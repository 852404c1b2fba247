// Poser documents and geometry files that are not regular files, or are gone by the time they
// are read: nothing waits or crashes, and the actor whose geometry cannot be had stays empty.
#include "platform/windowing/headless/Headless.h"
#include "readers/poser/PoserDocument.h"
#include "readers/poser/tests/Describe.h"
#include "testing/TempFolder.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace
{

// Sets up pipes, endless devices, folders and removed files, first as the document and then as the
// geometry that a prop names. Each reading runs through ExpectQuick, and the actors left
// afterwards are compared with what is expected.
const char* const kGeometry = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";

// The time is checked once the call has come back, so this catches a slow reading; one that waits
// for ever shows as a test that does not end.
template <class Call> void ExpectQuick(Call call, const std::string& what)
{
    const auto start = std::chrono::steady_clock::now();
    call();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << what;
}

TEST(PoserFailure, DocumentThatIsADeviceFifoOrGoneGivesNoActors)
{
    TempFolder tree;
    // Nobody writes to this pipe, so an ordinary open for reading would block.
    ASSERT_EQ(mkfifo(tree.Path("pipe.pz3").c_str(), 0600), 0);
    // This device never reports an end, so reading it whole would never finish.
    fs::create_symlink("/dev/zero", tree.Path("zero.pz3"));
    const std::string gone = tree.Write("gone.pz3", "prop p\n{\n}\n");
    ASSERT_TRUE(fs::remove(gone));
    for (const std::string& path : {tree.Path("pipe.pz3"), tree.Path("zero.pz3"), gone})
    {
        PoserDocument document;
        // Neither result of Read is -1, so a value left unset cannot pass.
        int result = -1;
        ExpectQuick([&] { result = document.Read(path.c_str(), ""); }, path);
        EXPECT_EQ(result, path == gone ? 0 : 1) << path;
        EXPECT_EQ(document.actors.count, 0) << path;
    }
}

TEST(PoserFailure, GeometryThatCannotBeReadLeavesTheActorEmpty)
{
    TempFolder tree;
    tree.Write("Runtime/Geometries/good.obj", kGeometry);
    // The name ends like a geometry file, so only its kind gives it away.
    tree.MakeFolder("Runtime/Geometries/dir.obj");
    ASSERT_EQ(mkfifo(tree.Path("Runtime/Geometries/pipe.obj").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", tree.Path("Runtime/Geometries/zero.obj"));
    ASSERT_TRUE(fs::remove(tree.Write("Runtime/Geometries/gone.obj", kGeometry)));
    struct Case
    {
        const char* file;
        const char* actors;
    } const cases[] = {
        {"good.obj", "p v=3 f=1\n"}, // the control
        {"dir.obj", "p v=0 f=0\n"},  {"pipe.obj", "p v=0 f=0\n"},
        {"zero.obj", "p v=0 f=0\n"}, {"gone.obj", "p v=0 f=0\n"},
    };
    for (const Case& c : cases)
    {
        win::headless::ClearRecords();
        const std::string path =
            tree.Write("scene.pz3", std::string("prop p\n{\nobjFileGeom 0 0 :Runtime:Geometries:") +
                                        c.file + "\n}\n");
        PoserDocument document;
        // The scene itself is a regular file each time, so the description is what tells the cases
        // apart.
        ExpectQuick([&] { document.Read(path.c_str(), ""); }, c.file);
        EXPECT_EQ(Describe(document), c.actors) << c.file;
    }
}

} // namespace
