// shell: the vistel executable replaying the event files in plays/ with --info, as a bug report
// would be replayed: the JSON describes the scene the events left.
#include "testing/RunVistel.h"
#include "testing/TempFolder.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

constexpr const char* kCube = "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\n"
                              "v -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
                              "f 1 2 3 4\nf 8 7 6 5\nf 1 5 6 2\nf 2 6 7 3\nf 3 7 8 4\nf 4 8 5 1\n";

class PlayRun : public ::testing::Test
{
  protected:
    void SetUp() override { cube = temp.Write("cube.obj", kCube); }

    // Runs the executable headless with --info, the play file of plays/ and the files.
    static RunResult Vistel(const std::string& play, const std::vector<std::string>& files)
    {
        std::vector<std::string> arguments = {
            "--info", "--play", std::string(VISTEL_SOURCE_DIR) + "/shell/tests/plays/" + play};
        arguments.insert(arguments.end(), files.begin(), files.end());
        return RunVistel(arguments);
    }

    TempFolder temp{"play"};
    fs::path folder = temp.Root();
    std::string cube;
};

// Every "matrix" of the output in order: the scene, its light frame, the camera, the models.
std::vector<std::vector<double>> Matrices(const std::string& json)
{
    std::vector<std::vector<double>> matrices;
    const std::regex matrix("\"matrix\": \\[([^\\]]*)\\]");
    for (auto it = std::sregex_iterator(json.begin(), json.end(), matrix);
         it != std::sregex_iterator(); ++it)
    {
        std::vector<double> values;
        std::string list = (*it)[1];
        std::size_t start = 0;
        while (start < list.size())
        {
            std::size_t end = list.find(',', start);
            if (end == std::string::npos)
            {
                end = list.size();
            }
            values.push_back(std::stod(list.substr(start, end - start)));
            start = end + 1;
        }
        matrices.push_back(values);
    }
    return matrices;
}

std::string Selected(const std::string& json)
{
    std::smatch match;
    std::regex_search(json, match, std::regex("\"selected\": ([^,\\n]*(, [0-9]+)*\\]?)"));
    return match.size() > 1 ? std::string(match[1]) : std::string("?");
}

TEST_F(PlayRun, ArrowAndEKeysGlideTheCamera)
{
    RunResult run = Vistel("glide.play", {cube});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::vector<double>> matrices = Matrices(run.out);
    ASSERT_EQ(matrices.size(), 4u) << run.out;
    const std::vector<double>& camera = matrices[2];
    EXPECT_NEAR(camera[12], 1.0, 1e-6);  // four frames to the right
    EXPECT_NEAR(camera[13], 0.75, 1e-6); // three frames up
    EXPECT_NEAR(camera[14], 0.0, 1e-6);
    EXPECT_EQ(Selected(run.out), "[2]");
}

TEST_F(PlayRun, DragsTurnAndMoveTheModel)
{
    RunResult run = Vistel("drag.play", {cube});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::vector<double>> matrices = Matrices(run.out);
    ASSERT_EQ(matrices.size(), 4u) << run.out;
    const std::vector<double>& model = matrices[3];
    // Turned once by 5/sqrt(2525) about (0.8, -0.6, 0) and still scaled by 4: the image of x
    // is (4 cos t + 4 * 0.36 (1 - cos t), ...); its first entry is no longer 4.
    const double t = 5.0 / std::sqrt(2525.0);
    EXPECT_NEAR(model[0], 4 * (std::cos(t) + 0.64 * (1 - std::cos(t))), 1e-4);
    // Moved at the same depth: still 13 away, and to the right of the window's middle.
    EXPECT_NEAR(model[14], 13.0, 1e-4);
    EXPECT_GT(model[12], 0.1);
    EXPECT_NEAR(model[13], 0.0, 1e-4);
    EXPECT_EQ(Selected(run.out), "[2]");
}

TEST_F(PlayRun, CloseAndAnEmptyClickLeaveNothingSelected)
{
    RunResult run = Vistel("close.play", {cube, cube});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Matrices(run.out).size(), 4u); // one of the two models is left
    EXPECT_EQ(Selected(run.out), "null");
    EXPECT_NE(run.out.find("\"totals\": {\"frames\": 4, \"visuals\": 1"), std::string::npos)
        << run.out;
}

TEST_F(PlayRun, ThumbSetsTheDetailOfTheClickedProgressiveMesh)
{
    const std::string sphere = std::string(VISTEL_SOURCE_DIR) + "/samples/progressive_sphere.x";
    std::smatch full;
    RunResult before = Vistel("close.play", {sphere, sphere}); // the second is closed untouched
    ASSERT_EQ(before.exitCode, 0) << before.err;
    ASSERT_TRUE(std::regex_search(before.out, full,
                                  std::regex("\"progressivemesh\", \"vertices\": [0-9]+, "
                                             "\"faces\": ([0-9]+)")));
    const int allFaces = std::stoi(full[1]);

    RunResult run = Vistel("detail.play", {sphere});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::smatch half;
    ASSERT_TRUE(std::regex_search(run.out, half,
                                  std::regex("\"progressivemesh\", \"vertices\": [0-9]+, "
                                             "\"faces\": ([0-9]+)")));
    const int halfFaces = std::stoi(half[1]);
    EXPECT_LT(halfFaces, allFaces * 3 / 4);
    EXPECT_GT(halfFaces, allFaces / 4);
    EXPECT_EQ(Selected(run.out), "[2]"); // the X file's parent frame
}

TEST_F(PlayRun, MessagesAndBadEventFiles)
{
    std::ofstream(folder / "teapot.3ds") << "";
    RunResult refused = Vistel("close.play", {(folder / "teapot.3ds").string()});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.out.find("\"messages\": [\".3ds is not a valid 3D file format for Vistel\"]"),
              std::string::npos)
        << refused.out;

    RunResult bad = Vistel("bad.play", {cube});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find("line 3: unknown event \"jump\""), std::string::npos) << bad.err;
    EXPECT_TRUE(bad.out.empty());
}

// The README's example: the sample event file (keys by name) glides, scales and ends with Reset
// View, which leaves the camera where it started and the model where it opened.
TEST_F(PlayRun, SampleEventFileEndsWithTheViewReset)
{
    RunResult run = RunVistel(
        {"--info", "--play", std::string(VISTEL_SOURCE_DIR) + "/samples/look-around.play", cube});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto matrices = Matrices(run.out);
    ASSERT_EQ(matrices.size(), 4u);
    const std::vector<double> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(matrices[2], identity); // the camera
    EXPECT_NEAR(matrices[3][0], 4.0 * 1.1 * 0.9, 1e-5);
    EXPECT_NEAR(matrices[3][14], 13.0, 1e-5);
}

} // namespace
