// readers/poser/tests: geometry path text, resolution and the search over a temporary tree.
#include "readers/poser/PoserPath.h"

#include "testing/TempFolder.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace
{

// Checks how a geometry line of a Poser file becomes a path on disk: first the path text is cut
// from the line, then its pieces are joined under a folder, then the file is searched for. The
// first two steps are tables of strings that touch no files and run through Text and Resolve. The
// search tests share a fixture that builds a small tree before each test and compares paths
// relative to its root, so the expected strings hold wherever the temporary folder lies.
std::string Text(const char* line)
{
    char out[kPoserPathSize];
    return PoserPathText(line, out, sizeof out) ? std::string(out) : std::string("<none>");
}

std::string Resolve(const char* line, const char* folder)
{
    char buffer[kPoserPathSize];
    // strncpy writes no terminator when the line fills the space it is given, so the last byte is
    // set by hand. The resolver gets this writable copy, not the caller's constant text.
    std::strncpy(buffer, line, sizeof buffer - 1);
    buffer[sizeof buffer - 1] = '\0';
    return ResolvePoserPath(buffer, folder);
}

} // namespace

TEST(PoserPathText, TakesTheRestOfTheLine)
{
    // Blanks at the end and a pair of quotes go, while inner spaces and separators stay as
    // written. The two numbers are dropped only when something follows them: "0 0 1" gives "1" and
    // "0 0" gives "0", but "0 0" with blanks after it leaves nothing. After figureResFile a
    // leading number belongs to the path, as in "2010 Models:fig.obj".
    struct Case
    {
        const char* line;
        const char* text;
    } cases[] = {
        {"objFileGeom 0 0 :Runtime:Geometries:ball.obj", ":Runtime:Geometries:ball.obj"},
        {"objFileGeom 0 0 :Runtime:Geometries:RealityLight-Curved.obj\t",
         ":Runtime:Geometries:RealityLight-Curved.obj"},
        {"objFileGeom 0 0 :Runtime:Geometries:my props:big ball.obj",
         ":Runtime:Geometries:my props:big ball.obj"},
        {"objFileGeom 0 0 \"Runtime\\Geometries\\big ball.obj\"\r",
         "Runtime\\Geometries\\big ball.obj"},
        {"figureResFile :Runtime:Geometries:Figure.obj", ":Runtime:Geometries:Figure.obj"},
        {"figureResFile\t\"C:\\My Poser\\Runtime\\x.obj\"", "C:\\My Poser\\Runtime\\x.obj"},
        {"objFileGeom 0 0 1", "1"}, // a numeric last word is still the path
        {"figureResFile 2010 Models:fig.obj", "2010 Models:fig.obj"},
        {"OBJFILEGEOM 0 0 a.obj", "a.obj"},
        {"objFileGeom ball.obj", "ball.obj"},
        {"objFileGeom 0 0", "0"},
        {"objFileGeom", "<none>"},
        {"objFileGeom 0 0   ", "<none>"},
        {"objFileGeom \"\"", "<none>"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Text(c.line), c.text) << c.line;
    }
}

TEST(ResolvePoserPath, JoinsPiecesUnderTheFolder)
{
    // Colons and backslashes both become one '/', runs of them collapse, and those at either end
    // vanish. A folder gives the same result with or without its final slash, and an empty folder
    // leaves a relative path with no slash in front. A line without a path gives "" even when a
    // folder is known.
    struct Case
    {
        const char* line;
        const char* folder;
        const char* path;
    } cases[] = {
        {"objFileGeom 0 0 :Runtime:Geometries:props:ball.obj", "D:/Figures",
         "D:/Figures/Runtime/Geometries/props/ball.obj"},
        {"objFileGeom 0 0 :Runtime:Geometries:props:ball.obj", "D:/Figures/",
         "D:/Figures/Runtime/Geometries/props/ball.obj"},
        {"objFileGeom 0 0 ball.obj", "D:/Figures", "D:/Figures/ball.obj"},
        {"objFileGeom 0 0 :Runtime:Geometries:ball.obj", "", "Runtime/Geometries/ball.obj"},
        {"objFileGeom 0 0 ::Runtime::Geometries\\\\ball.obj:", "", "Runtime/Geometries/ball.obj"},
        {"objFileGeom", "/p", ""},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Resolve(c.line, c.folder), c.path) << c.line;
    }
}

TEST(ResolvePoserPath, TooLongGivesEmpty)
{
    // The joined path would be 40 + 1 + 200 + 1 + 40 = 282 characters. The answer must be empty,
    // not a path cut short, which could name a different file.
    std::string line = "objFileGeom 0 0 :" + std::string(200, 'a') + ":" + std::string(40, 'b');
    std::string folder(40, 'f');
    EXPECT_EQ(Resolve(line.c_str(), folder.c_str()), "");
}

