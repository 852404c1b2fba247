// testing: the corpus location, fixed when the build is configured.
#include "testing/Corpus.h"

#include <filesystem>
#include <system_error>

const std::string& CorpusFolder()
{
    static const std::string folder = VISTEL_CORPUS_DIR;
    return folder;
}

std::string CorpusPath(std::string_view relative)
{
    return CorpusFolder() + "/" + std::string(relative);
}

bool HaveCorpus()
{
    std::error_code error;
    return std::filesystem::is_directory(CorpusFolder(), error);
}
