// platform/system: reading one large text on several cores. The text is cut into parts at
// separators (line feeds for line-based formats), each part is read on a thread of its own, and
// the caller joins the parts' results in the text's order.
#pragma once

#include <cstddef>
#include <thread>
#include <vector>

namespace win
{

// The most threads a text is read with.
constexpr unsigned kMaxReadingThreads = 64;

// The cores this process may run on (its affinity, where the system tells it); at least 1.
unsigned CoresAvailable();

// Where each of `parts` parts of text[0, end) starts: just after the first `separator` at or
// after evenly spaced offsets, with end appended (so there is one entry more than parts).
// Fewer parts where the separators are too far apart to give each part a start of its own.
std::vector<std::size_t> PartStarts(const char* text, std::size_t end, unsigned parts,
                                    char separator = '\n');

// Runs work(k) for every k < count, k = 0 on this thread and each other on a thread of its own.
template <class Work> void OnThreads(std::size_t count, const Work& work)
{
    std::vector<std::thread> threads;
    threads.reserve(count > 0 ? count - 1 : 0);
    for (std::size_t k = 1; k < count; ++k)
    {
        threads.emplace_back(work, k);
    }
    if (count > 0)
    {
        work(std::size_t{0});
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
}

} // namespace win