// The search over a Runtime tree: a library under content/, a Poser folder elsewhere.
class GeometrySearch : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // A fatal failure here also keeps the test body from running, so no test searches a tree
        // that was not built.
        ASSERT_FALSE(tree.Root().empty());
        tree.Write("poser/Runtime/Geometries/props/ball.obj", "v 0 0 0\n");
        // Exists only as .obz, so a line asking for ground.obj has to fall back to the packed
        // name.
        tree.Write("poser/Runtime/Geometries/props/ground.obz", "gz");
        tree.Write("poser/Runtime/Geometries/my props/big ball.obj", "v 0 0 0\n");
        // The small "geometries" makes the search match folder names without regard to case, even
        // on a file system that tells them apart.
        tree.Write("content/Runtime/geometries/Lib/cube.obj", "v 0 0 0\n");
        document = tree.Write("content/Runtime/Libraries/Props/scene.pz3", "");
        tree.Write("content/Runtime/Libraries/Props/beside.obj", "v 0 0 0\n");
        folder = tree.Path("poser");
    }

    // The found path relative to the tree root, or "missing:<bare name>".
    std::string Find(const std::string& line, const std::string& poserFolder)
    {
        char out[kPoserPathSize];
        if (!FindGeometryFile(line.c_str(), document.c_str(), poserFolder.c_str(), out))
        {
            // After a failed search the buffer still holds the bare file name, and the tests rely
            // on that.
            return "missing:" + std::string(out);
        }
        std::string found = out;
        // A match at position 0 means the path starts with the root; the + 1 also drops the slash
        // after it. A path outside the tree comes back whole, so a mismatch shows where it was
        // found.
        return found.rfind(tree.Root() + "/", 0) == 0 ? found.substr(tree.Root().size() + 1)
                                                      : found;
    }

    TempFolder tree;
    std::string document;
    std::string folder;
};

TEST_F(GeometrySearch, FindsInOrder)
{
    // An absolute path from another machine: only its part from Runtime on can match something in
    // this tree.
    std::string foreign =
        "objFileGeom 0 0 C:\\Program Files\\Poser 4\\Runtime\\Geometries\\props\\ball.obj";
    std::string unixForeign = "objFileGeom 0 0 /home/someone/Poser/Runtime/Geometries/Lib/cube.obj";
    // The Poser folder itself may be written with backslashes; the found path must still come out
    // with '/'.
    std::string backslashed = folder;
    for (char& c : backslashed)
    {
        c = c == '/' ? '\\' : c;
    }
    struct Case
    {
        std::string line;
        std::string poserFolder;
        std::string found;
    } cases[] = {
        {"objFileGeom 0 0 :Runtime:Geometries:props:ball.obj", backslashed,
         "poser/Runtime/Geometries/props/ball.obj"},
        {"objFileGeom 0 0 :Runtime:Geometries:props:ball.obj", folder,
         "poser/Runtime/Geometries/props/ball.obj"},
        {"objFileGeom 0 0 :RUNTIME:geometries:PROPS:Ball.OBJ", folder,
         "poser/Runtime/Geometries/props/ball.obj"},
        {"objFileGeom 0 0 :Runtime:Geometries:props:ground.obj", folder,
         "poser/Runtime/Geometries/props/ground.obz"},
        {"objFileGeom 0 0 :Runtime:Geometries:props:ground.obz", folder,
         "poser/Runtime/Geometries/props/ground.obz"},
        {"objFileGeom 0 0 Runtime\\Geometries\\props\\ball.obj", folder,
         "poser/Runtime/Geometries/props/ball.obj"},
        {"objFileGeom 0 0 \"Runtime:Geometries:my props:big ball.obj\"", folder,
         "poser/Runtime/Geometries/my props/big ball.obj"},
        {"objFileGeom 0 0 :Runtime:Geometries:my props:big ball.obj", folder,
         "poser/Runtime/Geometries/my props/big ball.obj"},
        {foreign, folder, "poser/Runtime/Geometries/props/ball.obj"},
        // Not under the Poser folder: the content folder above the document holds it.
        {"objFileGeom 0 0 :Runtime:Geometries:Lib:cube.obj", folder,
         "content/Runtime/geometries/Lib/cube.obj"},
        {"objFileGeom 0 0 :Runtime:Geometries:Lib:cube.obj", "",
         "content/Runtime/geometries/Lib/cube.obj"},
        {unixForeign, "", "content/Runtime/geometries/Lib/cube.obj"},
        // Then beside the document, by its bare name.
        {"objFileGeom 0 0 :Runtime:Geometries:elsewhere:beside.obj", folder,
         "content/Runtime/Libraries/Props/beside.obj"},
        {"objFileGeom 0 0 :Runtime:Geometries:none.obj", folder, "missing:none.obj"},
        {"objFileGeom 0 0 C:\\Poser\\Runtime\\none.obj", folder, "missing:none.obj"},
        {"objFileGeom 0 0 :Runtime:Geometries:props", folder,
         "missing:props"}, // a folder is no file
        {"objFileGeom 0 0", folder, "missing:0"},
        {"objFileGeom", folder, "missing:"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Find(c.line, c.poserFolder), c.found)
            << c.line << " under '" << c.poserFolder << "'";
    }
}

TEST_F(GeometrySearch, AbsolutePathOfThisSystem)
{
    // Only the absolute path can lead to the file here: no Poser folder is given and the content
    // folder has no ball.obj. The result carries the spelling on disk, not that of the line.
    std::string line = "objFileGeom 0 0 " + tree.Path("POSER/runtime/Geometries/props/BALL.obj");
    EXPECT_EQ(Find(line, ""), "poser/Runtime/Geometries/props/ball.obj");
}

TEST_F(GeometrySearch, ContentFolderIsTheNearestAncestorWithRuntime)
{
    char out[kPoserPathSize];
    ASSERT_EQ(FindContentFolder(document.c_str(), out, sizeof out), 1);
    EXPECT_EQ(std::string(out), tree.Path("content"));
    // Props now has a Runtime of its own, in capitals, and lies nearer to the document than
    // content does, so it wins.
    tree.MakeFolder("content/Runtime/Libraries/Props/RUNTIME");
    ASSERT_EQ(FindContentFolder(document.c_str(), out, sizeof out), 1);
    EXPECT_EQ(std::string(out), tree.Path("content/Runtime/Libraries/Props"));
    EXPECT_EQ(FindContentFolder(tree.Path("missing/doc.pz3").c_str(), out, sizeof out), 0);
}
